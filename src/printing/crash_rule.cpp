#include "printing/crash_rule.h"

#include "common/record_code.h"

#include <QSet>
#include <algorithm>
#include <utility>

QString LabelJobName(const QString& code) {
    return QStringLiteral("Tagmill ") + WithoutPadding(code);
}

namespace {

bool SentWithoutJob(const JournalLabelRecord& label) {
    return label.state == LabelState::Sent && !label.jobId;
}

bool Holds(const QList<RunJob>& jobs, const RunJob& job) {
    return jobs.contains(job);
}

// Whether `job` is one the journal notes for another run. A number the scheduler gave again after a
// restart is another job: the uuids tell them apart where both are known.
bool OthersJob(const SchedulerSnapshot& snapshot, const QString& code, const RunJob& job) {
    const QList<RunJob> others = snapshot.othersJobs.value(code);
    return std::any_of(others.cbegin(), others.cend(), [&job](const RunJob& noted) {
        return noted.id == job.id && (noted.uuid.isEmpty() || job.uuid.isEmpty() || noted.uuid == job.uuid);
    });
}

bool CompletedByWatch(const SchedulerSnapshot& snapshot, const RunJob& job) {
    if (!snapshot.watch)
        return false;
    const QList<EndedJob>& ended = snapshot.watch->ended;
    return std::any_of(ended.cbegin(), ended.cend(),
                       [&job](const EndedJob& e) { return e.id == job.id && e.completed; });
}

std::optional<RunJob> JobOf(const JournalLabelRecord& label) {
    if (!label.jobId)
        return std::nullopt;
    return RunJob{*label.jobId, label.jobUuid.value_or(QString())};
}

// A job the scheduler no longer knows, neither cancelled nor aborted nor seen completed: lost by a scheduler
// that restarted, or printed and dropped from its history.
bool Forgotten(const RunJob& job, const SchedulerSnapshot& snapshot) {
    return Holds(snapshot.unknown, job) && !Holds(snapshot.neverStarted, job) &&
           !Holds(snapshot.droppedAfterStart, job) && !CompletedByWatch(snapshot, job);
}

// A forgotten job is certainly unprinted only when it waited at a paused printer at the run's last answer
// and the printer is paused still.
bool ForgottenUnprinted(const JournalLabelRecord& label, const RunJob& job,
                        const SchedulerSnapshot& snapshot) {
    return Forgotten(job, snapshot) && label.heldAtPausedPrinter && snapshot.paused;
}

} // namespace

CrashRule::CrashRule(JournalRun run, QList<JournalLabelRecord> labels)
    : m_run(std::move(run)), m_labels(std::move(labels)) {
    for (const JournalLabelRecord& label : std::as_const(m_labels))
        if (label.jobId) {
            m_known << *label.jobId;
            if (m_run.start.oneJob)
                m_oneJobNoted = RunJob{*label.jobId, label.jobUuid.value_or(QString())};
        }
    const auto lastAccepted =
        std::max_element(m_labels.cbegin(), m_labels.cend(), [](const auto& a, const auto& b) {
            return (a.jobId ? a.label.number : 0) < (b.jobId ? b.label.number : 0);
        });
    m_lastHeld = lastAccepted != m_labels.cend() && lastAccepted->jobId && lastAccepted->heldAtPausedPrinter;
    m_listNeeded = m_run.start.jobsNamed && !m_oneJobNoted &&
                   std::any_of(m_labels.cbegin(), m_labels.cend(), SentWithoutJob);
    // A run whose labels are pages of one job names it after the first of them: it comes first.
    std::sort(m_labels.begin(), m_labels.end(),
              [](const auto& a, const auto& b) { return a.label.number < b.label.number; });
}

QStringList CrashRule::codesToLookUp() const {
    QStringList codes;
    if (!m_listNeeded)
        return codes;
    // A run's single job goes by its first label's name alone: its other pages need no lookup.
    if (m_run.start.oneJob)
        return m_labels.isEmpty() ? codes : QStringList{m_labels.first().label.code};
    for (const JournalLabelRecord& label : m_labels)
        if (SentWithoutJob(label) && !codes.contains(label.label.code))
            codes << label.label.code;
    return codes;
}

