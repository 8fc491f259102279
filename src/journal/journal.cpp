#include "journal/journal.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSysInfo>
#include <QUuid>
#include <QVariant>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <map>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Raised only for a change a Tagmill of an earlier release could not live with: it takes a file of a later
// version for no journal of its own. Columns added with a default keep the version (see AddedColumns).
constexpr int SchemaVersion = 1;
constexpr int BusyTimeoutMs = 5000;

const QString CannotCreate = QStringLiteral("印刷履歴「%1」を作成できません: %2");
const QString CannotWrite = QStringLiteral("印刷履歴「%1」に書き込めません: %2");
const QString CannotRead = QStringLiteral("印刷履歴「%1」を読めません: %2");
const QString MovedAside =
    QStringLiteral("印刷履歴「%1」が壊れていたため「%2」に移し、新しい印刷履歴を始めました。");
const QString NoSuchRun = QStringLiteral("印刷履歴「%1」に番号 %2 の印刷はありません。");
const QString NoSuchLabel = QStringLiteral("印刷履歴「%1」に番号 %2 のラベルはありません。");
const QString RunOver = QStringLiteral("印刷履歴「%1」の印刷 %2 はすでに終わっています。");
const QString BackToSent = QStringLiteral("印刷履歴「%1」のラベル %2 は送信前の状態に戻せません。");
const QString KeepDaysRange = QStringLiteral("印刷履歴「%1」の保存日数は1〜%2日です(%3日は指定できません)。");
const QString RunLive = QStringLiteral("印刷履歴「%1」の印刷 %2 は別のTagmill(プロセス %3)が実行中です。");

// SQLite's primary result codes that mean the file itself is no sound database.
constexpr int SqliteCorrupt = 11;
constexpr int SqliteFormat = 24;
constexpr int SqliteNotADatabase = 26;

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

// Whether the file has the added column; unset when that cannot be read (the query's error says why).
std::optional<bool> HasColumn(QSqlQuery& q, const AddedColumn& added) {
    if (!q.exec(QStringLiteral("SELECT count(*) FROM pragma_table_info('%1') WHERE name = '%2'")
                    .arg(QLatin1String(added.table), QLatin1String(added.column))) ||
        !q.next())
        return std::nullopt;
    const bool has = q.value(0).toInt() > 0;
    q.finish();
    return has;
}

const QString RunColumns = QStringLiteral(
    "r.id, r.started, r.user_name, r.host, r.pid, r.settings_dir, r.statement_digest, r.printer, r.paper, "
    "r.dpi, r.row_from, r.row_to, r.budget, r.origin, r.reprint_of, r.ended, r.how, r.labels_printed, "
    "r.message, r.closed, "
    "(SELECT count(*) FROM labels WHERE run_id = r.id AND state = 'sent'), "
    "(SELECT count(*) FROM labels WHERE run_id = r.id AND state = 'accepted'), "
    "(SELECT count(*) FROM labels WHERE run_id = r.id AND state = 'completed'), "
    "(SELECT count(*) FROM labels WHERE run_id = r.id AND state = 'lost'), "
    "(SELECT count(*) FROM labels WHERE run_id = r.id AND state = 'cancelled'), "
    "(SELECT count(*) FROM labels WHERE run_id = r.id AND state = 'unknown'), "
    "r.jobs_named, r.one_job, r.job_watch");

const QString LabelColumns =
    QStringLiteral("l.id, l.run_id, l.number, l.record_row, l.code, l.text1, l.text2, l.price, l.title1, "
                   "l.title2, l.offset_x_mm, l.offset_y_mm, l.font_step_pt, l.state, l.job_id, l.job_uuid, "
                   "l.sent_at, l.accepted_at, l.settled_at, l.held_paused");

QString Stamp(const QDateTime& time) {
    return time.toUTC().toString(Qt::ISODateWithMs);
}

QDateTime FromStamp(const QVariant& value) {
    return QDateTime::fromString(value.toString(), Qt::ISODateWithMs).toUTC();
}

std::optional<QDateTime> OptionalStamp(const QVariant& value) {
    if (value.isNull())
        return std::nullopt;
    return FromStamp(value);
}

QVariant Nullable(const std::optional<qint64>& value) {
    return value ? QVariant(*value) : QVariant(QMetaType::fromType<qint64>());
}

std::optional<qint64> OptionalInt(const QVariant& value) {
    if (value.isNull())
        return std::nullopt;
    return value.toLongLong();
}

// Qt binds a null text as NULL; the journal's texts are never NULL, an empty text stays empty.
QString Text(const QString& text) {
    return text.isNull() ? QStringLiteral("") : text;
}

QString Reason(const QSqlError& error) {
    return error.databaseText().isEmpty() ? error.text() : error.databaseText();
}

QString SystemReason(int error) {
    return qt_error_string(error);
}

// The login name of the user the process runs as.
QString LoginName() {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        return QString::fromLocal8Bit(found->pw_name);
    const QString user = qEnvironmentVariable("USER");
    return user.isEmpty() ? QString::number(::getuid()) : user;
}

// Makes `dir` and the folders above it that are missing, each readable by its owner only. A folder that
// is already there keeps its mode: it may be shared.
Status MakePrivateFolder(const QString& dir) {
    const QFileInfo info(dir);
    if (info.isDir())
        return {};
    if (info.exists() || info.isSymLink())
        return Status::failure(SystemReason(ENOTDIR));
    const QString parent = info.absolutePath();
    if (parent != dir)
        if (Status made = MakePrivateFolder(parent); !made)
            return made;
    const QByteArray name = QFile::encodeName(dir);
    if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST)
        return Status::failure(SystemReason(errno));
    // The mode asked of mkdir passes through the umask; chmod gives exactly 0700.
    if (::chmod(name.constData(), 0700) != 0)
        return Status::failure(SystemReason(errno));
    return {};
}

