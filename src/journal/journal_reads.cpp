/*
 * Reads runs and labels back. readRuns and readLabels put the shared column lists in front of a
 * tail given by the caller, which carries the WHERE, ORDER and LIMIT with their values, and they
 * decode each row; the public reads only choose that tail. Code searches match a label's code
 * whatever blanks its column padded it with. unfinishedRuns keeps the open runs whose lock reports
 * no holder.
 */
#include "journal/journal.h"

#include "common/record_code.h"
#include "journal/journal_private.h"
#include "journal/journal_rows.h"

#include <map>

using namespace JournalDetail;

// A row that fails to decode ends the read with its error. An error after the last row is told
// apart from a normal end through lastError.
Result<QList<JournalRun>> Journal::Private::readRuns(const QString& rest, const QVariantList& values) const {
    using R = Result<QList<JournalRun>>;
    Result<QSqlQuery> q = read(QStringLiteral("SELECT %1 FROM runs r %2").arg(RunColumns, rest), values);
    if (!q)
        return R::failure(q.error());
    const RunRows rows(q.value());
    QList<JournalRun> runs;
    while (q.value().next()) {
        Result<JournalRun> r = rows.read(path);
        if (!r)
            return R::failure(r.error());
        runs.append(r.value());
    }
    if (q.value().lastError().isValid())
        return R::failure(readError(q.value().lastError()));
    return runs;
}

namespace {
// A label's code as the record had it: a fixed-width column pads it with blanks. The two ranges keep the
// search on the index (the code with blanks after it, and every code that starts with one); the trim drops
// what else they let in.
const QString CodeMatch =
    QStringLiteral("(l.code BETWEEN ? AND ? OR (l.code >= ' ' AND l.code < '!')) AND trim(l.code, ' ') = ?");

// For a bare code "AB" the values are "AB", "AB" followed by 256 blanks, and "AB". The first range
// lets in "AB" padded with blanks, but also "AB" followed by a tab. The second range lets in codes
// starting with a blank, such as " AB". trim then keeps only the codes equal to "AB" once the
// blanks at both ends are gone.
QVariantList CodeMatchValues(const QString& code) {
    const QString bare = WithoutPadding(code);
    return {bare, bare + QString(256, u' '), bare};
}
} // namespace

Result<QList<JournalLabelRecord>> Journal::Private::readLabels(const QString& rest,
                                                               const QVariantList& values) const {
    using R = Result<QList<JournalLabelRecord>>;
    Result<QSqlQuery> q = read(QStringLiteral("SELECT %1 FROM labels l %2").arg(LabelColumns, rest), values);
    if (!q)
        return R::failure(q.error());
    const LabelRows rows(q.value());
    QList<JournalLabelRecord> labels;
    while (q.value().next())
        labels.append(rows.read());
    if (q.value().lastError().isValid())
        return R::failure(readError(q.value().lastError()));
    return labels;
}

// SQLite treats a negative LIMIT as no limit, so an unset limit returns every run, newest first.
Result<QList<JournalRun>> Journal::runs(std::optional<qint64> limit) {
    return d->readRuns(QStringLiteral("ORDER BY r.id DESC LIMIT ?"), {limit.value_or(-1)});
}

// No matching row gives an empty optional, not a failure.
Result<std::optional<JournalRun>> Journal::run(qint64 runId) {
    using R = Result<std::optional<JournalRun>>;
    const Result<QList<JournalRun>> found = d->readRuns(QStringLiteral("WHERE r.id = ?"), {runId});
    if (!found)
        return R::failure(found.error());
    if (found.value().isEmpty())
        return R(std::nullopt);
    return R(std::optional<JournalRun>(found.value().first()));
}

Result<QList<JournalLabelRecord>> Journal::labels(qint64 runId) {
    return d->readLabels(QStringLiteral("WHERE l.run_id = ? ORDER BY l.number"), {runId});
}

// Labels come newest first. Each run is read once and reused from runsById for its other labels.
Result<QList<JournalLabelHit>> Journal::labelsByCode(const QString& code) {
    using R = Result<QList<JournalLabelHit>>;
    const Result<QList<JournalLabelRecord>> read =
        d->readLabels(QStringLiteral("WHERE %1 ORDER BY l.id DESC").arg(CodeMatch), CodeMatchValues(code));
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
    // Job names carry the code without its padding, so another run's label of the same code is found
    // whatever its column padded it with.
    QVariantList values = CodeMatchValues(code);
    // exceptRun goes last to match its placeholder after the three CodeMatch values.
    values << exceptRun;
    Result<QSqlQuery> q =
        d->read(QStringLiteral("SELECT l.job_id AS job_id, l.job_uuid AS job_uuid FROM labels l "
                               "WHERE %1 AND l.run_id != ? AND l.job_id IS NOT NULL")
                    .arg(CodeMatch),
                values);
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

// check reports no holder for runs this object holds, so held is tested too, leaving only the open
// runs nobody holds. One unreadable lock fails the whole list.
Result<QList<JournalRun>> Journal::unfinishedRuns() {
    using R = Result<QList<JournalRun>>;
    const Result<QList<JournalRun>> candidates =
        d->readRuns(QStringLiteral("WHERE r.ended IS NULL AND r.closed = 0 ORDER BY r.id"), {});
    if (!candidates)
        return R::failure(candidates.error());
    QList<JournalRun> unfinished;
    for (const JournalRun& r : candidates.value()) {
        const RunLockHolder lock = d->check(r.id);
        if (lock.kind == RunLockHolder::Unreadable)
            return R::failure(d->lockUnreadable(CannotRead, r.id, lock));
        if (lock.kind == RunLockHolder::Nobody && !d->held.contains(r.id))
            unfinished.append(r);
    }
    return unfinished;
}
