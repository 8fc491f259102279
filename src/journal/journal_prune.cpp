/*
 * Keeps the journal within its retention. setKeepDays checks and stores the number of days and
 * prunes at once. prune removes whole runs, labels first, in one transaction, then probes the lock
 * files of removed runs and truncates the write-ahead log. chooseDoomed decides which runs go, and
 * size reports the counts beside the stored days.
 */
#include "journal/journal.h"
#include "journal/journal_private.h"

#include <QFile>
#include <QSqlRecord>
#include <vector>

using namespace JournalDetail;

Result<int> Journal::keepDays() {
    return d->storedKeepDays();
}

Result<PruneResult> Journal::setKeepDays(int days) {
    // Checked before writing: setKeepDays(0) fails with the range 1 to MaxKeepDays and the 0 in
    // the message, and the stored value stays as it was.
    if (days < 1 || days > MaxKeepDays)
        return Result<PruneResult>::failure(KeepDaysRange.arg(d->path).arg(MaxKeepDays).arg(days));
    // The upsert keeps a single keep_days row however often it is set.
    Result<QSqlQuery> q = d->write(QStringLiteral("INSERT INTO meta (key, value) VALUES ('keep_days', ?) "
                                                  "ON CONFLICT (key) DO UPDATE SET value = excluded.value"),
                                   {QString::number(days)});
    if (!q)
        return Result<PruneResult>::failure(q.error());
    return prune(QDateTime::currentDateTimeUtc());
}

// Rows come in id order, and the loop stops at the first run that is neither past its days nor
// needed to bring the labels under maxLabels. Example with maxLabels 100 and 150 labels: run 1,
// ended, 30 labels, goes (120 left); run 2, open and recent, is skipped; run 3, ended, 30 labels,
// goes (90 left); run 4 stops the loop unless it is old. An open run goes only when it is old and
// no lock holder is found, whether this object or another.
Status Journal::Private::chooseDoomed(const QString& cutoff, qint64 maxLabels, std::vector<qint64>& doomed,
                                      PruneResult& removed) const {
    // Oldest first: every run past its days, then ended or closed runs while the labels are too many.
    Result<QSqlQuery> q = read(
        QStringLiteral("SELECT r.id AS id, r.started < ? AS old, r.ended IS NULL AND r.closed = 0 AS open, "
                       "(SELECT count(*) FROM labels WHERE run_id = r.id) AS labels, "
                       "(SELECT count(*) FROM labels) AS total "
                       "FROM runs r ORDER BY r.id"),
        {cutoff});
    if (!q)
        return Status::failure(q.error());
    QSqlQuery& rows = q.value();
    const QSqlRecord columns = rows.record();
    const int idAt = columns.indexOf(QStringLiteral("id"));
    const int oldAt = columns.indexOf(QStringLiteral("old"));
    const int openAt = columns.indexOf(QStringLiteral("open"));
    const int labelsAt = columns.indexOf(QStringLiteral("labels"));
    const int totalAt = columns.indexOf(QStringLiteral("total"));
    qint64 total = -1;
    while (rows.next()) {
        const qint64 id = rows.value(idAt).toLongLong();
        const bool old = rows.value(oldAt).toBool();
        const bool open = rows.value(openAt).toBool();
        // Every row carries the same total, so it is taken once, from the first row.
        if (total < 0)
            total = rows.value(totalAt).toLongLong();
        const bool tooMany = total - removed.labels > maxLabels;
        if (!old && !tooMany)
            break;
        if (open && (!old || held.contains(id) || check(id).kind != RunLockHolder::Nobody))
            continue;
        doomed.push_back(id);
        ++removed.runs;
        removed.labels += rows.value(labelsAt).toLongLong();
    }
    if (rows.lastError().isValid())
        return Status::failure(readError(rows.lastError()));
    // finish releases the statement before the deletes run in the same transaction.
    rows.finish();
    return {};
}

Result<PruneResult> Journal::prune(const QDateTime& now, qint64 maxLabels) {
    using R = Result<PruneResult>;
    const Result<int> days = d->storedKeepDays();
    if (!days)
        return R::failure(days.error());
    // With 30 stored days, the cutoff is the stamp of now minus 30 days, and runs started before
    // it are old.
    const QString cutoff = Stamp(now.addDays(-days.value()));
    std::vector<qint64> doomed;
    PruneResult removed;
    const Status pruned = d->transaction([&]() -> Status {
        if (Status chosen = d->chooseDoomed(cutoff, maxLabels, doomed, removed); !chosen)
            return chosen;
        for (const qint64 id : doomed)
            for (const QString& sql : {QStringLiteral("DELETE FROM labels WHERE run_id = ?"),
                                       QStringLiteral("DELETE FROM runs WHERE id = ?")})
                if (Result<QSqlQuery> deleted = d->write(sql, {id}); !deleted)
                    return Status::failure(deleted.error());
        return {};
    });
    if (!pruned)
        return R::failure(pruned.error());
    // Runs only after the commit, so a rolled-back prune leaves every lock in place.
    for (const qint64 id : doomed)
        if (!d->held.contains(id) && QFile::exists(d->lockPath(id)))
            d->check(id); // a lock left by a killed process goes with its run
    // Nothing removed means nothing to give back, so no checkpoint runs.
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
    Result<QSqlQuery> q = d->read(QStringLiteral(
        "SELECT (SELECT count(*) FROM runs) AS runs, (SELECT count(*) FROM labels) AS labels"));
    if (!q)
        return Result<JournalSize>::failure(q.error());
    // The count query yields one row, so no row means the step failed.
    if (!q.value().next())
        return Result<JournalSize>::failure(d->readError(q.value().lastError()));
    return JournalSize{q.value().value(QStringLiteral("runs")).toLongLong(),
                       q.value().value(QStringLiteral("labels")).toLongLong(), days.value()};
}