// Makes sure the file is there and readable by its owner only, before SQLite opens it (SQLite gives its
// -wal and -shm files the database's mode). An empty file is an empty database.
Status MakePrivateFile(const QString& path, int& failedWith) {
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return Status::failure(SystemReason(failedWith = errno));
    struct stat st {};
    int error = 0;
    if (::fstat(fd, &st) != 0 || ((st.st_mode & 07777) != 0600 && ::fchmod(fd, 0600) != 0))
        error = errno;
    else if (!S_ISREG(st.st_mode))
        error = EINVAL;
    Status result = error ? Status::failure(SystemReason(failedWith = error)) : Status();
    if (::close(fd) != 0 && result)
        result = Status::failure(SystemReason(failedWith = errno));
    return result;
}

// The file is there but this user may not write it (its mode, its owner, a read-only mount): it is
// someone's journal all the same, never to be moved aside.
bool RefusedAccess(int error) {
    return error == EACCES || error == EPERM || error == EROFS;
}

// A file that does not start as an SQLite database is told by its first bytes, before SQLite opens it:
// SQLite would take a stranger's -wal and -shm beside it for its own, and rewrite or remove them. An empty
// file is a database not yet written (its pages may still be in the -wal).
std::optional<QString> NotADatabase(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt; // SQLite says why
    const QByteArray head = file.read(100);
    if (head.isEmpty() && file.atEnd())
        return std::nullopt;
    if (head.size() < 100 || !head.startsWith(QByteArray("SQLite format 3", 16)))
        return QStringLiteral("file is not a database");
    // A file shorter than the pages its header counts has lost its end. The count holds when it was
    // written with the file's change counter, and once no log beside the file still holds pages of it.
    const auto at = [&head](int offset) {
        return quint32(uchar(head[offset])) << 24 | quint32(uchar(head[offset + 1])) << 16 |
               quint32(uchar(head[offset + 2])) << 8 | quint32(uchar(head[offset + 3]));
    };
    const quint32 sizeField = quint32(uchar(head[16])) << 8 | quint32(uchar(head[17]));
    const qint64 pageSize = sizeField == 1 ? 65536 : qint64(sizeField);
    const qint64 pages = at(28);
    if (at(24) == at(92) && pages > 0 && pageSize >= 512 &&
        QFileInfo(path + QStringLiteral("-wal")).size() == 0 && file.size() < pages * pageSize)
        return QStringLiteral("file is truncated");
    return std::nullopt;
}

// SQLite's word that the file itself is no sound database (its primary result code).
bool IsDamage(const QSqlError& error) {
    const int code = error.nativeErrorCode().toInt() & 0xff;
    return code == SqliteNotADatabase || code == SqliteCorrupt || code == SqliteFormat;
}

// Beside the journal while a failure said it is damaged: the next open reads it through.
QString DamageNote(const QString& path) {
    return path + QStringLiteral(".check");
}

void NoteDamage(const QString& path) {
    QFile note(DamageNote(path));
    if (!note.open(QIODevice::WriteOnly))
        qWarning("journal: %s: %s", qPrintable(note.fileName()), qPrintable(note.errorString()));
}

// The day (UTC) a full check of the file last found it sound.
QString CheckDay() {
    return QDateTime::currentDateTimeUtc().date().toString(Qt::ISODate);
}

bool Exists(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

// Moves the damaged file and its -wal and -shm aside under one new name; the -wal goes first, so that no
// new database could ever take up the old one's log. Returns the new name.
Result<QString> MoveAside(const QString& path) {
    const QString base = path + QStringLiteral(".damaged-") +
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString aside = base;
    for (int n = 2; Exists(aside) || Exists(aside + QStringLiteral("-wal")); ++n)
        aside = base + QStringLiteral("-%1").arg(n);
    std::vector<std::pair<QString, QString>> moved;
    for (const QString& suffix : {QStringLiteral("-wal"), QStringLiteral("-shm"), QString()}) {
        const QString from = path + suffix;
        if (!suffix.isEmpty() && !Exists(from))
            continue;
        if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(aside + suffix).constData()) !=
            0) {
            const int error = errno;
            // Put back what was moved, so that the file stays whole where it was.
            for (const auto& [was, now] : moved)
                if (::rename(QFile::encodeName(now).constData(), QFile::encodeName(was).constData()) != 0)
                    return Result<QString>::failure(SystemReason(errno));
            return Result<QString>::failure(SystemReason(error));
        }
        moved.emplace_back(from, aside + suffix);
    }
    return aside;
}

std::atomic<quint64> ConnectionCount{0};

} // namespace

QString JournalPath() {
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (state.isEmpty() || !QDir::isAbsolutePath(state))
        state = QDir::homePath() + QStringLiteral("/.local/state");
    return QDir::cleanPath(state + QStringLiteral("/tagmill/journal.sqlite"));
}

struct Journal::Private {
    QString path;
    QString connection;
    QString lockFolder;
    // Names the lock files, so that a journal started anew never meets the locks of the one before.
    QString journalId;
    // The runs this process has open, each held by its lock file.
    std::map<qint64, std::unique_ptr<QLockFile>> held;
    // The statements of every label, prepared once.
    std::optional<QSqlQuery> insertLabel;
    std::optional<QSqlQuery> acceptLabel;
    std::optional<QSqlQuery> reacceptLabel;
    std::optional<QSqlQuery> settleLabel;

    Private(QString path, QString connection) : path(std::move(path)), connection(std::move(connection)) {}
    Private(const Private&) = delete;
    Private& operator=(const Private&) = delete;
    ~Private() {
        held.clear();
        insertLabel.reset();
        acceptLabel.reset();
        reacceptLabel.reset();
        settleLabel.reset();
        QSqlDatabase::database(connection, false).close();
        QSqlDatabase::removeDatabase(connection);
    }

    QSqlDatabase db() const { return QSqlDatabase::database(connection, false); }
    QString writeError(const QSqlError& e) const { return failure(CannotWrite, e); }
    QString readError(const QSqlError& e) const { return failure(CannotRead, e); }
    // The failure in the user's words. A failure that says the file is damaged is noted beside it, so
    // that the next open checks the whole file (and moves it aside).
    QString failure(const QString& wording, const QSqlError& e) const {
        if (IsDamage(e)) {
            damageSeen = true;
            NoteDamage(path);
        }
        return wording.arg(path, Reason(e));
    }
    mutable bool damageSeen = false;

