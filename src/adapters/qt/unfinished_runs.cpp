#include "adapters/qt/unfinished_runs.h"

#include "adapters/cups/cups_job.h"
#include "journal/journal.h"

#include <QDebug>
#include <QHash>
#include <algorithm>
#include <functional>

namespace {

bool Holds(const std::vector<CupsJobRef>& jobs, const CupsJobRef& job) {
    return std::find(jobs.begin(), jobs.end(), job) != jobs.end();
}

// A label written down as sent whose job was never noted: the queue's job of its name made after it was
// written down, if the scheduler has one that no other label of the run holds and that is not another
// run's (`othersJob`): a reprint or a run soon after another prints the same codes under the same names.
std::optional<CupsJobRef> JobOfSentLabel(const JournalLabelRecord& label,
                                         const std::vector<CupsJobListing>& jobs, const QList<int>& known,
                                         const std::function<bool(const CupsJobRef&)>& othersJob) {
    const qint64 since = label.sentAt.toSecsSinceEpoch() - 2;
    for (const CupsJobListing& job : jobs)
        if (job.name == LabelJobName(label.label.code) && job.created >= since &&
            !known.contains(job.job.id) && !othersJob(job.job))
            return job.job;
    return std::nullopt;
}

// Whether the journal has `job` noted for a label of `code` in a run other than `runId`. The answers are
// kept per code; a journal that cannot be read tells nothing.
class OtherRunsJobs {
public:
    OtherRunsJobs(Journal& journal, qint64 runId) : m_journal(journal), m_runId(runId) {}
    bool holds(const QString& code, const CupsJobRef& job) {
        auto it = m_byCode.find(code);
        if (it == m_byCode.end()) {
            QList<CupsJobRef> jobs;
            if (const Result<QList<std::pair<int, QString>>> noted = m_journal.jobsOfCode(code, m_runId))
                for (const auto& [id, uuid] : noted.value())
                    jobs.append({id, uuid.toUtf8()});
            it = m_byCode.insert(code, jobs);
        }
        // A number the scheduler gave again after a restart is another job: the uuids tell them apart.
        return std::any_of(it->cbegin(), it->cend(), [&job](const CupsJobRef& noted) {
            return noted.id == job.id &&
                   (noted.uuid.isEmpty() || job.uuid.isEmpty() || noted.uuid == job.uuid);
        });
    }

private:
    Journal& m_journal;
    qint64 m_runId;
    QHash<QString, QList<CupsJobRef>> m_byCode;
};

UnfinishedRun AskScheduler(Journal& journal, const JournalRun& run, QList<JournalLabelRecord> labels,
                           std::chrono::milliseconds bound) {
    UnfinishedRun unfinished{run, {}, {}, false};
    QList<int> known;
    // The single job of a one-job run that some of its pages have noted: the pages a crash left without
    // it are its pages too.
    std::optional<CupsJobRef> oneJobNoted;
    for (const JournalLabelRecord& label : labels)
        if (label.jobId) {
            known << *label.jobId;
            if (run.start.oneJob)
                oneJobNoted = CupsJobRef{*label.jobId, label.jobUuid.value_or(QString()).toUtf8()};
        }
    const bool named = run.start.jobsNamed;
    std::vector<CupsJobRef> asked;
    QHash<qint64, CupsJobRef> jobOf;
    // Labels found by their job's name: whether their document reached the scheduler whole is not known.
    QList<qint64> foundByName;
    // Asked is what needed asking: a run whose every label's fate is written down needs no answer.
    const bool listNeeded =
        named && !oneJobNoted && std::any_of(labels.cbegin(), labels.cend(), [](const JournalLabelRecord& l) {
            return l.state == LabelState::Sent && !l.jobId;
        });
    // Asked once: a scheduler that does not answer is not asked again for each label.
    const std::optional<std::vector<CupsJobListing>> listed =
        listNeeded ? ListCupsJobs(run.start.printer, bound) : std::nullopt;
    std::optional<std::optional<CupsJobRef>> singleJob;
    // A run whose labels are pages of one job names it after the first of them.
    const JournalLabelRecord firstLabel =
        labels.isEmpty()
            ? JournalLabelRecord{}
            : *std::min_element(labels.cbegin(), labels.cend(),
                                [](const auto& a, const auto& b) { return a.label.number < b.label.number; });
    OtherRunsJobs otherRuns(journal, run.id);
    const auto othersJob = [&otherRuns](const JournalLabelRecord& label) {
        return [&otherRuns, &label](const CupsJobRef& job) { return otherRuns.holds(label.label.code, job); };
    };
    for (JournalLabelRecord& label : labels) {
        if (label.state == LabelState::Sent && !label.jobId && named) {
            std::optional<CupsJobRef> found;
            if (oneJobNoted) {
                // The pages of the run's single job: a crash left some noted with it, not the rest.
                found = *oneJobNoted;
            } else if (listed && run.start.oneJob) {
                // The single job is named after the run's first label.
                if (!singleJob)
                    singleJob = JobOfSentLabel(firstLabel, *listed, known, othersJob(firstLabel));
                found = *singleJob;
            } else if (listed) {
                found = JobOfSentLabel(label, *listed, known, othersJob(label));
            }
            if (const std::optional<CupsJobRef>& job = found) {
                if (!known.contains(job->id))
                    known << job->id;
                if (Status noted = journal.labelAccepted(label.id, job->id, QString::fromUtf8(job->uuid));
                    !noted)
                    qWarning().noquote() << noted.error();
                label.jobId = job->id;
                label.jobUuid = QString::fromUtf8(job->uuid);
                label.state = LabelState::Accepted;
                // A job noted for other pages of it was taken whole; only one found by name may not be.
                if (!oneJobNoted)
                    foundByName << label.id;
            }
        }
        if (label.jobId && (label.state == LabelState::Accepted || label.state == LabelState::Sent)) {
            const CupsJobRef job{*label.jobId, label.jobUuid.value_or(QString()).toUtf8()};
            jobOf.insert(label.id, job);
            asked.push_back(job);
        }
    }
    const CupsQueueState state = asked.empty()
                                     ? CupsQueueState{}
                                     : QueryCupsQueue(run.start.printer, asked, bound, {}, CupsWait::Block);
    // A job found by its name that has not started may be one whose document never came whole, which never
    // prints: cancelled, its label prints again; one that cannot be cancelled may print.
    QList<qint64> withdrawn;
    QList<qint64> mayPrint;
    QHash<int, bool> cancelled; // by job: a run's single job is cancelled once for all its labels
    for (const qint64 id : std::as_const(foundByName)) {
        const CupsJobRef job = jobOf.value(id);
        if (!state.answered || !Holds(state.waiting, job) || Holds(state.started, job))
            continue;
        if (!cancelled.contains(job.id))
            cancelled.insert(job.id, CancelCupsJobs(run.start.printer, {job.id}, bound).empty());
        (cancelled.value(job.id) ? withdrawn : mayPrint) << id;
    }
    unfinished.asked = (asked.empty() || state.answered) && (!listNeeded || listed.has_value());
    // A job the scheduler no longer knows, neither cancelled nor aborted: it was lost by a scheduler that
    // restarted, or printed and dropped from its history. It is certainly unprinted only when it waited at
    // a paused printer at the run's last answer and the printer is paused still.
    const auto forgotten = [&state](const CupsJobRef& job) {
        return Holds(state.unknown, job) && !Holds(state.neverStarted, job) &&
               !Holds(state.droppedAfterStart, job);
    };
    const auto forgottenUnprinted = [&](const JournalLabelRecord& label, const CupsJobRef& job) {
        return forgotten(job) && label.heldAtPausedPrinter && state.paused;
    };
    // A scheduler that forgot jobs that may have printed may also have forgotten a label's job that was
    // never noted: not finding it by its name then says nothing.
    bool forgotMayHavePrinted = false;
    for (const JournalLabelRecord& label : std::as_const(labels))
        if (const auto it = jobOf.constFind(label.id); it != jobOf.cend() && state.answered)
            forgotMayHavePrinted =
                forgotMayHavePrinted || (forgotten(*it) && !forgottenUnprinted(label, *it));
    for (const JournalLabelRecord& label : std::as_const(labels)) {
        LabelFate fate = LabelFate::MayHavePrinted;
        switch (label.state) {
        case LabelState::Completed:
            fate = LabelFate::Printed;
            break;
        case LabelState::Lost:
        case LabelState::Cancelled:
            fate = LabelFate::NotPrinted;
            break;
        case LabelState::Unknown:
            break;
        case LabelState::Sent:
            // Not found among the queue's jobs of its name: it never reached the scheduler, and never will.
            if (!label.jobId && named && listed && !forgotMayHavePrinted) {
                fate = LabelFate::NotPrinted;
                if (Status noted = journal.setLabelState(label.id, LabelState::Cancelled); !noted)
                    qWarning().noquote() << noted.error();
            }
            break;
        case LabelState::Accepted:
            break;
        }
        if (withdrawn.contains(label.id) || mayPrint.contains(label.id)) {
            fate = withdrawn.contains(label.id) ? LabelFate::NotPrinted : LabelFate::MayHavePrinted;
            if (withdrawn.contains(label.id))
                if (Status noted = journal.setLabelState(label.id, LabelState::Cancelled); !noted)
                    qWarning().noquote() << noted.error();
        } else if (const auto it = jobOf.constFind(label.id); it != jobOf.cend() && state.answered) {
            const CupsJobRef& job = *it;
            LabelState now = LabelState::Unknown;
            if (Holds(state.neverStarted, job) || forgottenUnprinted(label, job)) {
                fate = LabelFate::NotPrinted;
                now = LabelState::Lost;
            } else if (Holds(state.unknown, job)) {
                fate = LabelFate::MayHavePrinted;
            } else {
                fate = LabelFate::Printed;
                now = Holds(state.waiting, job) ? LabelState::Accepted : LabelState::Completed;
            }
            if (now != label.state)
                if (Status noted = journal.setLabelState(label.id, now); !noted)
                    qWarning().noquote() << noted.error();
        }
        unfinished.fates.insert(label.id, fate);
    }
    unfinished.labels = labels;
    return unfinished;
}

} // namespace

QString LabelJobName(const QString& code) {
    return QStringLiteral("Tagmill ") + code.trimmed();
}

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
