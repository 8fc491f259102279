#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

// The journal's own records: plain values the print run, the windows and the command line convert to
// and from, so that the journal depends on none of them.

// Where a run was started.
enum class RunOrigin { Continuous, Partial, Preview, Command, Reprint };

// A label's fate: written before it is submitted (Sent), taken by the scheduler (Accepted), then printed
// (Completed), lost, cancelled, or Unknown when its fate could not be asked.
enum class LabelState { Sent, Accepted, Completed, Lost, Cancelled, Unknown };

// The names stored in the journal and shown to scripts: "continuous", "sent", ...
QString RunOriginName(RunOrigin origin);
std::optional<RunOrigin> RunOriginFromName(const QString& name);
QString LabelStateName(LabelState state);
std::optional<LabelState> LabelStateFromName(const QString& name);

// What the caller knows when a run starts; the journal adds the time, user, host and process.
struct RunStart {
    QString settingsDir;
    QString statementDigest;
    QString printer;
    QString paper;
    int dpi = 0;
    qint64 from = 1;
    std::optional<qint64> to;
    std::optional<qint64> budget;
    RunOrigin origin = RunOrigin::Command;
    std::optional<qint64> reprintOf;
    // Each label of the run is a job of its own named LabelJobName(code), so that a label whose job was
    // never noted can be found among the queue's jobs after a crash.
    bool jobsNamed = false;
    // The labels are pages of one job, named after the first of them when jobsNamed.
    bool oneJob = false;
    bool operator==(const RunStart&) const = default;
};

// How a run ended. Unknown: a word this release does not know (a later release's, kept in
// RunEnd::unknownHow), or no word at all.
enum class RunEndHow { Finished, Cancelled, Failed, Budget, Unknown };

// The names stored in the journal and shown to scripts: "finished", "cancelled", "failed", "budget";
// none for Unknown.
QString RunEndHowName(RunEndHow how);
std::optional<RunEndHow> RunEndHowFromName(const QString& name);

struct RunEnd {
    RunEndHow how = RunEndHow::Unknown;
    qint64 labelsPrinted = 0;
    QString message;
    // The stored word when `how` is Unknown, written back and shown as it is, so a later release's run
    // is never misnamed.
    QString unknownHow = {};
    // The stored word.
    QString howName() const { return how == RunEndHow::Unknown ? unknownHow : RunEndHowName(how); }
    bool operator==(const RunEnd&) const = default;
};

// One label as it was drawn, enough to draw it again without the database.
struct JournalLabel {
    qint64 number = 0; // in the run, from 1
    qint64 row = 0;    // in the statement's result, from 1
    QString code;
    QString text1;
    QString text2;
    std::optional<double> price;
    QString title1;
    QString title2;
    double offsetXmm = 0;
    double offsetYmm = 0;
    double fontStepPt = 0;
    bool operator==(const JournalLabel&) const = default;
};

// How many labels of a run are in each state.
struct LabelCounts {
    qint64 sent = 0;
    qint64 accepted = 0;
    qint64 completed = 0;
    qint64 lost = 0;
    qint64 cancelled = 0;
    qint64 unknown = 0;
    qint64 total() const { return sent + accepted + completed + lost + cancelled + unknown; }
    bool operator==(const LabelCounts&) const = default;
};

// A run as the journal holds it. Times are UTC.
struct JournalRun {
    qint64 id = 0;
    QDateTime started;
    QString user;
    QString host;
    qint64 pid = 0;
    RunStart start;
    // Unset until the run ended; a run without an end either is still going or was cut short.
    std::optional<QDateTime> ended;
    std::optional<RunEnd> end;
    // The user declined to resume this run, which never ended.
    bool closed = false;
    // The scheduler's watch over its jobs; unset when none was made.
    std::optional<qint64> jobWatch;
    LabelCounts counts;
};

// A label as the journal holds it, with its job and the time of each change (UTC).
struct JournalLabelRecord {
    qint64 id = 0;
    qint64 runId = 0;
    JournalLabel label;
    LabelState state = LabelState::Sent;
    std::optional<int> jobId;
    std::optional<QString> jobUuid;
    QDateTime sentAt;
    std::optional<QDateTime> acceptedAt;
    // When it became completed, lost, cancelled or unknown.
    std::optional<QDateTime> settledAt;
    // At the printer's last answer the run had, its job waited at a paused printer: nothing of it had
    // reached the printer.
    bool heldAtPausedPrinter = false;
};

// A label found by its code, with the run it belongs to.
struct JournalLabelHit {
    JournalRun run;
    JournalLabelRecord label;
};
