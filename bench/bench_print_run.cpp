// The print run engine over SQLite records: record set -> fields -> barcode -> label document, one PDF
// document per label as printed, with the window's budget lifted. No window takes part.
//   bench_print_run [labels=3000] [out.pdf]
#include "adapters/qt/qt_print_output.h"
#include "common/fonts.h"
#include "datasource/record_source.h"
#include "printing/print_run.h"
#include "settings/records.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPrinter>
#include <QTemporaryDir>
#include <cstdio>

#include "bench_memory.h"
#include "bench_table.h"

int main(int argc, char* argv[]) {
    // Set unconditionally, so a platform the caller chose is replaced and no display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    InstallFontSubstitutions();
    // An unparsable count becomes 0 from toInt(); the same number sizes the table and the run's
    // label budget.
    const int labels = argc > 1 ? QString(argv[1]).toInt() : 3000;
    QTemporaryDir dir;
    // The default output lies in the temporary folder and is removed with it when main returns.
    const QString out = argc > 2 ? QString(argv[2]) : dir.filePath("label.pdf");

    if (!dir.isValid() || !MakeTable(dir.filePath("run.db"), labels)) {
        std::fprintf(stderr, "could not build the table\n");
        return 1;
    }
    const DatabaseSettings db{"sqlite:" + dir.filePath("run.db"), "", "", "EMP",
                              "select bar,hi,mei,as2 from "};
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(out);
    QtPrintOutput surface(printer);

    QElapsedTimer timer;
    // Timing starts before the record source opens, so opening the database counts toward the
    // labels per second.
    timer.start();
    auto records = RecordSource::open(db, dir.path());
    if (!records) {
        std::printf("open failed: %s\n", qPrintable(records.error()));
        return 1;
    }
    // Memory is sampled when the 300th label has been drawn.
    struct Sampler : PrintRunObserver {
        // Reads the peak resident size so far when the 300th label is done; a run of fewer labels
        // leaves it at 0.
        void labelPrinted(int printed, std::optional<int> /*budgetLeft*/) override {
            if (printed == 300)
                peakAt300 = StatusKb("VmHWM:");
        }
        long peakAt300 = 0;
    } sampler;
    PrintRunSetup setup;
    setup.titles = {QStringLiteral("Tagmill 商品ラベル"), QStringLiteral("税込価格")};
    // A budget equal to the table's row count keeps the budget from ending the run before the last
    // row.
    setup.labelBudget = labels;
    PrintRun run(*records.value(), surface, setup);
    const PrintRunEnd end = run.run(sampler);
    // Any early end or passed-over record fails the benchmark, since the figures would then not
    // cover every row.
    if (!end.complete() || !end.passedOver.isEmpty()) {
        std::printf("run ended early (reason %d): %s\n", int(end.reason), qPrintable(end.message));
        return 1;
    }
    const int printed = end.printed;
    const long peakAt300 = sampler.peakAt300;
    const double seconds = timer.nsecsElapsed() / 1e9;
    std::printf("run loop: %d labels in %.2f s = %.0f labels/s; peak RSS %.1f MB at 300, %.1f MB at %d\n",
                printed, seconds, printed / seconds, peakAt300 / 1024.0, StatusKb("VmHWM:") / 1024.0,
                printed);

    return 0;
}
