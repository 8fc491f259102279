#pragma once

#include "common/result.h"
#include "journal/journal_records.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

// The run journal: an SQLite file in the user's state folder that records every run and every label as
// it happens, so that a run cut short by a crash, a kill or a power loss can be told apart from one still
// going, resumed from its first row not printed, listed, and any label drawn again from its stored values.
//
// Several Tagmill processes share one file, each recording its own runs (WAL, a busy timeout). A process
// holds a lock file per open run (`runs/<journal>-<id>.lock` beside the journal) until the run ends or the
// Journal goes, so another process tells a live run from one whose process is gone. A Journal is used from
// the thread that opened it. Every failure is one Japanese line naming the journal's file.

// $XDG_STATE_HOME/tagmill/journal.sqlite, or ~/.local/state/tagmill/journal.sqlite when XDG_STATE_HOME is
// unset or not absolute.
QString JournalPath();

// How a commit reaches the disk: Full forces every commit to the disk before it returns; Normal leaves
// it to the next checkpoint and may lose the last commits on a power loss (for the benchmark).
enum class JournalSync { Full, Normal };

// What pruning removed.
struct PruneResult {
    qint64 runs = 0;
    qint64 labels = 0;
};

// How much the journal keeps.
struct JournalSize {
    qint64 runs = 0;
    qint64 labels = 0;
    int keepDays = 0;
};

struct OpenedJournal;

class Journal {
public:
    static constexpr int DefaultKeepDays = 90;
    static constexpr int MaxKeepDays = 36500;
    // Beyond this many labels the oldest runs go, whatever their age.
    static constexpr qint64 DefaultMaxLabels = 1'000'000;

    // Opens (or creates) the journal at `path`, its folder made 0700 and the file 0600, and prunes it.
    // A file that is no journal, damaged or of a schema this program cannot read is moved aside as
    // `<name>.damaged-YYYYMMDD-HHMMSS` (never deleted) and a new one started; the notice says where.
    static Result<OpenedJournal> open(const QString& path, JournalSync sync = JournalSync::Full);
    // Opens the journal at `path` only to read it, as it is: nothing is created, checked through, pruned
    // or written. For a journal this user may read but not write.
    static Result<Journal> openForReading(const QString& path);

    Journal(Journal&&) noexcept;
    Journal& operator=(Journal&&) noexcept;
    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;
    // Releases the locks of the runs this object still holds open: they become unfinished.
    ~Journal();

    QString path() const;

    // Records a new run, held open by this process until endRun; returns its id.
    Result<qint64> beginRun(const RunStart& start);
    // Records a label of an open run as sent, committed to the disk before it returns; returns its id.
    Result<qint64> addLabel(qint64 runId, const JournalLabel& label);
    // The scheduler took the label as job `jobId` (`uuid` its job-uuid, empty when unknown); `held`: the
    // job waits at a paused printer.
    Status labelAccepted(qint64 labelId, int jobId, const QString& uuid, bool held = false);
    // Whether the labels' jobs wait at a paused printer, as the scheduler answered last; one commit.
    Status setLabelsHeld(const QList<qint64>& held, const QList<qint64>& released);
    // Runs `changes` (label changes that begin no transaction of their own: labelAccepted, setLabelState)
    // as one transaction: after a crash either all of them are written down or none.
    Status together(const std::function<Status()>& changes);
    // A later state; a label never goes back to Sent.
    Status setLabelState(qint64 labelId, LabelState state);
    // Ends a run and releases it.
    Status endRun(qint64 runId, const RunEnd& end);
    // The scheduler's watch over the run's jobs, made before its first job: after a crash it tells which
    // of them printed though the scheduler kept no record of them, and whether it lost any.
    Status setRunJobWatch(qint64 runId, qint64 watch);
    // Marks a run that never ended as one the user declined to resume.
    Status closeRun(qint64 runId);
    // Takes over a run whose process is gone, to go on recording its labels here.
    Status adoptRun(qint64 runId);

    // Runs newest first, at most `limit` of them (all without one), with their labels' counts.
    Result<QList<JournalRun>> runs(std::optional<qint64> limit = std::nullopt);
    Result<std::optional<JournalRun>> run(qint64 runId);
    // A run's labels in their order.
    Result<QList<JournalLabelRecord>> labels(qint64 runId);
    // Every label of this code, newest first, with its run.
    Result<QList<JournalLabelHit>> labelsByCode(const QString& code);
    // The jobs (number and uuid, empty when not told) noted for labels of this code in runs other than
    // `exceptRun`.
    Result<QList<std::pair<int, QString>>> jobsOfCode(const QString& code, qint64 exceptRun);
    // Runs without an end, not closed, whose process is gone (oldest first). A run another live process
    // (or this one) is printing is not among them.
    Result<QList<JournalRun>> unfinishedRuns();

    // Days a run is kept; changing it prunes at once.
    Result<int> keepDays();
    Result<PruneResult> setKeepDays(int days);
    // Removes the runs started more than keepDays before `now` and, beyond `maxLabels` labels, the oldest
    // runs that ended or were closed; never a run younger than that which has not ended. Gives the space
    // back to the file system.
    Result<PruneResult> prune(const QDateTime& now, qint64 maxLabels = DefaultMaxLabels);
    Result<JournalSize> size();

private:
    struct Private;
    explicit Journal(std::unique_ptr<Private> d);
    // One open; a damage found after the file opened is noted and, when `again`, the open is tried once more
    // (and moves the file aside).
    static Result<OpenedJournal> open(const QString& path, JournalSync sync, bool again);
    std::unique_ptr<Private> d;
};

struct OpenedJournal {
    Journal journal;
    // One line for the user when the old file was moved aside; empty otherwise.
    QString notice;
};
