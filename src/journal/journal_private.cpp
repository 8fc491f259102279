/*
 * Shared helpers for the journal: time stamps and nullable values in the forms the tables hold.
 * Private's members run SQL, word failures, cache the per-label statements, wrap write
 * transactions and ask the run locks. Every SQL failure passes through failure(), so any damage
 * SQLite reports sets damageSeen and leaves the note beside the file.
 */
#include "journal/journal_private.h"

#include "journal/journal_file.h"
#include "journal/journal_sql.h"

#include <cerrno>

namespace JournalDetail {

// Converted to UTC and written at a fixed width with milliseconds, so comparing two stamps as
// text, as prune's cutoff does, orders them by time.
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

// An empty optional binds as a null of integer type rather than an untyped null.
QVariant Nullable(const std::optional<qint64>& value) {
    return value ? QVariant(*value) : QVariant(QMetaType::fromType<qint64>());
}

std::optional<qint64> OptionalInt(const QVariant& value) {
    if (value.isNull())
        return std::nullopt;
    return value.toLongLong();
}

QString Text(const QString& text) {
    return text.isNull() ? QStringLiteral("") : text;
}

} // namespace JournalDetail

using namespace JournalDetail;

// Locks are released first. The kept statements are reset before the connection closes, since
// removeDatabase expects no query still using it.
Journal::Private::~Private() {
    held.clear();
    insertLabel.reset();
    acceptLabel.reset();
    reacceptLabel.reset();
    settleLabel.reset();
    QSqlDatabase::database(connection, false).close();
    QSqlDatabase::removeDatabase(connection);
}

// Called from const reads too, which is why damageSeen is mutable. In the wording, %1 is the path
// and %2 the reason.
QString Journal::Private::failure(const QString& wording, const QSqlError& e) const {
    if (IsDamage(e)) {
        damageSeen = true;
        NoteDamage(path);
    }
    return wording.arg(path, Reason(e));
}

Result<QSqlQuery> Journal::Private::exec(const QString& sql, const QVariantList& values,
                                         const QString& wording) const {
    QSqlQuery q(db());
    // Rows are read once, front to back, so Qt need not keep them for seeking back.
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        return Result<QSqlQuery>::failure(failure(wording, q.lastError()));
    for (const QVariant& v : values)
        q.addBindValue(v);
    if (!q.exec())
        return Result<QSqlQuery>::failure(failure(wording, q.lastError()));
    return q;
}

// A failed prepare leaves kept empty, so the next call prepares again. The failure is worded as a
// write failure.
Result<QSqlQuery*> Journal::Private::prepared(std::optional<QSqlQuery>& kept, const QString& sql) const {
    if (!kept) {
        QSqlQuery q(db());
        if (!q.prepare(sql))
            return Result<QSqlQuery*>::failure(writeError(q.lastError()));
        kept = std::move(q);
    }
    return &*kept;
}

// When the body fails, its own error is returned. An error from undoing the transaction is only
// logged, and not even that when there was nothing to undo.
Status Journal::Private::transaction(const std::function<Status()>& body) const {
    const std::optional<QString> failed = WriteTransaction<QString>(
        db(),
        [&]() -> std::optional<QString> {
            if (Status done = body(); !done)
                return done.error();
            return std::nullopt;
        },
        [this](const QSqlError& e) { return writeError(e); },
        [](QString failure, const QSqlError& undone) {
            if (!NothingToUndo(undone))
                qWarning("journal: %s", qPrintable(Reason(undone)));
            return failure;
        });
    if (failed)
        return Status::failure(*failed);
    return {};
}

QString Journal::Private::lockPath(qint64 runId) const {
    return RunLock::pathOf(lockFolder, journalId, runId);
}

// A run in held is one this object locked, so it reports the default holder without reading its
// own lock file.
RunLockHolder Journal::Private::check(qint64 runId) const {
    if (held.contains(runId))
        return {};
    return RunLock::probe(lockPath(runId));
}

QString Journal::Private::lockUnreadable(const QString& wording, qint64 runId,
                                         const RunLockHolder& holder) const {
    return wording.arg(
        path, QStringLiteral("%1: %2").arg(lockPath(runId), SystemReason(holder.refused ? EACCES : EIO)));
}

// A missing row, a non-number or a value outside 1 to MaxKeepDays gives DefaultKeepDays, so "0" or
// "abc" yield the default. A failed read is returned as an error.
Result<int> Journal::Private::storedKeepDays() const {
    Result<QSqlQuery> q = read(QStringLiteral("SELECT value FROM meta WHERE key = 'keep_days'"));
    if (!q)
        return Result<int>::failure(q.error());
    if (!q.value().next())
        return q.value().lastError().isValid() ? Result<int>::failure(readError(q.value().lastError()))
                                               : Result<int>(Journal::DefaultKeepDays);
    bool ok = false;
    const int days = q.value().value(QStringLiteral("value")).toInt(&ok);
    return ok && days >= 1 && days <= Journal::MaxKeepDays ? days : Journal::DefaultKeepDays;
}
