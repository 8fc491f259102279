/*
 * Writes the run journal's runs and labels and keeps the per-run lock files of runs this process
 * holds. beginRun inserts a run and takes its lock within one d->transaction, then keeps the lock
 * in d->held. The label methods go through prepared statements and treat any row count other than
 * one as a failure. endRun and closeRun share endOrClose, which refuses a run another live process
 * holds and erases the held lock after its update. adoptRun takes the lock of an open run so its
 * labels can be recorded here.
 */
#include "journal/journal.h"
#include "journal/journal_file.h"
#include "journal/journal_private.h"

#include <QCoreApplication>
#include <QSysInfo>
#include <cerrno>
#include <pwd.h>
#include <unistd.h>
#include <vector>

using namespace JournalDetail;

namespace {

// The login name of the user the process runs as.
QString LoginName() {
    // getpwuid_r writes the entry's strings into this buffer. When the lookup fails or finds no
    // entry, $USER is used, then the numeric uid, for example "1000".
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        return QString::fromLocal8Bit(found->pw_name);
    const QString user = qEnvironmentVariable("USER");
    return user.isEmpty() ? QString::number(::getuid()) : user;
}

} // namespace

Result<qint64> Journal::beginRun(const RunStart& start) {
    qint64 id = 0;
    std::unique_ptr<RunLock> lock;
    // The insert and the lock attempt both happen inside the lambda, and the transaction's Status
    // is the lambda's Status.
    const Status recorded = d->transaction([&]() -> Status {
        Result<QSqlQuery> q = d->write(
            QStringLiteral("INSERT INTO runs (started, user_name, host, pid, settings_dir, statement_digest, "
                           "printer, paper, dpi, row_from, row_to, budget, origin, reprint_of, jobs_named, "
                           "one_job) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
            {Stamp(QDateTime::currentDateTimeUtc()), LoginName(), QSysInfo::machineHostName(),
             QCoreApplication::applicationPid(), Text(start.settingsDir), Text(start.statementDigest),
             Text(start.printer), Text(start.paper), start.dpi, start.from, Nullable(start.to),
             Nullable(start.budget), RunOriginName(start.origin), Nullable(start.reprintOf),
             int(start.jobsNamed), int(start.oneJob)});
        if (!q)
            return Status::failure(q.error());
        // The new id is needed before the lock path can be formed. finish() releases the insert
        // statement before the lock is taken.
        id = q.value().lastInsertId().toLongLong();
        q.value().finish();
        // The lock is taken before the run can be seen, so no other process ever takes it for one cut short.
        lock = std::make_unique<RunLock>(d->lockPath(id));
        // Any holder other than Nobody fails the run. A refused lock is reported with EACCES's
        // reason and any other holder with EEXIST's, after the lock path.
        if (const RunLockHolder holder = lock->take(); holder.kind != RunLockHolder::Nobody)
            return Status::failure(CannotWrite.arg(
                d->path, QStringLiteral("%1: %2").arg(d->lockPath(id),
                                                      SystemReason(holder.refused ? EACCES : EEXIST))));
        return {};
    });
    if (!recorded)
        return Result<qint64>::failure(recorded.error());
    // The lock moves into held only after the transaction succeeded; otherwise the lock object
    // goes out of scope when the function returns.
    d->held.emplace(id, std::move(lock));
    return id;
}

Result<qint64> Journal::addLabel(qint64 runId, const JournalLabel& label) {
    // INSERT … SELECT … WHERE EXISTS inserts only while the run exists, has no end and is not
    // closed, so an over or unknown run shows up as zero affected rows and no error. The statement
    // has fourteen placeholders: thirteen in the select list and one for the run id in WHERE.
    const Result<QSqlQuery*> prepared = d->prepared(
        d->insertLabel,
        QStringLiteral("INSERT INTO labels (run_id, number, record_row, code, text1, text2, price, title1, "
                       "title2, offset_x_mm, offset_y_mm, font_step_pt, state, sent_at) "
                       "SELECT ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 'sent', ? "
                       "WHERE EXISTS (SELECT 1 FROM runs WHERE id = ? AND ended IS NULL AND closed = 0)"));
    if (!prepared)
        return Result<qint64>::failure(prepared.error());
    QSqlQuery& q = *prepared.value();
    // The order here is the placeholder order; runId appears twice, first as the column value and
    // last for the EXISTS check. A missing price is bound as a typed null double.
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
    // Zero rows is told apart by reading the run back: a run that exists is over (RunOver),
    // otherwise there is no such run.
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
    const Result<QSqlQuery*> prepared = d->prepared(
        d->acceptLabel, QStringLiteral("UPDATE labels SET state = 'accepted', job_id = ?, "
                                       "job_uuid = ?, accepted_at = ?, held_paused = ? WHERE id = ?"));
    if (!prepared)
        return Status::failure(prepared.error());
    QSqlQuery& q = *prepared.value();
    q.bindValue(0, jobId);
    // An empty uuid is stored as NULL.
    q.bindValue(1, uuid.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(uuid));
    q.bindValue(2, Stamp(QDateTime::currentDateTimeUtc()));
    q.bindValue(3, int(held));
    q.bindValue(4, labelId);
    if (!q.exec())
        return Status::failure(d->writeError(q.lastError()));
    // No row changed means no label has that id.
    if (q.numRowsAffected() != 1)
        return Status::failure(NoSuchLabel.arg(d->path).arg(labelId));
    return {};
}

Status Journal::setLabelsHeld(const QList<qint64>& held, const QList<qint64>& released) {
    // With both lists empty, no transaction is opened.
    if (held.isEmpty() && released.isEmpty())
        return {};
    return d->transaction([&]() -> Status {
        // Held ids are written as 1 before released ids as 0, so an id in both lists ends as 0.
        // The first id that matches no label makes the lambda, and so the transaction, fail.
        for (const auto& [ids, value] : {std::pair{&held, 1}, std::pair{&released, 0}})
            for (const qint64 id : *ids) {
                Result<QSqlQuery> q =
                    d->write(QStringLiteral("UPDATE labels SET held_paused = ? WHERE id = ?"), {value, id});
                if (!q)
                    return Status::failure(q.error());
                if (q.value().numRowsAffected() != 1)
                    return Status::failure(NoSuchLabel.arg(d->path).arg(id));
            }
        return {};
    });
}

Status Journal::together(const std::function<Status()>& changes) {
    // Adds nothing around d->transaction; the given changes decide its Status.
    return d->transaction(changes);
}

Status Journal::setLabelState(qint64 labelId, LabelState state) {
    // Sent is refused before any statement is prepared.
    if (state == LabelState::Sent)
        return Status::failure(BackToSent.arg(d->path).arg(labelId));
    // Accepted keeps the time it was first accepted; the other states record when the label settled.
    const bool accepted = state == LabelState::Accepted;
    // Both statements bind state, time and id in the same positions, so the binding below serves
    // either. coalesce keeps the first acceptance time: a label accepted, then set to Accepted
    // again later, keeps the earlier accepted_at. Settled states overwrite settled_at on every
    // call.
    const Result<QSqlQuery*> prepared =
        accepted ? d->prepared(
                       d->reacceptLabel,
                       QStringLiteral("UPDATE labels SET state = ?, accepted_at = coalesce(accepted_at, ?) "
                                      "WHERE id = ?"))
                 : d->prepared(d->settleLabel,
                               QStringLiteral("UPDATE labels SET state = ?, settled_at = ? WHERE id = ?"));
    if (!prepared)
        return Status::failure(prepared.error());
    QSqlQuery& q = *prepared.value();
    q.bindValue(0, LabelStateName(state));
    q.bindValue(1, Stamp(QDateTime::currentDateTimeUtc()));
    q.bindValue(2, labelId);
    if (!q.exec())
        return Status::failure(d->writeError(q.lastError()));
    if (q.numRowsAffected() != 1)
        return Status::failure(NoSuchLabel.arg(d->path).arg(labelId));
    return {};
}

// With an end, the run gets its end columns; without one, it is marked closed. Both updates touch
// only a run that has not ended. A lock held by a live process, or one that cannot be read, stops
// it before any write.
Status Journal::Private::endOrClose(qint64 runId, const std::optional<RunEnd>& end) {
    const RunLockHolder lock = check(runId);
    if (lock.kind == RunLockHolder::LiveProcess)
        return Status::failure(RunLive.arg(path).arg(runId).arg(lock.pid));
    if (lock.kind == RunLockHolder::Unreadable)
        return Status::failure(lockUnreadable(CannotWrite, runId, lock));
    Result<QSqlQuery> q =
        end ? write(QStringLiteral("UPDATE runs SET ended = ?, how = ?, labels_printed = ?, message = ? "
                                   "WHERE id = ? AND ended IS NULL"),
                    {Stamp(QDateTime::currentDateTimeUtc()), Text(end->howName()), end->labelsPrinted,
                     Text(end->message), runId})
            : write(QStringLiteral("UPDATE runs SET closed = 1 WHERE id = ? AND ended IS NULL"), {runId});
    if (!q)
        return Status::failure(q.error());
    // Zero rows: reading the run back separates an ended run (RunOver) from a failed read and from
    // a missing id. lastError is checked because next() also returns false on a read error.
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
    // There is no ended or closed check here, so zero rows only means the run id is unknown.
    Result<QSqlQuery> q =
        d->write(QStringLiteral("UPDATE runs SET job_watch = ? WHERE id = ?"), {watch, runId});
    if (!q)
        return Status::failure(q.error());
    if (q.value().numRowsAffected() != 1)
        return Status::failure(NoSuchRun.arg(d->path).arg(runId));
    return {};
}

Status Journal::closeRun(qint64 runId) {
    return d->endOrClose(runId, std::nullopt);
}

Status Journal::adoptRun(qint64 runId) {
    // The run must exist and be neither ended nor closed before any lock is tried.
    const Result<std::optional<JournalRun>> known = run(runId);
    if (!known)
        return Status::failure(known.error());
    if (!known.value())
        return Status::failure(NoSuchRun.arg(d->path).arg(runId));
    if (known.value()->ended || known.value()->closed)
        return Status::failure(RunOver.arg(d->path).arg(runId));
    // A run this object already holds is accepted as it is, without taking its lock a second time.
    if (d->held.contains(runId))
        return {};
    auto lock = std::make_unique<RunLock>(d->lockPath(runId));
    if (const RunLockHolder holder = lock->take(); holder.kind != RunLockHolder::Nobody) {
        // Only a live holder whose pid is known gets the RunLive text with that pid. Every other
        // refusal is reported as being unable to write the lock path.
        if (holder.kind == RunLockHolder::LiveProcess && holder.pidKnown)
            return Status::failure(RunLive.arg(d->path).arg(runId).arg(holder.pid));
        return Status::failure(CannotWrite.arg(d->path, d->lockPath(runId)));
    }
    d->held.emplace(runId, std::move(lock));
    return {};
}