bool CrashRule::watchNeeded() const {
    return m_run.jobWatch && std::any_of(m_labels.cbegin(), m_labels.cend(), [](const auto& label) {
               return label.state == LabelState::Sent || label.state == LabelState::Accepted;
           });
}

// The queue's job of the label's name made after it was written down, if the scheduler lists one, else
// one the watch saw end under that name; never a job another label holds or another run's.
std::optional<CrashRule::FoundJob> CrashRule::lookUp(const JournalLabelRecord& label,
                                                     const SchedulerSnapshot& snapshot) const {
    const QString name = LabelJobName(label.label.code);
    const auto free = [&](const RunJob& job) {
        return !m_known.contains(job.id) && !OthersJob(snapshot, label.label.code, job);
    };
    const qint64 since = label.sentAt.toSecsSinceEpoch() - 2;
    if (snapshot.listed)
        for (const ListedJob& job : *snapshot.listed)
            if (job.name == name && job.created >= since && free(job.job))
                return FoundJob{job.job, Found::ByName};
    // The watch began before the run's first label: whatever it saw end is the run's time.
    if (snapshot.watch)
        for (const EndedJob& ended : snapshot.watch->ended)
            if (ended.name == name && free(RunJob{ended.id, {}}))
                return FoundJob{RunJob{ended.id, {}},
                                ended.completed ? Found::EndedPrinted : Found::EndedOtherwise};
    return std::nullopt;
}

void CrashRule::findSentJobs(const SchedulerSnapshot& snapshot) {
    if (!m_run.start.jobsNamed)
        return;
    std::optional<std::optional<FoundJob>> singleJob;
    for (JournalLabelRecord& label : m_labels) {
        if (!SentWithoutJob(label))
            continue;
        std::optional<FoundJob> found;
        if (m_oneJobNoted) {
            // The pages of the run's single job: a crash left some noted with it, not the rest.
            found = FoundJob{*m_oneJobNoted, Found::ByOtherPages};
        } else if (m_run.start.oneJob) {
            if (!singleJob)
                singleJob = lookUp(m_labels.first(), snapshot);
            found = *singleJob;
        } else {
            found = lookUp(label, snapshot);
        }
        if (!found)
            continue;
        if (!m_known.contains(found->job.id))
            m_known << found->job.id;
        m_found.insert(label.id, *found);
        label.jobId = found->job.id;
        label.jobUuid = found->job.uuid;
        label.state = LabelState::Accepted;
    }
}

QList<RunJob> CrashRule::jobsToAsk() const {
    QList<RunJob> jobs;
    for (const JournalLabelRecord& label : m_labels) {
        const auto found = m_found.constFind(label.id);
        // A job the watch saw end needs no question.
        if (found != m_found.cend() &&
            (found->how == Found::EndedPrinted || found->how == Found::EndedOtherwise))
            continue;
        if (const std::optional<RunJob> job = JobOf(label);
            job && (label.state == LabelState::Accepted || label.state == LabelState::Sent))
            jobs << *job;
    }
    return jobs;
}

QList<int> CrashRule::jobsToWithdraw(const SchedulerSnapshot& snapshot) const {
    QList<int> jobs;
    if (!snapshot.answered)
        return jobs;
    for (const FoundJob& found : m_found)
        if (found.how == Found::ByName && Holds(snapshot.waiting, found.job) &&
            !Holds(snapshot.started, found.job) && !jobs.contains(found.job.id))
            jobs << found.job.id;
    return jobs;
}

