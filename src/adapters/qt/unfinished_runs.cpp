#include "adapters/qt/unfinished_runs.h"

#include "adapters/cups/cups_job.h"
#include "adapters/cups/job_watch.h"
#include "journal/journal.h"

#include <QDebug>
#include <QHash>

namespace {

RunJob RunJobOf(const CupsJobRef& job) {
    return {job.id, QString::fromUtf8(job.uuid)};
}

QList<RunJob> RunJobsOf(const std::vector<CupsJobRef>& jobs) {
    QList<RunJob> list;
    for (const CupsJobRef& job : jobs)
        list << RunJobOf(job);
    return list;
}

// The scheduler's answers about the run's jobs, in the snapshot's terms.
void TakeQueueState(const CupsQueueState& state, SchedulerSnapshot& snapshot) {
    snapshot.answered = state.answered;
    snapshot.paused = state.paused;
    snapshot.waiting = RunJobsOf(state.waiting);
    snapshot.started = RunJobsOf(state.started);
    snapshot.unknown = RunJobsOf(state.unknown);
    snapshot.neverStarted = RunJobsOf(state.neverStarted);
    snapshot.droppedAfterStart = RunJobsOf(state.droppedAfterStart);
}

// The queue's jobs, asked once: a scheduler that does not answer is not asked again for each label.
std::optional<QList<ListedJob>> ListedJobs(const QString& printer, std::chrono::milliseconds bound) {
    const std::optional<std::vector<CupsJobListing>> listed = ListCupsJobs(printer, bound);
    if (!listed)
        return std::nullopt;
    QList<ListedJob> jobs;
    for (const CupsJobListing& job : *listed)
        jobs << ListedJob{RunJobOf(job.job), job.name, job.created};
    return jobs;
}

// The jobs the journal notes for the codes in other runs; a journal that cannot be read tells nothing.
QHash<QString, QList<RunJob>> OthersJobs(Journal& journal, qint64 runId, const QStringList& codes) {
    QHash<QString, QList<RunJob>> byCode;
    for (const QString& code : codes) {
        QList<RunJob>& jobs = byCode[code];
        if (const Result<QList<std::pair<int, QString>>> noted = journal.jobsOfCode(code, runId))
            for (const auto& [id, uuid] : noted.value())
                jobs << RunJob{id, uuid};
    }
    return byCode;
}

std::optional<WatchedJobs> Watched(qint64 watch, std::chrono::milliseconds bound) {
    const CupsJobEvents events = ReadCupsJobEvents(int(watch), {}, bound);
    if (!events.answered)
        return std::nullopt;
    WatchedJobs watched{!events.broken, events.restarted, {}};
    for (const CupsJobEnded& ended : events.ended)
        watched.ended << EndedJob{ended.id, ended.name, ended.completed};
    return watched;
}

// Notes the verdict's changes, all at once: a crash half-way would leave the pages of one job apart.
void WriteChanges(Journal& journal, const QList<LabelChange>& changes) {
    const Status written = journal.together([&]() -> Status {
        for (const LabelChange& change : changes) {
            if (change.job)
                if (Status noted = journal.labelAccepted(change.label, change.job->id, change.job->uuid);
                    !noted)
                    return noted;
            if (change.state && !(change.job && *change.state == LabelState::Accepted))
                if (Status noted = journal.setLabelState(change.label, *change.state); !noted)
                    return noted;
        }
        return {};
    });
    if (!written)
        qWarning().noquote() << written.error();
}

// Asks the scheduler what the rule needs, in its order, and notes the verdict.
UnfinishedRun AskScheduler(Journal& journal, const JournalRun& run, const QList<JournalLabelRecord>& labels,
                           std::chrono::milliseconds bound) {
    const QString& printer = run.start.printer;
    CrashRule rule(run, labels);
    SchedulerSnapshot snapshot;
    if (rule.jobsListNeeded())
        snapshot.listed = ListedJobs(printer, bound);
    snapshot.othersJobs = OthersJobs(journal, run.id, rule.codesToLookUp());
    // Read after the list: a job gone from it by the time has its end among the events.
    if (rule.watchNeeded())
        snapshot.watch = Watched(*run.jobWatch, bound);
    rule.findSentJobs(snapshot);
    std::vector<CupsJobRef> asked;
    for (const RunJob& job : rule.jobsToAsk())
        asked.push_back({job.id, job.uuid.toUtf8()});
    if (!asked.empty())
        TakeQueueState(QueryCupsQueue(printer, asked, bound, {}), snapshot);
    for (const int job : rule.jobsToWithdraw(snapshot))
        snapshot.withdrawn.insert(job, CancelCupsJobs(printer, {job}, bound).empty());
    CrashVerdict verdict = rule.judge(snapshot);
    WriteChanges(journal, verdict.changes);
    return verdict.unfinished;
}

} // namespace

Result<QList<UnfinishedRun>> FindUnfinishedRuns(Journal& journal, std::chrono::milliseconds bound) {
    const Result<QList<JournalRun>> runs = journal.unfinishedRuns();
    if (!runs)
        return Result<QList<UnfinishedRun>>::failure(runs.error());
    QList<UnfinishedRun> found;
    for (const JournalRun& run : runs.value()) {
        Result<QList<JournalLabelRecord>> labels = journal.labels(run.id);
        if (!labels)
            return Result<QList<UnfinishedRun>>::failure(labels.error());
        found << AskScheduler(journal, run, labels.value(), bound);
    }
    return found;
}