    // Prepares and runs `sql` with `values` bound in order; the failure is worded with `wording`.
    Result<QSqlQuery> exec(const QString& sql, const QVariantList& values, const QString& wording) const {
        QSqlQuery q(db());
        q.setForwardOnly(true);
        if (!q.prepare(sql))
            return Result<QSqlQuery>::failure(failure(wording, q.lastError()));
        for (const QVariant& v : values)
            q.addBindValue(v);
        if (!q.exec())
            return Result<QSqlQuery>::failure(failure(wording, q.lastError()));
        return q;
    }
    Result<QSqlQuery> write(const QString& sql, const QVariantList& values = {}) const {
        return exec(sql, values, CannotWrite);
    }
    Result<QSqlQuery> read(const QString& sql, const QVariantList& values = {}) const {
        return exec(sql, values, CannotRead);
    }

    // BEGIN IMMEDIATE takes the write lock at once, so a transaction never fails half-way on another
    // process's write (it waits up to the busy timeout instead).
    Status begin() const {
        QSqlQuery q(db());
        if (!q.exec(QStringLiteral("BEGIN IMMEDIATE")))
            return Status::failure(writeError(q.lastError()));
        return {};
    }
    Status commit() const {
        QSqlQuery q(db());
        if (!q.exec(QStringLiteral("COMMIT"))) {
            const QString error = writeError(q.lastError());
            rollback();
            return Status::failure(error);
        }
        return {};
    }
    // After a failed statement. SQLite has already rolled back after a full disk or an I/O error, and
    // then there is nothing left to undo; any other failure leaves the connection in the transaction.
    void rollback() const {
        QSqlQuery q(db());
        if (!q.exec(QStringLiteral("ROLLBACK")) &&
            !q.lastError().databaseText().contains(QLatin1String("no transaction")))
            qWarning("journal: %s", qPrintable(Reason(q.lastError())));
    }
    template <typename T> Result<T> abort(const QString& error) const {
        rollback();
        return Result<T>::failure(error);
    }

    QString lockPath(qint64 runId) const {
        return lockFolder + QStringLiteral("/%1-%2.lock").arg(journalId).arg(runId);
    }

    enum class Liveness { Free, Live, Unknown };
    struct LockCheck {
        Liveness liveness = Liveness::Free;
        qint64 pid = 0;
        QString reason;
    };
    // Whether another process (or another Journal of this one) holds the run open. A lock left by a
    // process that is gone is removed on the way.
    LockCheck check(qint64 runId) const {
        if (held.contains(runId))
            return {};
        QLockFile lock(lockPath(runId));
        lock.setStaleLockTime(0); // only a dead owner makes it stale, however long the run
        if (lock.tryLock(0)) {
            lock.unlock();
            return {};
        }
        if (lock.error() == QLockFile::LockFailedError) {
            qint64 pid = 0;
            QString host;
            QString app;
            lock.getLockInfo(&pid, &host, &app);
            return {Liveness::Live, pid, {}};
        }
        return {Liveness::Unknown, 0,
                lock.error() == QLockFile::PermissionError ? SystemReason(EACCES) : SystemReason(EIO)};
    }

    Result<JournalRun> runFromQuery(const QSqlQuery& q) const;
    static JournalLabelRecord labelFromQuery(const QSqlQuery& q, int first = 0);
    // The labels `rest` (a WHERE and an ORDER BY with one value bound) chooses.
    Result<QList<JournalLabelRecord>> readLabels(const QString& rest, const QVariant& value) const;
    Result<int> storedKeepDays() const;
    Status endOrClose(qint64 runId, const std::optional<RunEnd>& end);
};

Result<JournalRun> Journal::Private::runFromQuery(const QSqlQuery& q) const {
    JournalRun r;
    r.id = q.value(0).toLongLong();
    r.started = FromStamp(q.value(1));
    r.user = q.value(2).toString();
    r.host = q.value(3).toString();
    r.pid = q.value(4).toLongLong();
    r.start.settingsDir = q.value(5).toString();
    r.start.statementDigest = q.value(6).toString();
    r.start.printer = q.value(7).toString();
    r.start.paper = q.value(8).toString();
    r.start.dpi = q.value(9).toInt();
    r.start.from = q.value(10).toLongLong();
    r.start.to = OptionalInt(q.value(11));
    r.start.budget = OptionalInt(q.value(12));
    const std::optional<RunOrigin> origin = RunOriginFromName(q.value(13).toString());
    if (!origin)
        return Result<JournalRun>::failure(CannotRead.arg(path, q.value(13).toString()));
    r.start.origin = *origin;
    r.start.reprintOf = OptionalInt(q.value(14));
    r.ended = OptionalStamp(q.value(15));
    if (r.ended)
        r.end = RunEnd{q.value(16).toString(), q.value(17).toLongLong(), q.value(18).toString()};
    r.closed = q.value(19).toBool();
    r.counts = {q.value(20).toLongLong(), q.value(21).toLongLong(), q.value(22).toLongLong(),
                q.value(23).toLongLong(), q.value(24).toLongLong(), q.value(25).toLongLong()};
    r.start.jobsNamed = q.value(26).toBool();
    r.start.oneJob = q.value(27).toBool();
    r.jobWatch = OptionalInt(q.value(28));
    return r;
}

JournalLabelRecord Journal::Private::labelFromQuery(const QSqlQuery& q, int first) {
    const auto v = [&](int i) { return q.value(first + i); };
    JournalLabelRecord l;
    l.id = v(0).toLongLong();
    l.runId = v(1).toLongLong();
    l.label.number = v(2).toLongLong();
    l.label.row = v(3).toLongLong();
    l.label.code = v(4).toString();
    l.label.text1 = v(5).toString();
    l.label.text2 = v(6).toString();
    if (!v(7).isNull())
        l.label.price = v(7).toDouble();
    l.label.title1 = v(8).toString();
    l.label.title2 = v(9).toString();
    l.label.offsetXmm = v(10).toDouble();
    l.label.offsetYmm = v(11).toDouble();
    l.label.fontStepPt = v(12).toDouble();
    // The schema admits only the known names.
    l.state = LabelStateFromName(v(13).toString()).value_or(LabelState::Unknown);
    if (!v(14).isNull())
        l.jobId = v(14).toInt();
    if (!v(15).isNull())
        l.jobUuid = v(15).toString();
    l.sentAt = FromStamp(v(16));
    l.acceptedAt = OptionalStamp(v(17));
    l.settledAt = OptionalStamp(v(18));
    l.heldAtPausedPrinter = v(19).toBool();
    return l;
}

