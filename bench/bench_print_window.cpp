// Times opening the continuous print window on a 1,000,000-row SQLite table: load, connection and the
// grid's first rows.
//   bench_print_window
#include "ui/catalog/window_catalog.h"
#include "ui/printing/F_CustInput.h"
#include "settings/records.h"
#include "settings/settings_writer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTableView>
#include <QTemporaryDir>
#include <cstdio>

#include "bench_table.h"

int main(int argc, char* argv[]) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    QTemporaryDir settingsDir;
    if (!dir.isValid() || !settingsDir.isValid() || !MakeTable(dir.filePath("big.db"), 1000000) ||
        !InitialiseSettings(settingsDir.path(), QCoreApplication::applicationDirPath() + "/..").ok() ||
        !WriteDatabaseSettings(settingsDir.path(), {"sqlite:" + dir.filePath("big.db"), "", "", "EMP",
                                                    "select bar,hi,mei,as2 from "})
             .ok()) {
        std::fprintf(stderr, "could not prepare the table and the settings\n");
        return 1;
    }
    WindowRegistry registry({settingsDir.path(), dir.path(), Platform::system()});
    RegisterWindows(registry);
    QElapsedTimer timer;
    timer.start();
    AppWindow* window = registry.show<F_CustInput>();
    QCoreApplication::processEvents();
    const double openMs = timer.nsecsElapsed() / 1e6;
    auto* grid = window ? window->findChild<QTableView*>("DataGrid1") : nullptr;
    std::printf("F_CustInput on 1,000,000 rows: shown in %.0f ms with %d rows fetched\n", openMs,
                grid && grid->model() ? grid->model()->rowCount() : -1);
    return window ? 0 : 1;
}
