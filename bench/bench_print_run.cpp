// The print run engine over SQLite records: record set -> fields -> barcode -> label document, one PDF
// document per label as printed, with the window's budget lifted. Also times opening the continuous
// print window on a 1,000,000-row table (load, connection, grid's first rows).
//   bench_print_run [labels=3000] [out.pdf]
#include "datasource/record_source.h"
#include "platform/print_surface.h"
#include "printing/F_CustInput.h"
#include "printing/print_run_engine.h"
#include "settings/records.h"
#include "settings/settings_writer.h"
#include "shell/application.h"
#include "shell/window_catalog.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPrinter>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTableView>
#include <QTemporaryDir>
#include <QUuid>
#include <cstdio>

#include "bench_memory.h"

namespace {
void MakeTable(const QString& path, int rows) {
    const QString name = QUuid::createUuid().toString();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", name);
        db.setDatabaseName(path);
        db.open();
        QSqlQuery q(db);
        q.exec("CREATE TABLE EMP (bar TEXT, hi TEXT, mei TEXT, as2 INTEGER)");
        db.transaction();
        q.prepare("INSERT INTO EMP VALUES (?, ?, ?, ?)");
        for (int i = 0; i < rows; ++i) {
            // 12 digits: the barcode engine adds the check digit, as for such codes in a table.
            q.addBindValue(QStringLiteral("49%1").arg(i, 10, 10, QLatin1Char('0')));
            q.addBindValue(QStringLiteral("商品%1").arg(i));
            q.addBindValue(QStringLiteral("名称 %1").arg(i));
            q.addBindValue(100 + i % 900);
            q.exec();
        }
        db.commit();
    }
    QSqlDatabase::removeDatabase(name);
}

} // namespace

int main(int argc, char* argv[]) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    InstallFontSubstitutions();
    const int labels = argc > 1 ? QString(argv[1]).toInt() : 3000;
    QTemporaryDir dir;
    const QString out = argc > 2 ? QString(argv[2]) : dir.filePath("label.pdf");

    MakeTable(dir.filePath("run.db"), labels);
    const DatabaseSettings db{"sqlite:" + dir.filePath("run.db"), "", "", "EMP",
                              "select bar,hi,mei,as2 from "};
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(out);
    QtPrintSurface surface(printer);

    QElapsedTimer timer;
    timer.start();
    auto records = RecordSource::open(db, dir.path());
    if (!records) {
        std::printf("open failed: %s\n", qPrintable(records.error()));
        return 1;
    }
    // Memory is sampled when the 300th label has been drawn.
    struct Sampler : PrintRunObserver {
        void remainingChanged(int remaining) override {
            if (++records == 300)
                peakAt300 = StatusKb("VmHWM:");
            (void)remaining;
        }
        int records = 0;
        long peakAt300 = 0;
    } sampler;
    PrintRunSetup setup{"0", "0", "0", labels, std::nullopt, std::nullopt};
    PrintRun run(*records.value(), surface, setup);
    run.setTitles(QStringLiteral("Tagmill 商品ラベル"), QStringLiteral("税込価格"));
    const PrintRunEnd end = run.run(sampler);
    if (end.kind != PrintRunEnd::Finished) {
        std::printf("run failed: %s\n", qPrintable(end.message));
        return 1;
    }
    const int printed = end.printed;
    const long peakAt300 = sampler.peakAt300;
    const double seconds = timer.nsecsElapsed() / 1e9;
    std::printf("run loop: %d labels in %.2f s = %.0f labels/s; peak RSS %.1f MB at 300, %.1f MB at %d\n",
                printed, seconds, printed / seconds, peakAt300 / 1024.0, StatusKb("VmHWM:") / 1024.0,
                printed);

    // Opening the continuous print window on a large table.
    MakeTable(dir.filePath("big.db"), 1000000);
    QTemporaryDir settingsDir;
    InitialiseSettings(settingsDir.path(), QCoreApplication::applicationDirPath() + "/..");
    WriteDatabaseSettings(settingsDir.path(),
                          {"sqlite:" + dir.filePath("big.db"), "", "", "EMP", "select bar,hi,mei,as2 from "});
    WindowRegistry registry({settingsDir.path(), dir.path(), Platform::system()});
    RegisterWindows(registry);
    timer.restart();
    AppWindow* window = registry.show("F_CustInput");
    QCoreApplication::processEvents();
    const double openMs = timer.nsecsElapsed() / 1e6;
    auto* grid = window ? window->findChild<QTableView*>("DataGrid1") : nullptr;
    std::printf("F_CustInput on 1,000,000 rows: shown in %.0f ms with %d rows fetched\n", openMs,
                grid && grid->model() ? grid->model()->rowCount() : -1);
    return 0;
}