Result<int> Journal::Private::storedKeepDays() const {
    Result<QSqlQuery> q = read(QStringLiteral("SELECT value FROM meta WHERE key = 'keep_days'"));
    if (!q)
        return Result<int>::failure(q.error());
    if (!q.value().next())
        return q.value().lastError().isValid() ? Result<int>::failure(readError(q.value().lastError()))
                                               : Result<int>(Journal::DefaultKeepDays);
    bool ok = false;
    const int days = q.value().value(0).toInt(&ok);
    return ok && days >= 1 && days <= Journal::MaxKeepDays ? days : Journal::DefaultKeepDays;
}

namespace {

// What became of one attempt to open the file.
struct Attempt {
    enum Kind { Opened, Damaged, Failed } kind = Failed;
    QString reason;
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

// Opens the connection, checks the file and its schema, creates the schema in an empty file, and sets
// the connection up. A damaged file is told apart from one that merely could not be reached now (busy,
// an I/O error), which must never be moved aside.
Attempt OpenConnection(const QString& connection, const QString& path, JournalSync sync) {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
    db.setDatabaseName(path);
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(BusyTimeoutMs));
    if (!db.open())
        return FromError(db.lastError());
    Attempt failed;
    QSqlQuery q(db);
    if (!Run(q, QStringLiteral("PRAGMA user_version"), failed))
        return failed;
    if (!q.next())
        return FromError(q.lastError());
    const int version = q.value(0).toInt();
    q.finish();
    if (version > SchemaVersion)
        return {Attempt::Damaged, QStringLiteral("user_version %1").arg(version)};
    // Another program's database is left exactly as it is, to be moved aside.
    if (version == 0) {
        if (!Run(q, QStringLiteral("SELECT count(*) FROM sqlite_master"), failed))
            return failed;
        if (!q.next())
            return FromError(q.lastError());
        if (q.value(0).toLongLong() > 0)
            return {Attempt::Damaged, QStringLiteral("no journal")};
        q.finish();
    }
    // The whole file is read through once a day (UTC), and after a failure said it is damaged: at the
    // size the journal may reach that takes seconds, too long for every print.
    bool checked = false;
    if (version == SchemaVersion) {
        if (!Run(q, QStringLiteral("SELECT value FROM meta WHERE key = 'checked'"), failed))
            return failed;
        const QString day = q.next() ? q.value(0).toString() : QString();
        if (q.lastError().isValid())
            return FromError(q.lastError());
        q.finish();
        if (day != CheckDay() || Exists(DamageNote(path))) {
            if (!Run(q, QStringLiteral("PRAGMA quick_check"), failed))
                return failed;
            if (!q.next())
                return FromError(q.lastError());
            if (const QString verdict = q.value(0).toString(); verdict != QLatin1String("ok"))
                return {Attempt::Damaged, verdict};
            q.finish();
            checked = true;
        }
    }
    // Once the file is open: the day of a check that found it sound, and no note of damage left.
    const auto opened = [&]() -> Attempt {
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
    };
    // Every commit gives the pages it freed (pruning) back to the file system; set before the first table.
    if (version == 0 && !Run(q, QStringLiteral("PRAGMA auto_vacuum = FULL"), failed))
        return failed;
    if (!Run(q, QStringLiteral("PRAGMA journal_mode = WAL"), failed))
        return failed;
    if (!q.next())
        return FromError(q.lastError());
    if (const QString mode = q.value(0).toString();
        mode.compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0)
        return {Attempt::Failed, QStringLiteral("journal_mode %1").arg(mode)};
    q.finish();
    const QString synchronous = sync == JournalSync::Full ? QStringLiteral("PRAGMA synchronous = FULL")
                                                          : QStringLiteral("PRAGMA synchronous = NORMAL");
    for (const QString& pragma : {synchronous, QStringLiteral("PRAGMA foreign_keys = ON"),
                                  QStringLiteral("PRAGMA journal_size_limit = 4194304")}) {
        if (!Run(q, pragma, failed))
            return failed;
        q.finish();
    }
    if (version == SchemaVersion) {
        bool complete = true;
        for (const AddedColumn& added : AddedColumns) {
            const std::optional<bool> has = HasColumn(q, added);
            if (!has)
                return FromError(q.lastError());
            complete = complete && *has;
        }
        if (complete)
            return opened();
    }

    // A new file, or one without the added columns; another process may be creating or completing it at
    // the same time, so look again once the write lock is held.
    if (!Run(q, QStringLiteral("BEGIN IMMEDIATE"), failed))
        return failed;
    const auto undo = [&](Attempt a) {
        QSqlQuery rollback(db);
        if (!rollback.exec(QStringLiteral("ROLLBACK")))
            a.reason += QStringLiteral(" / ") + Reason(rollback.lastError());
        return a;
    };
    if (!Run(q,
             QStringLiteral("SELECT (SELECT user_version FROM pragma_user_version), "
                            "(SELECT count(*) FROM sqlite_master)"),
             failed))
        return undo(failed);
    if (!q.next())
        return undo(FromError(q.lastError()));
    const int versionNow = q.value(0).toInt();
    const qint64 objects = q.value(1).toLongLong();
    q.finish();
    if (versionNow == 0 && objects > 0)
        return undo({Attempt::Damaged, QStringLiteral("no journal")});
    if (versionNow == 0) {
        for (const char* statement : Schema)
            if (!Run(q, QString::fromLatin1(statement), failed))
                return undo(failed);
        if (!q.prepare(
                QStringLiteral("INSERT INTO meta (key, value) VALUES ('journal_id', ?), ('keep_days', ?)")))
            return undo(FromError(q.lastError()));
        q.addBindValue(QUuid::createUuid().toString(QUuid::WithoutBraces));
        q.addBindValue(QString::number(Journal::DefaultKeepDays));
        if (!q.exec())
            return undo(FromError(q.lastError()));
        if (!Run(q, QStringLiteral("PRAGMA user_version = %1").arg(SchemaVersion), failed))
            return undo(failed);
        checked = true; // a new file is sound
    } else if (versionNow == SchemaVersion) {
        for (const AddedColumn& added : AddedColumns) {
            const std::optional<bool> has = HasColumn(q, added);
            if (!has)
                return undo(FromError(q.lastError()));
            if (*has)
                continue;
            if (!Run(q, QString::fromLatin1(added.add), failed) ||
                (added.fill && !Run(q, QString::fromLatin1(added.fill), failed)))
                return undo(failed);
        }
    } else if (versionNow != SchemaVersion) {
        return undo({Attempt::Damaged, QStringLiteral("user_version %1").arg(versionNow)});
    }
    if (!Run(q, QStringLiteral("COMMIT"), failed))
        return undo(failed);
    return opened();
}

} // namespace

