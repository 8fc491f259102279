#include "journal/journal_schema.h"

#include "journal/journal_file.h"
#include "journal/journal_sql.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QUuid>
#include <QVariant>

namespace JournalDetail {
namespace {

const char* const Schema[] = {
    "CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT NOT NULL)",
    // No foreign key on reprint_of: the run reprinted from may be pruned first.
    "CREATE TABLE runs ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " started TEXT NOT NULL, user_name TEXT NOT NULL, host TEXT NOT NULL, pid INTEGER NOT NULL,"
    " settings_dir TEXT NOT NULL, statement_digest TEXT NOT NULL,"
    " printer TEXT NOT NULL, paper TEXT NOT NULL, dpi INTEGER NOT NULL,"
    " row_from INTEGER NOT NULL, row_to INTEGER, budget INTEGER,"
    " origin TEXT NOT NULL CHECK (origin IN ('continuous', 'partial', 'preview', 'command', 'reprint')),"
    " reprint_of INTEGER,"
    " ended TEXT, how TEXT, labels_printed INTEGER, message TEXT,"
    " closed INTEGER NOT NULL DEFAULT 0, jobs_named INTEGER NOT NULL DEFAULT 0,"
    " one_job INTEGER NOT NULL DEFAULT 0, job_watch INTEGER)",
    "CREATE TABLE labels ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " run_id INTEGER NOT NULL REFERENCES runs (id) ON DELETE CASCADE,"
    " number INTEGER NOT NULL, record_row INTEGER NOT NULL,"
    " code TEXT NOT NULL, text1 TEXT NOT NULL, text2 TEXT NOT NULL, price REAL,"
    " title1 TEXT NOT NULL, title2 TEXT NOT NULL,"
    " offset_x_mm REAL NOT NULL, offset_y_mm REAL NOT NULL, font_step_pt REAL NOT NULL,"
    " job_id INTEGER, job_uuid TEXT,"
    " state TEXT NOT NULL"
    "  CHECK (state IN ('sent', 'accepted', 'completed', 'lost', 'cancelled', 'unknown')),"
    " sent_at TEXT NOT NULL, accepted_at TEXT, settled_at TEXT,"
    " held_paused INTEGER NOT NULL DEFAULT 0,"
    " UNIQUE (run_id, number))",
    "CREATE INDEX labels_by_code ON labels (code)",
    // The counts per state of a run come from this index alone, without reading the labels.
    "CREATE INDEX labels_by_state ON labels (run_id, state)",
};

// Columns later than the first release's files, added where missing. An earlier Tagmill writing to the
// file leaves them at their defaults, which only ever make a run's recovery more careful. Before they
// were written down, command line runs named each job after its label.
struct AddedColumn {
    const char* table;
    const char* column;
    const char* add;
    const char* fill;
};
const AddedColumn AddedColumns[] = {
    {"runs", "jobs_named", "ALTER TABLE runs ADD COLUMN jobs_named INTEGER NOT NULL DEFAULT 0",
     "UPDATE runs SET jobs_named = 1 WHERE origin = 'command'"},
    {"runs", "one_job", "ALTER TABLE runs ADD COLUMN one_job INTEGER NOT NULL DEFAULT 0", nullptr},
    {"runs", "job_watch", "ALTER TABLE runs ADD COLUMN job_watch INTEGER", nullptr},
    {"labels", "held_paused", "ALTER TABLE labels ADD COLUMN held_paused INTEGER NOT NULL DEFAULT 0",
     nullptr},
};

Attempt FromError(const QSqlError& error) {
    return {IsDamage(error) ? Attempt::Damaged : Attempt::Failed, Reason(error)};
}

// One statement whose failure classifies the file; its rows are left to the caller.
bool Run(QSqlQuery& q, const QString& sql, Attempt& failed) {
    if (q.exec(sql))
        return true;
    failed = FromError(q.lastError());
    return false;
}

// The `column` of the one row of `sql`; unset, with `failed` telling why, when it cannot be read.
std::optional<QVariant> One(QSqlQuery& q, const QString& sql, const QString& column, Attempt& failed) {
    if (!Run(q, sql, failed))
        return std::nullopt;
    if (!q.next()) {
        failed = FromError(q.lastError());
        return std::nullopt;
    }
    QVariant value = q.value(column);
    q.finish();
    return value;
}

// Whether the file has the added column; unset when that cannot be read (the query's error says why).
std::optional<bool> HasColumn(QSqlQuery& q, const AddedColumn& added) {
    if (!q.exec(QStringLiteral("SELECT count(*) AS found FROM pragma_table_info('%1') WHERE name = '%2'")
                    .arg(QLatin1String(added.table), QLatin1String(added.column))) ||
        !q.next())
        return std::nullopt;
    const bool has = q.value(QStringLiteral("found")).toInt() > 0;
    q.finish();
    return has;
}

// Whether the file lacks none of the added columns; unset when that cannot be read.
std::optional<bool> HasAllColumns(QSqlQuery& q) {
    for (const AddedColumn& added : AddedColumns) {
        const std::optional<bool> has = HasColumn(q, added);
        if (!has || !*has)
            return has;
    }
    return true;
}

// Another program's database is left exactly as it is, to be moved aside. The whole file is read through
// once a day (UTC), and after a failure said it is damaged: at the size the journal may reach that takes
// seconds, too long for every print. `checked`: it was read through and found sound.
std::optional<Attempt> CheckFile(QSqlQuery& q, const QString& path, int version, qint64 objects,
                                 bool& checked) {
    Attempt failed;
    if (version == 0 && objects > 0)
        return Attempt{Attempt::Damaged, QStringLiteral("no journal")};
    if (version != SchemaVersion)
        return std::nullopt;
    if (!Run(q, QStringLiteral("SELECT value FROM meta WHERE key = 'checked'"), failed))
        return failed;
    const QString day = q.next() ? q.value(QStringLiteral("value")).toString() : QString();
    if (q.lastError().isValid())
        return FromError(q.lastError());
    q.finish();
    if (day == CheckDay() && !Exists(DamageNote(path)))
        return std::nullopt;
    const std::optional<QVariant> verdict =
        One(q, QStringLiteral("PRAGMA quick_check"), QStringLiteral("quick_check"), failed);
    if (!verdict)
        return failed;
    if (verdict->toString() != QLatin1String("ok"))
        return Attempt{Attempt::Damaged, verdict->toString()};
    checked = true;
    return std::nullopt;
}

// The connection's settings: the log, how commits reach the disk, the foreign keys.
std::optional<Attempt> SetUp(QSqlQuery& q, int version, JournalSync sync) {
    Attempt failed;
    // Every commit gives the pages it freed (pruning) back to the file system; set before the first table.
    if (version == 0 && !Run(q, QStringLiteral("PRAGMA auto_vacuum = FULL"), failed))
        return failed;
    const std::optional<QVariant> mode =
        One(q, QStringLiteral("PRAGMA journal_mode = WAL"), QStringLiteral("journal_mode"), failed);
    if (!mode)
        return failed;
    if (mode->toString().compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0)
        return Attempt{Attempt::Failed, QStringLiteral("journal_mode %1").arg(mode->toString())};
    const QString synchronous = sync == JournalSync::Full ? QStringLiteral("PRAGMA synchronous = FULL")
                                                          : QStringLiteral("PRAGMA synchronous = NORMAL");
    for (const QString& pragma : {synchronous, QStringLiteral("PRAGMA foreign_keys = ON"),
                                  QStringLiteral("PRAGMA journal_size_limit = 4194304")}) {
        if (!Run(q, pragma, failed))
            return failed;
        q.finish();
    }
    return std::nullopt;
}

// The schema of a new file; a new file is sound, so `checked`.
std::optional<Attempt> CreateSchema(QSqlQuery& q, bool& checked) {
    Attempt failed;
    for (const char* statement : Schema)
        if (!Run(q, QString::fromLatin1(statement), failed))
            return failed;
    if (!q.prepare(
            QStringLiteral("INSERT INTO meta (key, value) VALUES ('journal_id', ?), ('keep_days', ?)")))
        return FromError(q.lastError());
    q.addBindValue(QUuid::createUuid().toString(QUuid::WithoutBraces));
    q.addBindValue(QString::number(Journal::DefaultKeepDays));
    if (!q.exec())
        return FromError(q.lastError());
    if (!Run(q, QStringLiteral("PRAGMA user_version = %1").arg(SchemaVersion), failed))
        return failed;
    checked = true;
    return std::nullopt;
}

// The upgrade steps: the added columns a file lacks.
std::optional<Attempt> AddColumns(QSqlQuery& q) {
    Attempt failed;
    for (const AddedColumn& added : AddedColumns) {
        const std::optional<bool> has = HasColumn(q, added);
        if (!has)
            return FromError(q.lastError());
        if (*has)
            continue;
        if (!Run(q, QString::fromLatin1(added.add), failed) ||
            (added.fill && !Run(q, QString::fromLatin1(added.fill), failed)))
            return failed;
    }
    return std::nullopt;
}

// Creates or completes the schema, holding the write lock: another process may be creating or completing
// it at the same time, so the file is looked at again first.
std::optional<Attempt> CompleteSchema(const QSqlDatabase& db, bool& checked) {
    QSqlQuery q(db);
    Attempt failed;
    if (!Run(q,
             QStringLiteral("SELECT (SELECT user_version FROM pragma_user_version) AS version, "
                            "(SELECT count(*) FROM sqlite_master) AS objects"),
             failed))
        return failed;
    if (!q.next())
        return FromError(q.lastError());
    const int version = q.value(QStringLiteral("version")).toInt();
    const qint64 objects = q.value(QStringLiteral("objects")).toLongLong();
    q.finish();
    if (version == 0 && objects > 0)
        return Attempt{Attempt::Damaged, QStringLiteral("no journal")};
    if (version == 0)
        return CreateSchema(q, checked);
    if (version == SchemaVersion)
        return AddColumns(q);
    return Attempt{Attempt::Damaged, QStringLiteral("user_version %1").arg(version)};
}

// Once the file is open: the day of a check that found it sound, and no note of damage left.
Attempt Opened(const QSqlDatabase& db, const QString& path, bool checked) {
    if (!checked)
        return {Attempt::Opened, {}};
    QSqlQuery note(db);
    if (!note.prepare(QStringLiteral("INSERT OR REPLACE INTO meta (key, value) VALUES ('checked', ?)")))
        return FromError(note.lastError());
    note.addBindValue(CheckDay());
    if (!note.exec())
        return FromError(note.lastError());
    if (Exists(DamageNote(path)) && !QFile::remove(DamageNote(path)))
        qWarning("journal: %s could not be removed", qPrintable(DamageNote(path)));
    return {Attempt::Opened, {}};
}

} // namespace

Attempt OpenConnection(const QString& connection, const QString& path, JournalSync sync) {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
    db.setDatabaseName(path);
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(BusyTimeoutMs));
    if (!db.open())
        return FromError(db.lastError());
    Attempt failed;
    QSqlQuery q(db);
    // Both read at once: another process may create the journal between two reads, and a version read
    // before its tables were made would take them for another program's.
    if (!Run(q,
             QStringLiteral("SELECT (SELECT user_version FROM pragma_user_version) AS version, "
                            "(SELECT count(*) FROM sqlite_master) AS objects"),
             failed))
        return failed;
    if (!q.next())
        return FromError(q.lastError());
    const int version = q.value(QStringLiteral("version")).toInt();
    const qint64 objects = q.value(QStringLiteral("objects")).toLongLong();
    q.finish();
    if (version > SchemaVersion)
        return {Attempt::Damaged, QStringLiteral("user_version %1").arg(version)};
    bool checked = false;
    if (std::optional<Attempt> unsound = CheckFile(q, path, version, objects, checked))
        return *unsound;
    if (std::optional<Attempt> notSet = SetUp(q, version, sync))
        return *notSet;
    if (version == SchemaVersion) {
        const std::optional<bool> complete = HasAllColumns(q);
        if (!complete)
            return FromError(q.lastError());
        if (*complete)
            return Opened(db, path, checked);
    }
    // A new file, or one without the added columns.
    const std::optional<Attempt> incomplete = WriteTransaction<Attempt>(
        db, [&] { return CompleteSchema(db, checked); }, FromError,
        [](Attempt a, const QSqlError& undone) {
            a.reason += QStringLiteral(" / ") + Reason(undone);
            return a;
        });
    if (incomplete)
        return *incomplete;
    return Opened(db, path, checked);
}

} // namespace JournalDetail
