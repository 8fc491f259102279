// Times the paper selection window's two lists on the default CUPS queue (start scripts/services/cups
// first): the accepted sizes are asked of the queue once, then codes 1 to 1024 are walked.
#include "adapters/qt/qt_printer_system.h"
#include "printer/paper_list.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPrinter>
#include <cstdio>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    constexpr int runs = 20;
    double total = 0;
    double worst = 0;
    qsizetype lines = 0;
    QPrinter printer(QPrinter::HighResolution);
    for (int i = 0; i < runs; ++i) {
        // A fresh printer system each time, so every run asks the spooler anew.
        QtPrinterSystem printers(printer);
        QElapsedTimer timer;
        timer.start();
        const PaperLists lists = BuildPaperLists(printers);
        const double ms = timer.nsecsElapsed() / 1e6;
        total += ms;
        worst = std::max(worst, ms);
        lines = lists.lines.size();
    }
    QtPrinterSystem printers(printer);
    std::printf("paper lists on \"%s\": %lld lines, %.2f ms per load (worst %.2f ms, %d runs)\n",
                qPrintable(printers.currentPrinter()), static_cast<long long>(lines), total / runs, worst,
                runs);
    return lines > 0 ? 0 : 1;
}