Journal::Journal(std::unique_ptr<Private> d) : d(std::move(d)) {}
Journal::Journal(Journal&&) noexcept = default;
Journal& Journal::operator=(Journal&&) noexcept = default;
Journal::~Journal() = default;

QString Journal::path() const {
    return d->path;
}

Result<OpenedJournal> Journal::open(const QString& path, JournalSync sync) {
    return open(path, sync, true);
}

Result<OpenedJournal> Journal::open(const QString& path, JournalSync sync, bool again) {
    const QString file = QFileInfo(path).absoluteFilePath();
    const auto cannotCreate = [&](const QString& why) {
        return Result<OpenedJournal>::failure(CannotCreate.arg(file, why));
    };
    if (Status folder = MakePrivateFolder(QFileInfo(file).absolutePath()); !folder)
        return cannotCreate(folder.error());

    QString notice;
    std::unique_ptr<Private> p;
    for (int attempt = 0; attempt < 2; ++attempt) {
        p = std::make_unique<Private>(file, QStringLiteral("tagmill-journal-%1").arg(++ConnectionCount));
        Attempt opened;
        int failedWith = 0;
        if (Status made = MakePrivateFile(file, failedWith); !made) {
            if (Exists(file) && RefusedAccess(failedWith))
                return Result<OpenedJournal>::failure(CannotWrite.arg(file, made.error()));
            opened = Exists(file) ? Attempt{Attempt::Damaged, made.error()}
                                  : Attempt{Attempt::Failed, made.error()};
        } else if (const std::optional<QString> stranger = NotADatabase(file))
            opened = {Attempt::Damaged, *stranger};
        else
            opened = OpenConnection(p->connection, file, sync);
        if (opened.kind == Attempt::Opened)
            break;
        p.reset(); // the connection closes before its file moves
        if (opened.kind == Attempt::Failed || attempt > 0)
            return cannotCreate(opened.reason);
        const Result<QString> aside = MoveAside(file);
        if (!aside)
            return cannotCreate(aside.error());
        notice = MovedAside.arg(file, aside.value());
    }

    // A damage the reads below meet was noted beside the file: the next open reads it through.
    const auto failed = [&](const QString& error, bool damaged) {
        if (damaged && again) {
            p.reset();
            return open(path, sync, false);
        }
        return Result<OpenedJournal>::failure(error);
    };
    QString error;
    {
        Result<QSqlQuery> id = p->read(QStringLiteral("SELECT value FROM meta WHERE key = 'journal_id'"));
        if (!id)
            error = id.error();
        if (id && id.value().next())
            p->journalId = id.value().value(0).toString();
        else if (id)
            error = id.value().lastError().isValid() ? p->readError(id.value().lastError())
                                                     : CannotRead.arg(file, QStringLiteral("journal_id"));
    }
    if (!error.isEmpty())
        return failed(error, p->damageSeen);
    p->lockFolder = QFileInfo(file).absolutePath() + QStringLiteral("/runs");
    if (Status folder = MakePrivateFolder(p->lockFolder); !folder)
        return cannotCreate(QStringLiteral("%1: %2").arg(p->lockFolder, folder.error()));

    auto journal = std::make_optional<Journal>(Journal(std::move(p)));
    if (Result<PruneResult> pruned = journal->prune(QDateTime::currentDateTimeUtc()); !pruned) {
        const bool damaged = journal->d->damageSeen;
        journal.reset();
        return failed(pruned.error(), damaged);
    }
    return OpenedJournal{std::move(*journal), notice};
}

Result<Journal> Journal::openForReading(const QString& path) {
    const QString file = QFileInfo(path).absoluteFilePath();
    auto p = std::make_unique<Private>(file, QStringLiteral("tagmill-journal-%1").arg(++ConnectionCount));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), p->connection);
        db.setDatabaseName(file);
        db.setConnectOptions(
            QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=%1").arg(BusyTimeoutMs));
        if (!db.open())
            return Result<Journal>::failure(p->readError(db.lastError()));
    }
    Result<QSqlQuery> version = p->read(QStringLiteral("PRAGMA user_version"));
    if (!version)
        return Result<Journal>::failure(version.error());
    if (!version.value().next() || version.value().value(0).toInt() != SchemaVersion)
        return Result<Journal>::failure(CannotRead.arg(file, QStringLiteral("user_version")));
    Result<QSqlQuery> id = p->read(QStringLiteral("SELECT value FROM meta WHERE key = 'journal_id'"));
    if (!id)
        return Result<Journal>::failure(id.error());
    if (!id.value().next())
        return Result<Journal>::failure(CannotRead.arg(file, QStringLiteral("journal_id")));
    p->journalId = id.value().value(0).toString();
    p->lockFolder = QFileInfo(file).absolutePath() + QStringLiteral("/runs");
    return Journal(std::move(p));
}

