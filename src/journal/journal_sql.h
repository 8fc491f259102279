#pragma once

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <optional>
#include <utility>

namespace JournalDetail {

// SQLite's own words for a failure when it gave them, Qt's otherwise.
QString Reason(const QSqlError& error);

// SQLite's word that the file itself is no sound database (its primary result code).
bool IsDamage(const QSqlError& error);

// Runs one statement on `db`; the error is invalid when it ran.
QSqlError ExecOn(const QSqlDatabase& db, const QString& sql);

// Whether a ROLLBACK failed only because SQLite had already rolled back (after a full disk or an I/O
// error), leaving nothing to undo.
bool NothingToUndo(const QSqlError& error);

// Runs `body` in one write transaction, committed when it returns no failure (an F) and rolled back
// otherwise. BEGIN IMMEDIATE takes the write lock at once, so the transaction never fails half-way on
// another process's write (it waits up to the busy timeout instead). `fromError` words a failed BEGIN or
// COMMIT; `rolledBack(failure, error)` gives the failure to return when the ROLLBACK itself failed.
template <typename F, typename Body, typename FromError, typename RolledBack>
std::optional<F> WriteTransaction(const QSqlDatabase& db, const Body& body, const FromError& fromError,
                                  const RolledBack& rolledBack) {
    if (const QSqlError begun = ExecOn(db, QStringLiteral("BEGIN IMMEDIATE")); begun.isValid())
        return fromError(begun);
    std::optional<F> failed = body();
    if (!failed) {
        const QSqlError committed = ExecOn(db, QStringLiteral("COMMIT"));
        if (!committed.isValid())
            return std::nullopt;
        failed = fromError(committed);
    }
    if (const QSqlError undone = ExecOn(db, QStringLiteral("ROLLBACK")); undone.isValid())
        return rolledBack(std::move(*failed), undone);
    return failed;
}

} // namespace JournalDetail
