// Opens a print window until its grid is painted, then scrolls the grid to its last row until that row
// is painted: the time of each from the window's request, and the process's peak resident size after
// each (Qt and the fonts included, as a user's program has them).
//   bench_print_window                               both windows on a new 1,000,000-row SQLite table
//   bench_print_window --settings DIR --window NAME  one window (F_CustInput or F_CustInput2) with the
//                                                    settings in DIR, as one line of key=value figures
// Each window is measured in a process of its own, so that one's peak is not the other's.
#include "settings/records.h"
#include "settings/settings_writer.h"
#include "ui/catalog/window_catalog.h"
#include "ui/printing/F_CustInput.h"
#include "ui/printing/F_CustInput2.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QHash>
#include <QProcess>
#include <QTableView>
#include <QTemporaryDir>
#include <cstdio>

#include "bench_memory.h"
#include "bench_table.h"

namespace {
constexpr int TableRows = 1000000;

// Notes every paint of a grid's cells.
class PaintWatch : public QObject {
public:
    bool painted = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            painted = true;
        return QObject::eventFilter(watched, event);
    }
};

// Runs the event loop until the grid's cells have been painted since `watch` was reset; the paint is
// done by the time processEvents() returns after the filter saw it.
bool WaitForPaint(PaintWatch& watch) {
    const QDeadlineTimer deadline(60000);
    while (!watch.painted && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return watch.painted;
}

int MeasureWindow(const QString& settingsDir, const QString& windowName) {
    WindowRegistry registry({settingsDir, settingsDir, Platform::system()});
    RegisterWindows(registry);
    PaintWatch watch;
    // Watched from the window's load on, before it can paint; a hidden holder window never paints.
    QObject::connect(&registry, &WindowRegistry::windowLoaded, &registry, [&watch](AppWindow* w) {
        if (auto* grid = w->findChild<QTableView*>(QStringLiteral("DataGrid1")))
            grid->viewport()->installEventFilter(&watch);
    });
    QElapsedTimer timer;
    timer.start();
    AppWindow* window = windowName == QStringLiteral("F_CustInput2")
                            ? static_cast<AppWindow*>(registry.show<F_CustInput2>())
                            : static_cast<AppWindow*>(registry.show<F_CustInput>());
    auto* grid = window ? window->findChild<QTableView*>(QStringLiteral("DataGrid1")) : nullptr;
    if (!grid || !grid->model() || !WaitForPaint(watch)) {
        std::fprintf(stderr, "%s: the window or its grid did not open\n", qPrintable(windowName));
        return 1;
    }
    const double paintedMs = timer.nsecsElapsed() / 1e6;
    const long paintedKb = StatusKb("VmHWM:");
    const int rows = grid->model()->rowCount();

    watch.painted = false;
    timer.restart();
    grid->scrollToBottom();
    if (!WaitForPaint(watch) || grid->rowAt(grid->viewport()->height() - 1) != rows - 1 ||
        !grid->model()->data(grid->model()->index(rows - 1, 0)).isValid()) {
        std::fprintf(stderr, "%s: the last row was not shown\n", qPrintable(windowName));
        return 1;
    }
    const double lastMs = timer.nsecsElapsed() / 1e6;
    const long lastKb = StatusKb("VmHWM:");
    std::printf("window=%s rows=%d painted_ms=%.1f painted_kib=%ld last_ms=%.1f last_kib=%ld\n",
                qPrintable(windowName), rows, paintedMs, paintedKb, lastMs, lastKb);
    return 0;
}

// Both windows on a new SQLite table, each in a child process of this program.
int MeasureOnNewTable() {
    QTemporaryDir dir;
    QTemporaryDir settingsDir;
    if (!dir.isValid() || !settingsDir.isValid() || !MakeTable(dir.filePath("big.db"), TableRows) ||
        !InitialiseSettings(settingsDir.path(), QCoreApplication::applicationDirPath() + "/..").ok() ||
        !WriteDatabaseSettings(settingsDir.path(), {"sqlite:" + dir.filePath("big.db"), "", "", "EMP",
                                                    "select bar,hi,mei,as2 from "})
             .ok()) {
        std::fprintf(stderr, "could not prepare the table and the settings\n");
        return 1;
    }
    int status = 0;
    for (const QString& window : {QStringLiteral("F_CustInput"), QStringLiteral("F_CustInput2")}) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--settings"), settingsDir.path(), QStringLiteral("--window"), window});
        if (!child.waitForFinished(600000) || child.exitStatus() != QProcess::NormalExit ||
            child.exitCode()) {
            status = 1;
            continue;
        }
        const QByteArray line = child.readAllStandardOutput().trimmed();
        QHash<QByteArray, QByteArray> figures;
        for (const QByteArray& pair : line.split(' ')) {
            const qsizetype eq = pair.indexOf('=');
            figures.insert(pair.left(eq), pair.mid(eq + 1));
        }
        std::printf("%-12s on %s rows: painted in %s ms (peak %.1f MiB), last row shown in %s ms "
                    "(peak %.1f MiB)\n",
                    qPrintable(window), figures.value("rows").constData(),
                    figures.value("painted_ms").constData(), figures.value("painted_kib").toDouble() / 1024,
                    figures.value("last_ms").constData(), figures.value("last_kib").toDouble() / 1024);
    }
    return status;
}
} // namespace

int main(int argc, char* argv[]) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    if (args.isEmpty())
        return MeasureOnNewTable();
    const qsizetype settings = args.indexOf(QStringLiteral("--settings"));
    const qsizetype window = args.indexOf(QStringLiteral("--window"));
    if (settings < 0 || window < 0 || settings + 1 >= args.size() || window + 1 >= args.size()) {
        std::fprintf(stderr,
                     "usage: bench_print_window [--settings DIR --window F_CustInput|F_CustInput2]\n");
        return 2;
    }
    return MeasureWindow(args[settings + 1], args[window + 1]);
}