Result<qint64> Journal::beginRun(const RunStart& start) {
    if (Status begun = d->begin(); !begun)
        return Result<qint64>::failure(begun.error());
    Result<QSqlQuery> q = d->write(
        QStringLiteral("INSERT INTO runs (started, user_name, host, pid, settings_dir, statement_digest, "
                       "printer, paper, dpi, row_from, row_to, budget, origin, reprint_of, jobs_named, "
                       "one_job) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
        {Stamp(QDateTime::currentDateTimeUtc()), LoginName(), QSysInfo::machineHostName(),
         QCoreApplication::applicationPid(), Text(start.settingsDir), Text(start.statementDigest),
         Text(start.printer), Text(start.paper), start.dpi, start.from, Nullable(start.to),
         Nullable(start.budget), RunOriginName(start.origin), Nullable(start.reprintOf), int(start.jobsNamed),
         int(start.oneJob)});
    if (!q)
        return d->abort<qint64>(q.error());
    const qint64 id = q.value().lastInsertId().toLongLong();
    q.value().finish();
    // The lock is taken before the run can be seen, so no other process ever takes it for one cut short.
    auto lock = std::make_unique<QLockFile>(d->lockPath(id));
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0))
        return d->abort<qint64>(CannotWrite.arg(
            d->path, QStringLiteral("%1: %2").arg(d->lockPath(id), lock->error() == QLockFile::PermissionError
                                                                       ? SystemReason(EACCES)
                                                                       : SystemReason(EEXIST))));
    if (Status committed = d->commit(); !committed)
        return Result<qint64>::failure(committed.error());
    d->held.emplace(id, std::move(lock));
    return id;
}

Result<qint64> Journal::addLabel(qint64 runId, const JournalLabel& label) {
    if (!d->insertLabel) {
        QSqlQuery q(d->db());
        if (!q.prepare(QStringLiteral(
                "INSERT INTO labels (run_id, number, record_row, code, text1, text2, price, title1, title2, "
                "offset_x_mm, offset_y_mm, font_step_pt, state, sent_at) "
                "SELECT ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 'sent', ? "
                "WHERE EXISTS (SELECT 1 FROM runs WHERE id = ? AND ended IS NULL AND closed = 0)")))
            return Result<qint64>::failure(d->writeError(q.lastError()));
        d->insertLabel = std::move(q);
    }
    QSqlQuery& q = *d->insertLabel;
    const QVariantList values{runId,
                              label.number,
                              label.row,
                              Text(label.code),
                              Text(label.text1),
                              Text(label.text2),
                              label.price ? QVariant(*label.price) : QVariant(QMetaType::fromType<double>()),
                              Text(label.title1),
                              Text(label.title2),
                              label.offsetXmm,
                              label.offsetYmm,
                              label.fontStepPt,
                              Stamp(QDateTime::currentDateTimeUtc()),
                              runId};
    for (int i = 0; i < values.size(); ++i)
        q.bindValue(i, values.at(i));
    // One statement: written whole, and on the disk, before it returns, or not at all.
    if (!q.exec())
        return Result<qint64>::failure(d->writeError(q.lastError()));
    if (q.numRowsAffected() != 1) {
        const Result<std::optional<JournalRun>> known = run(runId);
        if (!known)
            return Result<qint64>::failure(known.error());
        return Result<qint64>::failure(known.value() ? RunOver.arg(d->path).arg(runId)
                                                     : NoSuchRun.arg(d->path).arg(runId));
    }
    return q.lastInsertId().toLongLong();
}

Status Journal::labelAccepted(qint64 labelId, int jobId, const QString& uuid, bool held) {
    if (!d->acceptLabel) {
        QSqlQuery q(d->db());
        if (!q.prepare(QStringLiteral("UPDATE labels SET state = 'accepted', job_id = ?, job_uuid = ?, "
                                      "accepted_at = ?, held_paused = ? WHERE id = ?")))
            return Status::failure(d->writeError(q.lastError()));
        d->acceptLabel = std::move(q);
    }
    QSqlQuery& q = *d->acceptLabel;
    q.bindValue(0, jobId);
    q.bindValue(1, uuid.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(uuid));
    q.bindValue(2, Stamp(QDateTime::currentDateTimeUtc()));
    q.bindValue(3, int(held));
    q.bindValue(4, labelId);
    if (!q.exec())
        return Status::failure(d->writeError(q.lastError()));
    if (q.numRowsAffected() != 1)
        return Status::failure(NoSuchLabel.arg(d->path).arg(labelId));
    return {};
}

Status Journal::setLabelsHeld(const QList<qint64>& held, const QList<qint64>& released) {
    if (held.isEmpty() && released.isEmpty())
        return {};
    if (Status begun = d->begin(); !begun)
        return begun;
    for (const auto& [ids, value] : {std::pair{&held, 1}, std::pair{&released, 0}})
        for (const qint64 id : *ids) {
            Result<QSqlQuery> q =
                d->write(QStringLiteral("UPDATE labels SET held_paused = ? WHERE id = ?"), {value, id});
            if (!q)
                return d->abort<Done>(q.error());
            if (q.value().numRowsAffected() != 1)
                return d->abort<Done>(NoSuchLabel.arg(d->path).arg(id));
        }
    return d->commit();
}

Status Journal::together(const std::function<Status()>& changes) {
    if (Status begun = d->begin(); !begun)
        return begun;
    if (Status done = changes(); !done)
        return d->abort<Done>(done.error());
    return d->commit();
}

Status Journal::setLabelState(qint64 labelId, LabelState state) {
    if (state == LabelState::Sent)
        return Status::failure(BackToSent.arg(d->path).arg(labelId));
    // Accepted keeps the time it was first accepted; the other states record when the label settled.
    const bool accepted = state == LabelState::Accepted;
    std::optional<QSqlQuery>& prepared = accepted ? d->reacceptLabel : d->settleLabel;
    if (!prepared) {
        QSqlQuery q(d->db());
        if (!q.prepare(accepted ? QStringLiteral(
                                      "UPDATE labels SET state = ?, accepted_at = coalesce(accepted_at, ?) "
                                      "WHERE id = ?")
                                : QStringLiteral("UPDATE labels SET state = ?, settled_at = ? WHERE id = ?")))
            return Status::failure(d->writeError(q.lastError()));
        prepared = std::move(q);
    }
    QSqlQuery& q = *prepared;
    q.bindValue(0, LabelStateName(state));
    q.bindValue(1, Stamp(QDateTime::currentDateTimeUtc()));
    q.bindValue(2, labelId);
    if (!q.exec())
        return Status::failure(d->writeError(q.lastError()));
    if (q.numRowsAffected() != 1)
        return Status::failure(NoSuchLabel.arg(d->path).arg(labelId));
    return {};
}

