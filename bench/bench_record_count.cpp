// Record count of a 1,000,000-row SQLite table through the path the count window and the connection
// test use (settings file -> connection -> statement -> count). Prints the time and the resident memory
// the count adds.
#include "datasource/data_source_checks.h"
#include "settings/records.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <cstdio>

#include "bench_memory.h"

namespace {
constexpr int Rows = 1000000;

bool buildTable(const QString& path) {
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench-build"));
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery q(db);
            ok = q.exec(QStringLiteral("create table EMP (bar text, hi text, mei text, as2 integer)")) &&
                 q.exec(QStringLiteral(
                            "with recursive c(x) as (select 1 union all select x + 1 from c where x < %1) "
                            "insert into EMP select printf('49%011d', x), 'item ' || x, 'name', x % 1000 "
                            "from c")
                            .arg(Rows));
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench-build"));
    return ok;
}
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid() || !buildTable(dir.filePath(QStringLiteral("big.db")))) {
        std::fprintf(stderr, "could not build the table\n");
        return 1;
    }
    const DatabaseSettings settings{QStringLiteral("sqlite:big.db"),
                                    {},
                                    {},
                                    QStringLiteral("EMP"),
                                    QStringLiteral("select bar,hi,mei,as2 from ")};
    if (!WriteDatabaseSettings(dir.path(), settings).ok()) {
        std::fprintf(stderr, "could not write the settings\n");
        return 1;
    }
    // One warm-up run loads the driver and fills the page cache, as a second press of the button would.
    CountConfiguredRecords(dir.path(), dir.path());

    // Counts once with the stored settings and prints the time and the added peak resident size.
    const auto measure = [&dir](const char* label) {
        const long rssBefore = StatusKb("VmRSS:");
        ResetPeak();
        QElapsedTimer timer;
        timer.start();
        const Result<RecordCount> r = CountConfiguredRecords(dir.path(), dir.path());
        const qint64 ms = timer.elapsed();
        if (!r) {
            std::fprintf(stderr, "%s: count failed: %s\n", label, qPrintable(r.error()));
            return false;
        }
        std::printf("%s: %lld records in %lld ms, peak resident +%ld kB\n", label,
                    static_cast<long long>(r->count), static_cast<long long>(ms),
                    StatusKb("VmHWM:") - rssBefore);
        return true;
    };
    for (const char* run : {"run 1", "run 2", "run 3"})
        if (!measure(run))
            return 1;
    // A statement that cannot stand inside COUNT(*) is walked forward once instead.
    const DatabaseSettings walked{
        settings.db, {}, {}, {}, QStringLiteral("select bar,hi,mei,as2 from EMP --")};
    WriteDatabaseSettings(dir.path(), walked);
    if (!measure("walked"))
        return 1;
    return 0;
}
