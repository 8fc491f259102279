#pragma once

#include <QString>
#include <QStringList>
#include <chrono>

// The printer's failures and conditions in the user's words. The printer adapters report what happened as
// values (an outcome, the scheduler's or the system's own words, the printer's reason keywords); the
// wording is here, so that every message of the product reads the same.

// A print job that could not be made or ended, with nothing more to tell.
QString PrinterUnusableText();
// The run's single job could not be written to its temporary file `file`, for the system's `reason`.
QString SpoolWriteFailureText(const QString& file, const QString& reason);
// No temporary file for the run's single job could be made in `folder`, for the system's `reason`.
QString SpoolCreateFailureText(const QString& folder, const QString& reason);
// A single job of a run that was never finished, dropped unsent.
QString UnsentJobText();

// Why the print scheduler did not accept a label's job.
struct PrintJobFailure {
    enum class Kind { Refused, NotAccepting, NoSuchQueue, Unreachable, ConnectionLost, TimedOut, Cancelled };
    Kind kind = Kind::Refused;
    // What the scheduler's or the system's own words cannot say: the connection closed without an error,
    // the scheduler created no job, or the job's temporary file could not be read back (`reason` then
    // holds the file's error).
    enum class Cause { Stated, ConnectionClosed, NoJobNumber, SpoolUnreadable };
    Cause cause = Cause::Stated;
    QString reason; // the scheduler's or the system's own words, may be empty
    // The whole document was sent but no answer came: the label may still print.
    bool maybePrinted = false;
};
// The message for a label's job on `printer` that failed; `bound` is how long its answer was waited for.
QString PrintJobFailureText(const PrintJobFailure& failure, const QString& printer,
                            std::chrono::milliseconds bound);

// A printer-state-reasons keyword (without its severity suffix) in the user's words; an unknown keyword as
// it is.
QString PrinterReasonText(const QString& keyword);
// Why a queue does not print: stopped, the printer's reason keywords and its own message; empty when it
// reports nothing.
QString PrinterConditionText(bool stopped, const QStringList& reasons, const QString& message);

// Choosing a printer and its paper.
QString QueueUnreadableText(const QString& queue);

QString UnknownQueueText(const QString& queue);
// A class whose two members have different papers or resolutions: one layout cannot fit both.
QString ClassMembersDifferText(const QString& queueClass, const QString& first, const QString& other);
QString UnknownPaperText(const QString& paper);
QString OrientationRefusedText();
