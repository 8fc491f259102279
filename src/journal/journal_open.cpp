/*
 * Opens the journal file, either for writing or for reading only. Journal::open makes the folder
 * private, then Private::openFile calls TryFile, which makes the file private, rejects one that is
 * no database and opens a connection. A damaged file is moved aside once and a new one is tried.
 * Open then reads the journal id, makes the lock folder and prunes; if those reads meet damage, it
 * closes the connection and opens once more with again false. openForReading creates, moves and
 * prunes nothing.
 */
#include "journal/journal.h"
#include "journal/journal_file.h"
#include "journal/journal_private.h"
#include "journal/journal_schema.h"

#include <QDir>
#include <QFileInfo>
#include <atomic>

using namespace JournalDetail;

namespace {

// Numbers each Private's connection name. It is atomic so two threads never build the same name,
// and the first name ends in 1.
std::atomic<quint64> ConnectionCount{0};

// One attempt at the file: made private, told apart from a stranger, opened on `connection`. Unset when
// this user may not write a file that is there (never moved aside); the refusal is in `refused`.
std::optional<Attempt> TryFile(const QString& file, const QString& connection, JournalSync sync,
                               QString& refused) {
    int failedWith = 0;
    if (Status made = MakePrivateFile(file, failedWith); !made) {
        // A file that is there but refused to this user is still someone's journal. Returning
        // unset keeps openFile from ever moving it aside.
        if (Exists(file) && RefusedAccess(failedWith)) {
            refused = made.error();
            return std::nullopt;
        }
        // Any other failure on an existing name counts as damage, so the file can be moved aside;
        // a directory at the path, for one, fails open with EISDIR. With nothing at the path there
        // is nothing to move, so the failure is final.
        return Exists(file) ? Attempt{Attempt::Damaged, made.error()}
                            : Attempt{Attempt::Failed, made.error()};
    }
    // The check runs before SQLite opens the file, so a stranger's -wal and -shm are never
    // touched.
    if (const std::optional<QString> stranger = NotADatabase(file))
        return Attempt{Attempt::Damaged, *stranger};
    return OpenConnection(connection, file, sync);
}

QString LockFolder(const QString& file) {
    return QFileInfo(file).absolutePath() + QStringLiteral("/runs");
}

} // namespace

// An empty or relative XDG_STATE_HOME is ignored and ~/.local/state used instead. cleanPath folds
// doubled or trailing slashes.
QString JournalPath() {
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (state.isEmpty() || !QDir::isAbsolutePath(state))
        state = QDir::homePath() + QStringLiteral("/.local/state");
    return QDir::cleanPath(state + QStringLiteral("/tagmill/journal.sqlite"));
}

std::unique_ptr<Journal::Private> Journal::Private::create(const QString& file) {
    return std::make_unique<Private>(file, QStringLiteral("tagmill-journal-%1").arg(++ConnectionCount));
}

Result<std::unique_ptr<Journal::Private>> Journal::Private::openFile(const QString& file, JournalSync sync,
                                                                     QString& notice) {
    using R = Result<std::unique_ptr<Private>>;
    // Runs at most twice: attempt 0 may move a damaged file aside and loop, and attempt 1 returns
    // whatever it meets. Each round gets a fresh Private, so the retry opens on a new connection
    // name.
    for (int attempt = 0;; ++attempt) {
        std::unique_ptr<Private> p = create(file);
        QString refused;
        const std::optional<Attempt> opened = TryFile(file, p->connection, sync, refused);
        if (!opened)
            return R::failure(CannotWrite.arg(file, refused));
        if (opened->kind == Attempt::Opened)
            return R(std::move(p));
        p.reset(); // the connection closes before its file moves
        // A damaged file met again right after the old one was moved aside is not moved a second
        // time.
        if (opened->kind == Attempt::Failed || attempt > 0)
            return R::failure(CannotCreate.arg(file, opened->reason));
        const Result<QString> aside = MoveAside(file);
        if (!aside)
            return R::failure(CannotCreate.arg(file, aside.error()));
        notice = MovedAside.arg(file, aside.value());
    }
}

QString Journal::Private::readJournalId(QString& error) const {
    Result<QSqlQuery> id = read(QStringLiteral("SELECT value FROM meta WHERE key = 'journal_id'"));
    if (!id) {
        error = id.error();
        return {};
    }
    if (id.value().next())
        return id.value().value(QStringLiteral("value")).toString();
    // No row and no error means the meta table lacks the id, so the message names journal_id
    // instead of an SQL reason.
    error = id.value().lastError().isValid() ? readError(id.value().lastError())
                                             : CannotRead.arg(path, QStringLiteral("journal_id"));
    return {};
}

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
    Result<std::unique_ptr<Private>> opened = Private::openFile(file, sync, notice);
    if (!opened)
        return Result<OpenedJournal>::failure(opened.error());
    std::unique_ptr<Private> p = std::move(opened.value());

    // A damage the reads below meet was noted beside the file: the next open reads it through.
    const auto failed = [&](const QString& error, bool damaged) {
        // Only the first open retries. p is reset so its connection closes before the reopen may
        // move the file aside, and the second call passes again as false, so its own failures
        // return as they are.
        if (damaged && again) {
            p.reset();
            return open(path, sync, false);
        }
        return Result<OpenedJournal>::failure(error);
    };
    QString error;
    p->journalId = p->readJournalId(error);
    if (!error.isEmpty())
        return failed(error, p->damageSeen);
    p->lockFolder = LockFolder(file);
    if (Status folder = MakePrivateFolder(p->lockFolder); !folder)
        return cannotCreate(QStringLiteral("%1: %2").arg(p->lockFolder, folder.error()));

    auto journal = std::make_optional<Journal>(Journal(std::move(p)));
    if (Result<PruneResult> pruned = journal->prune(QDateTime::currentDateTimeUtc()); !pruned) {
        // Read before the reset, which destroys the Private that holds the flag.
        const bool damaged = journal->d->damageSeen;
        journal.reset();
        return failed(pruned.error(), damaged);
    }
    return OpenedJournal{std::move(*journal), notice};
}

// Opens the path as given with QSQLITE_OPEN_READONLY, without making folders or the file, moving
// anything aside or pruning. lockFolder is still set so check can probe other processes' locks,
// while held stays empty.
Result<Journal> Journal::openForReading(const QString& path) {
    const QString file = QFileInfo(path).absoluteFilePath();
    std::unique_ptr<Private> p = Private::create(file);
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
    // A version other than SchemaVersion, older or newer, is refused, as is an empty result;
    // nothing here creates or upgrades the schema.
    if (!version.value().next() ||
        version.value().value(QStringLiteral("user_version")).toInt() != SchemaVersion)
        return Result<Journal>::failure(CannotRead.arg(file, QStringLiteral("user_version")));
    Result<QSqlQuery> id = p->read(QStringLiteral("SELECT value FROM meta WHERE key = 'journal_id'"));
    if (!id)
        return Result<Journal>::failure(id.error());
    if (!id.value().next())
        return Result<Journal>::failure(CannotRead.arg(file, QStringLiteral("journal_id")));
    p->journalId = id.value().value(QStringLiteral("value")).toString();
    p->lockFolder = LockFolder(file);
    return Journal(std::move(p));
}
