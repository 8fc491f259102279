#include "journal/journal_sql.h"

namespace JournalDetail {
namespace {
// SQLite's primary result codes that mean the file itself is no sound database.
constexpr int SqliteCorrupt = 11;
constexpr int SqliteFormat = 24;
constexpr int SqliteNotADatabase = 26;
} // namespace

QString Reason(const QSqlError& error) {
    return error.databaseText().isEmpty() ? error.text() : error.databaseText();
}

bool IsDamage(const QSqlError& error) {
    const int code = error.nativeErrorCode().toInt() & 0xff;
    return code == SqliteNotADatabase || code == SqliteCorrupt || code == SqliteFormat;
}

QSqlError ExecOn(const QSqlDatabase& db, const QString& sql) {
    QSqlQuery q(db);
    if (q.exec(sql))
        return {};
    return q.lastError();
}

bool NothingToUndo(const QSqlError& error) {
    return error.databaseText().contains(QLatin1String("no transaction"));
}

} // namespace JournalDetail