Status Journal::Private::endOrClose(qint64 runId, const std::optional<RunEnd>& end) {
    const LockCheck lock = check(runId);
    if (lock.liveness == Liveness::Live)
        return Status::failure(RunLive.arg(path).arg(runId).arg(lock.pid));
    if (lock.liveness == Liveness::Unknown)
        return Status::failure(
            CannotWrite.arg(path, QStringLiteral("%1: %2").arg(lockPath(runId), lock.reason)));
    Result<QSqlQuery> q =
        end ? write(QStringLiteral("UPDATE runs SET ended = ?, how = ?, labels_printed = ?, message = ? "
                                   "WHERE id = ? AND ended IS NULL"),
                    {Stamp(QDateTime::currentDateTimeUtc()), Text(end->how), end->labelsPrinted,
                     Text(end->message), runId})
            : write(QStringLiteral("UPDATE runs SET closed = 1 WHERE id = ? AND ended IS NULL"), {runId});
    if (!q)
        return Status::failure(q.error());
    if (q.value().numRowsAffected() != 1) {
        Result<QSqlQuery> known = read(QStringLiteral("SELECT 1 FROM runs WHERE id = ?"), {runId});
        if (!known)
            return Status::failure(known.error());
        if (known.value().next())
            return Status::failure(RunOver.arg(path).arg(runId));
        if (known.value().lastError().isValid())
            return Status::failure(readError(known.value().lastError()));
        return Status::failure(NoSuchRun.arg(path).arg(runId));
    }
    held.erase(runId); // unlocks and removes the lock file
    return {};
}

Status Journal::endRun(qint64 runId, const RunEnd& end) {
    return d->endOrClose(runId, end);
}

Status Journal::setRunJobWatch(qint64 runId, qint64 watch) {
    QSqlQuery q(d->db());
    if (!q.prepare(QStringLiteral("UPDATE runs SET job_watch = ? WHERE id = ?")))
        return Status::failure(d->writeError(q.lastError()));
    q.addBindValue(watch);
    q.addBindValue(runId);
    if (!q.exec())
        return Status::failure(d->writeError(q.lastError()));
    if (q.numRowsAffected() != 1)
        return Status::failure(NoSuchRun.arg(d->path).arg(runId));
    return {};
}

Status Journal::closeRun(qint64 runId) {
    return d->endOrClose(runId, std::nullopt);
}

Status Journal::adoptRun(qint64 runId) {
    const Result<std::optional<JournalRun>> known = run(runId);
    if (!known)
        return Status::failure(known.error());
    if (!known.value())
        return Status::failure(NoSuchRun.arg(d->path).arg(runId));
    if (known.value()->ended || known.value()->closed)
        return Status::failure(RunOver.arg(d->path).arg(runId));
    if (d->held.contains(runId))
        return {};
    auto lock = std::make_unique<QLockFile>(d->lockPath(runId));
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0)) {
        qint64 pid = 0;
        QString host;
        QString app;
        if (lock->error() == QLockFile::LockFailedError && lock->getLockInfo(&pid, &host, &app))
            return Status::failure(RunLive.arg(d->path).arg(runId).arg(pid));
        return Status::failure(CannotWrite.arg(d->path, d->lockPath(runId)));
    }
    d->held.emplace(runId, std::move(lock));
    return {};
}

Result<QList<JournalRun>> Journal::runs(std::optional<qint64> limit) {
    Result<QSqlQuery> q =
        d->read(QStringLiteral("SELECT %1 FROM runs r ORDER BY r.id DESC LIMIT ?").arg(RunColumns),
                {limit.value_or(-1)});
    if (!q)
        return Result<QList<JournalRun>>::failure(q.error());
    QList<JournalRun> runs;
    while (q.value().next()) {
        Result<JournalRun> r = d->runFromQuery(*q);
        if (!r)
            return Result<QList<JournalRun>>::failure(r.error());
        runs.append(r.value());
    }
    if (q.value().lastError().isValid())
        return Result<QList<JournalRun>>::failure(d->readError(q.value().lastError()));
    return runs;
}

Result<std::optional<JournalRun>> Journal::run(qint64 runId) {
    using R = Result<std::optional<JournalRun>>;
    Result<QSqlQuery> q =
        d->read(QStringLiteral("SELECT %1 FROM runs r WHERE r.id = ?").arg(RunColumns), {runId});
    if (!q)
        return R::failure(q.error());
    if (!q.value().next())
        return q.value().lastError().isValid() ? R::failure(d->readError(q.value().lastError()))
                                               : R(std::nullopt);
    Result<JournalRun> r = d->runFromQuery(*q);
    if (!r)
        return R::failure(r.error());
    return R(std::optional<JournalRun>(r.value()));
}

Result<QList<JournalLabelRecord>> Journal::Private::readLabels(const QString& rest,
                                                               const QVariant& value) const {
    using R = Result<QList<JournalLabelRecord>>;
    Result<QSqlQuery> q = read(QStringLiteral("SELECT %1 FROM labels l %2").arg(LabelColumns, rest), {value});
    if (!q)
        return R::failure(q.error());
    QList<JournalLabelRecord> labels;
    while (q.value().next())
        labels.append(labelFromQuery(*q));
    if (q.value().lastError().isValid())
        return R::failure(readError(q.value().lastError()));
    return labels;
}

Result<QList<JournalLabelRecord>> Journal::labels(qint64 runId) {
    return d->readLabels(QStringLiteral("WHERE l.run_id = ? ORDER BY l.number"), runId);
}

Result<QList<JournalLabelHit>> Journal::labelsByCode(const QString& code) {
    using R = Result<QList<JournalLabelHit>>;
    const Result<QList<JournalLabelRecord>> read =
        d->readLabels(QStringLiteral("WHERE l.code = ? ORDER BY l.id DESC"), code);
    if (!read)
        return R::failure(read.error());
    const QList<JournalLabelRecord>& found = read.value();
    std::map<qint64, JournalRun> runsById;
    QList<JournalLabelHit> hits;
    for (const JournalLabelRecord& label : found) {
        auto it = runsById.find(label.runId);
        if (it == runsById.end()) {
            const Result<std::optional<JournalRun>> r = run(label.runId);
            if (!r)
                return R::failure(r.error());
            if (!r.value())
                continue; // pruned by another process meanwhile
            it = runsById.emplace(label.runId, *r.value()).first;
        }
        hits.append({it->second, label});
    }
    return hits;
}

