#pragma once

#include "journal/journal_records.h"
#include "printing/run_resume.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// What decides, after a crash, the fate of each label of a run the journal holds without its end: what the
// journal has of the labels, and what the printer's scheduler says of their jobs now. The rule asks
// nothing and writes nothing: the caller asks the scheduler what the rule needs, step by step, and writes
// the changes the verdict names.

// The name a run gives each label's print job, by which a label written down but not yet known as taken is
// found among the queue's jobs.
QString LabelJobName(const QString& code);

// A print job as the journal notes it and the scheduler tells it.
struct RunJob {
    int id = 0;
    QString uuid; // empty when the scheduler did not tell it
    bool operator==(const RunJob&) const = default;
};

// A job of the queue as the scheduler lists it.
struct ListedJob {
    RunJob job;
    QString name;
    qint64 created = 0; // seconds since the epoch
};

// A job the run's watch saw end: printed to its end, or cancelled or aborted.
struct EndedJob {
    int id = 0;
    QString name;
    bool completed = false;
};

// What the run's watch over its jobs told since the run began.
struct WatchedJobs {
    // It saw everything: the scheduler neither restarted nor dropped events. Only then does a job it did
    // not see prove that the job never was.
    bool whole = false;
    // The scheduler restarted meanwhile: it prints again the jobs it restored that it had begun or
    // finished without writing it down.
    bool restarted = false;
    QList<EndedJob> ended; // the jobs that ended, before any sign of a loss
};

// The scheduler's answers, gathered in the order the rule asks for them.
struct SchedulerSnapshot {
    // The queue's jobs, when CrashRule::jobsListNeeded(); unset when not asked or not answered.
    std::optional<QList<ListedJob>> listed;
    // For each of CrashRule::codesToLookUp(), the jobs the journal notes for labels of that code in other
    // runs: a reprint or a run soon after prints the same codes under the same job names.
    QHash<QString, QList<RunJob>> othersJobs;
    // The run's watch, when it made one and the scheduler answered.
    std::optional<WatchedJobs> watch;

    // About CrashRule::jobsToAsk(): whether the scheduler answered, and what it said.
    bool answered = false;
    bool paused = false;             // the printer is paused: its waiting jobs do not start
    QList<RunJob> waiting;           // still to print
    QList<RunJob> started;           // of those, the ones the printer has begun
    QList<RunJob> unknown;           // no longer known, cancelled or aborted
    QList<RunJob> neverStarted;      // of those, cancelled or aborted before they began
    QList<RunJob> droppedAfterStart; // of those, cancelled or aborted after they began

    // Of CrashRule::jobsToWithdraw(), by job number: cancelled (true), or not.
    QHash<int, bool> withdrawn;
};

// What the journal is to note of a label: the job it was found to have (noted as accepted), then its
// state, when either changed.
struct LabelChange {
    qint64 label = 0;
    std::optional<RunJob> job;
    std::optional<LabelState> state;
    bool operator==(const LabelChange&) const = default;
};

struct CrashVerdict {
    UnfinishedRun unfinished;
    QList<LabelChange> changes;
};

class CrashRule {
public:
    CrashRule(JournalRun run, QList<JournalLabelRecord> labels);

    // Whether the queue's jobs must be listed: a label was written down as sent without its job.
    bool jobsListNeeded() const { return m_listNeeded; }
    // The codes whose jobs in other runs the snapshot must hold.
    QStringList codesToLookUp() const;
    // Whether the run's watch tells anything the journal does not have.
    bool watchNeeded() const;
    // With the list, the other runs' jobs and the watch in hand: finds the jobs of the labels written down
    // as sent without one.
    void findSentJobs(const SchedulerSnapshot& snapshot);
    // The jobs to ask the scheduler about.
    QList<RunJob> jobsToAsk() const;
    // With the answers in hand: the jobs found only by their name that have not started. Their document
    // may never have come whole, so they are withdrawn and their labels printed again.
    QList<int> jobsToWithdraw(const SchedulerSnapshot& snapshot) const;
    // Each label's fate, and what the journal is to note.
    CrashVerdict judge(const SchedulerSnapshot& snapshot) const;

private:
    // How a label's job was found, when the journal had none noted.
    enum class Found { ByOtherPages, ByName, EndedPrinted, EndedOtherwise };
    struct FoundJob {
        RunJob job;
        Found how = Found::ByName;
    };
    std::optional<FoundJob> lookUp(const JournalLabelRecord& label, const SchedulerSnapshot& snapshot) const;
    LabelFate fateOf(const JournalLabelRecord& label, const SchedulerSnapshot& snapshot,
                     bool forgotMayHavePrinted, LabelChange& change) const;

    JournalRun m_run;
    QList<JournalLabelRecord> m_labels;
    QList<int> m_known; // the job numbers the run's labels hold
    // The single job of a one-job run that some of its pages have noted.
    std::optional<RunJob> m_oneJobNoted;
    bool m_listNeeded = false;
    // At the run's last answer the printer was paused: its last job taken waited there.
    bool m_lastHeld = false;
    QHash<qint64, FoundJob> m_found; // by label id
};

// The whole rule at once, for a snapshot that holds every answer.
CrashVerdict JudgeCrash(const JournalRun& run, const QList<JournalLabelRecord>& labels,
                        const SchedulerSnapshot& snapshot);