LabelFate CrashRule::fateOf(const JournalLabelRecord& label, const SchedulerSnapshot& snapshot,
                            bool forgotMayHavePrinted, LabelChange& change) const {
    switch (label.state) {
    case LabelState::Completed:
        return LabelFate::Printed;
    case LabelState::Lost:
    case LabelState::Cancelled:
        return LabelFate::NotPrinted;
    case LabelState::Sent:
        if (label.jobId)
            break;
        // Not found: it never reached the scheduler only if the scheduler would show it had it and either
        // the watch saw every job end without losing any, or its job, had it been made, would still wait
        // at a printer paused before and since.
        if (m_run.start.jobsNamed && snapshot.listed && !forgotMayHavePrinted &&
            ((snapshot.watch && snapshot.watch->whole) ||
             (m_lastHeld && snapshot.answered && snapshot.paused))) {
            change.state = LabelState::Cancelled;
            return LabelFate::NotPrinted;
        }
        return LabelFate::MayHavePrinted;
    case LabelState::Unknown:
    case LabelState::Accepted:
        break;
    }
    const auto found = m_found.constFind(label.id);
    if (found != m_found.cend()) {
        change.job = found->job;
        if (found->how == Found::EndedPrinted) {
            change.state = LabelState::Completed;
            return LabelFate::Printed;
        }
        if (found->how == Found::EndedOtherwise) {
            change.state = LabelState::Unknown;
            return LabelFate::MayHavePrinted;
        }
        if (const auto withdrawn = snapshot.withdrawn.constFind(found->job.id);
            found->how == Found::ByName && withdrawn != snapshot.withdrawn.cend()) {
            if (!*withdrawn)
                return LabelFate::MayHavePrinted;
            change.state = LabelState::Cancelled;
            return LabelFate::NotPrinted;
        }
    }
    const std::optional<RunJob> job = JobOf(label);
    if (!job || !snapshot.answered || label.state == LabelState::Unknown)
        return LabelFate::MayHavePrinted;
    if (Holds(snapshot.neverStarted, *job) || ForgottenUnprinted(label, *job, snapshot)) {
        change.state = LabelState::Lost;
        return LabelFate::NotPrinted;
    }
    if (Holds(snapshot.unknown, *job) && !CompletedByWatch(snapshot, *job))
        return LabelFate::MayHavePrinted;
    const LabelState now = Holds(snapshot.waiting, *job) ? LabelState::Accepted : LabelState::Completed;
    if (now != label.state || change.job)
        change.state = now;
    return LabelFate::Printed;
}

CrashVerdict CrashRule::judge(const SchedulerSnapshot& snapshot) const {
    CrashVerdict verdict;
    verdict.unfinished.run = m_run;
    verdict.unfinished.asked =
        (jobsToAsk().isEmpty() || snapshot.answered) && (!m_listNeeded || snapshot.listed.has_value());
    // A scheduler that forgot jobs that may have printed may also have forgotten a label's job that was
    // never noted: not finding it by its name then says nothing.
    bool forgotMayHavePrinted = false;
    if (snapshot.answered)
        for (const JournalLabelRecord& label : m_labels)
            if (const std::optional<RunJob> job = JobOf(label))
                forgotMayHavePrinted = forgotMayHavePrinted || (Forgotten(*job, snapshot) &&
                                                                !ForgottenUnprinted(label, *job, snapshot));
    for (JournalLabelRecord label : m_labels) {
        LabelChange change{label.id, std::nullopt, std::nullopt};
        const LabelFate fate = fateOf(label, snapshot, forgotMayHavePrinted, change);
        // Printed by a scheduler that restarted since: it may have printed it again.
        if (fate == LabelFate::Printed && label.state != LabelState::Completed && snapshot.watch &&
            snapshot.watch->restarted && !label.heldAtPausedPrinter)
            verdict.unfinished.possiblyTwice << label.id;
        if (change.state)
            label.state = *change.state;
        if (change.job || change.state)
            verdict.changes << change;
        verdict.unfinished.fates.insert(label.id, fate);
        verdict.unfinished.labels << label;
    }
    return verdict;
}

CrashVerdict JudgeCrash(const JournalRun& run, const QList<JournalLabelRecord>& labels,
                        const SchedulerSnapshot& snapshot) {
    CrashRule rule(run, labels);
    rule.findSentJobs(snapshot);
    return rule.judge(snapshot);
}
