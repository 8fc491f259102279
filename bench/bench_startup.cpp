// Times the start-up sequence: three settings files read and the summary formed.
#include "adapters/qt/qt_os_version.h"
#include "settings/settings_writer.h"
#include "startup/startup.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QTemporaryDir temp;
    const QString dir = temp.path() + "/tdx_ini3";
    // Runs before the timer starts, so its cost stays out of the per-run figure.
    InitialiseSettings(dir, QCoreApplication::applicationDirPath() + "/..");
    QtOsVersionService os;
    constexpr int runs = 200;
    QElapsedTimer timer;
    timer.start();
    int resets = 0;
    for (int i = 0; i < runs; ++i)
        resets += RunStartupSequence(dir, QCoreApplication::applicationDirPath() + "/..", os).resets;
    // Total nanoseconds become milliseconds per run: for example, 400,000,000 ns over 200 runs
    // gives 2.000 ms.
    const double ms = timer.nsecsElapsed() / 1e6 / runs;
    std::printf("start-up sequence: %.3f ms per run (%d runs, %d resets)\n", ms, runs, resets);
    // A nonzero exit marks a benchmark in which any run reported a reset.
    return resets == 0 ? 0 : 1;
}