Result<QList<std::pair<int, QString>>> Journal::jobsOfCode(const QString& code, qint64 exceptRun) {
    using R = Result<QList<std::pair<int, QString>>>;
    Result<QSqlQuery> q = d->read(QStringLiteral("SELECT job_id, job_uuid FROM labels "
                                                 "WHERE code = ? AND run_id != ? AND job_id IS NOT NULL"),
                                  {code, exceptRun});
    if (!q)
        return R::failure(q.error());
    QList<std::pair<int, QString>> jobs;
    while (q.value().next())
        jobs.append({q.value().value(QStringLiteral("job_id")).toInt(),
                     q.value().value(QStringLiteral("job_uuid")).toString()});
    if (q.value().lastError().isValid())
        return R::failure(d->readError(q.value().lastError()));
    return jobs;
}

Result<QList<JournalRun>> Journal::unfinishedRuns() {
    using R = Result<QList<JournalRun>>;
    Result<QSqlQuery> q =
        d->read(QStringLiteral("SELECT %1 FROM runs r WHERE r.ended IS NULL AND r.closed = 0 ORDER BY r.id")
                    .arg(RunColumns));
    if (!q)
        return R::failure(q.error());
    QList<JournalRun> candidates;
    while (q.value().next()) {
        Result<JournalRun> r = d->runFromQuery(*q);
        if (!r)
            return R::failure(r.error());
        candidates.append(r.value());
    }
    if (q.value().lastError().isValid())
        return R::failure(d->readError(q.value().lastError()));
    q.value().finish();
    QList<JournalRun> unfinished;
    for (const JournalRun& r : candidates) {
        const Private::LockCheck lock = d->check(r.id);
        if (lock.liveness == Private::Liveness::Unknown)
            return R::failure(
                CannotRead.arg(d->path, QStringLiteral("%1: %2").arg(d->lockPath(r.id), lock.reason)));
        if (lock.liveness == Private::Liveness::Free && !d->held.contains(r.id))
            unfinished.append(r);
    }
    return unfinished;
}

Result<int> Journal::keepDays() {
    return d->storedKeepDays();
}

Result<PruneResult> Journal::setKeepDays(int days) {
    if (days < 1 || days > MaxKeepDays)
        return Result<PruneResult>::failure(KeepDaysRange.arg(d->path).arg(MaxKeepDays).arg(days));
    Result<QSqlQuery> q = d->write(QStringLiteral("INSERT INTO meta (key, value) VALUES ('keep_days', ?) "
                                                  "ON CONFLICT (key) DO UPDATE SET value = excluded.value"),
                                   {QString::number(days)});
    if (!q)
        return Result<PruneResult>::failure(q.error());
    return prune(QDateTime::currentDateTimeUtc());
}

Result<PruneResult> Journal::prune(const QDateTime& now, qint64 maxLabels) {
    using R = Result<PruneResult>;
    const Result<int> days = d->storedKeepDays();
    if (!days)
        return R::failure(days.error());
    const QString cutoff = Stamp(now.addDays(-days.value()));
    if (Status begun = d->begin(); !begun)
        return R::failure(begun.error());

    // Oldest first: every run past its days, then ended or closed runs while the labels are too many.
    Result<QSqlQuery> q = d->read(
        QStringLiteral("SELECT r.id, r.started < ?, r.ended IS NULL AND r.closed = 0, "
                       "(SELECT count(*) FROM labels WHERE run_id = r.id), (SELECT count(*) FROM labels) "
                       "FROM runs r ORDER BY r.id"),
        {cutoff});
    if (!q)
        return d->abort<PruneResult>(q.error());
    std::vector<qint64> doomed;
    PruneResult removed;
    qint64 total = -1;
    while (q.value().next()) {
        const qint64 id = q.value().value(0).toLongLong();
        const bool old = q.value().value(1).toBool();
        const bool open = q.value().value(2).toBool();
        const qint64 labels = q.value().value(3).toLongLong();
        if (total < 0)
            total = q.value().value(4).toLongLong();
        const bool tooMany = total - removed.labels > maxLabels;
        if (!old && !tooMany)
            break;
        if (open && (!old || d->held.contains(id) || d->check(id).liveness != Private::Liveness::Free))
            continue;
        doomed.push_back(id);
        ++removed.runs;
        removed.labels += labels;
    }
    if (q.value().lastError().isValid())
        return d->abort<PruneResult>(d->readError(q.value().lastError()));
    q.value().finish();
    for (const qint64 id : doomed) {
        for (const QString& sql : {QStringLiteral("DELETE FROM labels WHERE run_id = ?"),
                                   QStringLiteral("DELETE FROM runs WHERE id = ?")})
            if (Result<QSqlQuery> deleted = d->write(sql, {id}); !deleted)
                return d->abort<PruneResult>(deleted.error());
    }
    if (Status committed = d->commit(); !committed)
        return R::failure(committed.error());
    for (const qint64 id : doomed)
        if (!d->held.contains(id) && QFile::exists(d->lockPath(id)))
            d->check(id); // a lock left by a killed process goes with its run
    if (doomed.empty())
        return removed;

    // The commit gave the freed pages back (auto_vacuum); the checkpoint shrinks the file and empties the
    // log. Readers of other processes may keep part of the log; it is emptied at a later prune.
    Result<QSqlQuery> checkpoint = d->write(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    if (!checkpoint)
        return R::failure(checkpoint.error());
    return removed;
}

Result<JournalSize> Journal::size() {
    const Result<int> days = d->storedKeepDays();
    if (!days)
        return Result<JournalSize>::failure(days.error());
    Result<QSqlQuery> q =
        d->read(QStringLiteral("SELECT (SELECT count(*) FROM runs), (SELECT count(*) FROM labels)"));
    if (!q)
        return Result<JournalSize>::failure(q.error());
    if (!q.value().next())
        return Result<JournalSize>::failure(d->readError(q.value().lastError()));
    return JournalSize{q.value().value(0).toLongLong(), q.value().value(1).toLongLong(), days.value()};
}
