#pragma once

#include "journal/journal_records.h"
#include "platform/printer_system.h"
#include "printing/print_run.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// What became of a journaled label, as the printer's scheduler tells it now.
enum class LabelFate {
    Printed,        // its job completed, or still waits to print
    NotPrinted,     // its job was lost or cancelled before it started, or never reached the scheduler
    MayHavePrinted, // its job is gone after it may have started, or the scheduler could not tell
};

// A run whose end was never written down (its process is gone), with its labels and their fates.
struct UnfinishedRun {
    JournalRun run;
    QList<JournalLabelRecord> labels;
    // By label id; a label without one may have printed.
    QHash<qint64, LabelFate> fates;
    // Whether the scheduler answered.
    bool asked = false;
    // Labels printed that a scheduler that restarted since may have printed a second time, by id.
    QList<qint64> possiblyTwice;
};

// How an unfinished run goes on: from `rows.from` to its own end, stepping over the rows it printed and
// printing again the ones whose labels were not printed, each only while its code is the one found then.
struct ResumePlan {
    qint64 runId = 0;
    // The run's printer, and what named its database and statement: it goes on only over the same.
    QString printer;
    QString statementDigest;
    RowRange rows;
    std::optional<qint64> budget;
    // Codes by row: printed (or perhaps printed) and stepped over; not printed and printed again.
    QHash<qint64, QString> printedRows;
    QHash<qint64, QString> unprintedRows;
    // Rows whose labels may have printed: stepped over, and named to the user.
    QList<qint64> doubtfulRows;
    // The row of the last label the scheduler took, if any.
    std::optional<qint64> lastAcceptedRow;
    qint64 printed = 0;
    // The next label's number in the run.
    qint64 nextNumber = 1;
    // What the run's labels were drawn with, so that the rest come out where the first did; unset when
    // none was written down.
    std::optional<PrintAdjustments> adjustments;
};

ResumePlan PlanResume(const UnfinishedRun& unfinished);
// The refusal of a run that would go on over another database or statement than the one it printed from
// (`statementDigest` as StatementDigest makes it).
Status CheckResumeStatement(const ResumePlan& plan, const QString& statementDigest);
// Makes the run's own printer current, for the run to go on where it printed; refused when the system has
// no such printer.
Status SelectResumePrinter(PrinterSystem& printers, const ResumePlan& plan);
// Sets a run up to go on with `plan`: its rows kept within the plan's, its budget within what the run has
// left, the adjustments the run's labels were drawn with in place of the settings', and every row checked
// against what the journal holds.
void ApplyResumePlan(const ResumePlan& plan, PrintRunSetup& setup);
// The rows of a run that goes on, checked against what the journal holds.
std::function<RowCheck(qint64 row, const QString& code)> ResumeRowCheck(const ResumePlan& plan);
// How an unfinished reprint goes on: by reprinting the rest of its rows from the journal's values (a
// resume hint for UnfinishedRunTexts).
QString ReprintResumeHint(const UnfinishedRun& unfinished, const ResumePlan& plan);
// What the next start says of an unfinished run, in the user's words (`resumeHint` says how to go on).
QStringList UnfinishedRunTexts(const UnfinishedRun& unfinished, const ResumePlan& plan,
                               const QString& resumeHint);
