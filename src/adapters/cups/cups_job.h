#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <chrono>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QIODevice;

// One print job for a CUPS queue: a document (PDF or raster) and the options it is printed with.
struct CupsJobRequest {
    QString queue; // destination name; an instance part ("queue/instance") is ignored
    QString title; // job name, may be empty
    std::vector<std::pair<QByteArray, QByteArray>> options;
    QByteArray document;
    QByteArray format = "application/pdf"; // the document's MIME type
    // When set, the document is read from here, from its start, instead of `document`: a long job is
    // spooled to a file rather than held in memory. Only the submission reads it while it runs.
    QIODevice* documentFile = nullptr;
};

// A job the scheduler accepted. A scheduler that restarts after losing jobs it had not yet written down
// hands their numbers out again; the uuid tells the job from a later one with the same number.
struct CupsJobRef {
    int id = 0;
    QByteArray uuid; // empty when the scheduler did not tell it
    bool operator==(const CupsJobRef&) const = default;
};

// How a submission ended. Only Accepted means the scheduler holds the whole document.
struct CupsJobResult {
    enum class Outcome { Accepted, Refused, Unreachable, ConnectionLost, TimedOut, Cancelled };
    Outcome outcome = Outcome::Refused;
    // The whole document was sent but the scheduler's answer never came and the job could not be cancelled
    // afterwards: it may still print.
    bool maybePrinted = false;
    // The job the scheduler accepted.
    CupsJobRef job;
    // The accepted job waits at a paused printer: nothing of it has reached the printer yet.
    bool waitsAtPausedPrinter = false;
    // A job created for the document that could not be cancelled after the failure: it may still be
    // held in the queue, or print once the scheduler goes on. 0 when none.
    int jobLeft = 0;
    int ippStatus = 0; // the scheduler's status for the failing request
    QString reason;    // the scheduler's or the system's own words
    // What those words cannot say: the connection closed without an error, the scheduler created no job,
    // or the spooled document could not be read back (`reason` then holds the file's error).
    enum class Cause { Stated, ConnectionClosed, NoJobNumber, DocumentUnreadable };
    Cause cause = Cause::Stated;
    bool accepted() const { return outcome == Outcome::Accepted; }
    // A refusal because the queue does not take jobs now, or because the scheduler has no such queue.
    bool queueNotAccepting() const;
    bool queueNotFound() const;
};

// Sends the job (Create-Job, then Send-Document with the whole document and the scheduler's answer) from a
// worker thread, checking every step; nothing is sent twice. The calling thread waits, asking `cancelled`
// every few tens of milliseconds. The wait ends once `bound` has passed or `cancelled` answers true; a job
// created but not accepted is then cancelled, within a short wait of its own. Returns only after the worker
// ended.
CupsJobResult SubmitCupsJob(const CupsJobRequest& request, std::chrono::milliseconds bound,
                            const std::function<bool()>& cancelled);

// What the scheduler says of a queue and of some of the jobs sent to it.
struct CupsQueueState {
    bool answered = false; // false: the scheduler could not be asked; nothing below is known
    bool accepting = true;
    bool paused = false; // the printer is stopped: its waiting jobs do not start
    // Why the queue does not print, as the scheduler tells it: the printer-state-reasons keywords (without
    // their severity suffix, "none" left out), and the printer's state message or, for a queue the
    // scheduler no longer describes, its answer. Empty when nothing is reported.
    QStringList reasons;
    QString message;
    std::vector<CupsJobRef> waiting; // of the jobs asked about, those still to print
    std::vector<CupsJobRef> started; // of `waiting`, those the printer is printing
    // Of the jobs asked about, those the scheduler lost (its number unknown, or now another job's),
    // cancelled or aborted.
    std::vector<CupsJobRef> unknown;
    // Of `unknown`, those cancelled or aborted before the printer started them: nothing of them printed;
    // and those cancelled or aborted after it started them.
    std::vector<CupsJobRef> neverStarted;
    std::vector<CupsJobRef> droppedAfterStart;
};

// Asks the queue's state and each job's state by its number, waiting as SubmitCupsJob does.
CupsQueueState QueryCupsQueue(const QString& queue, const std::vector<CupsJobRef>& jobs,
                              std::chrono::milliseconds bound, const std::function<bool()>& cancelled);

// A job of the queue as the scheduler lists it.
struct CupsJobListing {
    CupsJobRef job;
    QString name;
    qint64 created = 0; // seconds since the epoch
};

// The calling user's jobs of the queue, done or not, that the scheduler still knows; unset when it could
// not be asked within `bound`.
std::optional<std::vector<CupsJobListing>> ListCupsJobs(const QString& queue,
                                                        std::chrono::milliseconds bound);

// Cancels the jobs by number, each on a fresh connection, within `bound` in all; returns those that may
// still print (the scheduler did not answer). Blocks the calling thread.
std::vector<int> CancelCupsJobs(const QString& queue, const std::vector<int>& jobs,
                                std::chrono::milliseconds bound);
