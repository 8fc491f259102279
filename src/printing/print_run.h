#pragma once

#include "common/result.h"
#include "layout/layout_selection.h"
#include "layout/print_adjustments.h"
#include "printing/barcode.h"
#include "printing/label_record.h"
#include "printing/label_renderer.h"
#include "printing/print_surface.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <optional>

class PrintSurface;
class RecordSource;

// Rows of the record set to print, counted from 1, both ends included; no end prints to the last record.
struct RowRange {
    qint64 from = 1;
    std::optional<qint64> to;
    bool contains(qint64 row) const { return from <= row && (!to || row <= *to); }
};

// What a run writes down of its labels as it prints them (the run journal). Nothing is sent that was not
// written down first, and a label counts as printed only once what the printer did with it is written.
class RunRecorder {
public:
    virtual ~RunRecorder() = default;
    // Before the label of the record at `row` is drawn and sent; a failure stops the run before it.
    virtual Status labelSending(qint64 row, const Module1::LabelContent& content) = 0;
    // The printer took the label, as `job` when the output names one; a failure stops the run after it.
    virtual Status labelSent(const std::optional<PrintSurface::SentJob>& job) = 0;
    // Before the first label: the scheduler's watch over the run's jobs, when the output made one.
    virtual Status jobsWatched(std::optional<qint64> /*watch*/) { return {}; }
    // The label written down last was not sent: dropped by a cancel, or refused by the printer.
    virtual void labelNotSent() = 0;
    // The printer answered: of the labels sent (numbered from 1), these wait at a paused printer without
    // having started. A failure to write it down is told by the next labelSending or labelSent.
    virtual void labelsHeld(const std::vector<int>& /*numbers*/) {}
};

// Whether a row of a run that goes on from an earlier one is printed: a row the earlier run printed is
// stepped over; one whose code is not the one that run found there ends the run, saying why.
struct RowCheck {
    enum Kind { Print, Skip, Refuse };
    Kind kind = Print;
    QString reason = {};
};

// What a run needs besides its records and its printer.
struct PrintRunSetup {
    PrintAdjustments adjustments;
    LabelTitles titles;
    // Labels the run may print; a record passed over uses none. Unset: no limit.
    std::optional<int> labelBudget;
    // The run starts at `rows.from` (records before it are not read) and ends after `rows.to`.
    RowRange rows;
    // Writes the labels down as they are sent; none: nothing is written.
    RunRecorder* recorder = nullptr;
    // Asked for every row read, with its code; none: every row is printed.
    std::function<RowCheck(qint64 row, const QString& code)> rowCheck = {};
};

// A record that got no label because its code cannot be a barcode; the run went on after it.
struct PassedOverRecord {
    qint64 row = 0; // from 1 in the record set
    QString code;
    QString reason;
};

// A label formed before, printed again as it was: the row it was printed for, and its content, made only
// when its turn comes (making it can fail, which ends the run there).
struct StoredLabel {
    qint64 row = 0;
    std::function<Result<Module1::LabelContent>()> content;
};

// How a run ended, and why.
struct PrintRunEnd {
    enum Reason {
        RecordsExhausted, // every record was walked
        BudgetUsed,       // records were left when the label budget was used up
        RangePassed,      // the last row of the range was walked
        Cancelled,        // by cancel() or the observer; the label being drawn was dropped
        RecordRefused,    // a record could not be printed (a NULL field, a price that is not a number)
        ReadFailed,       // the database could not be read further
        PrinterFailed,    // the printer did not take a label
        JournalFailed,    // what was printed could not be written down
    };
    Reason reason = RecordsExhausted;
    // Why a record was refused, or the database's or the printer's text.
    QString message;
    int printed = 0;
    // The row (from 1) the run stopped on: not printed, so a new run resumes there.
    qint64 row = 0;
    // What the run left of its label budget.
    std::optional<int> budgetLeft;
    QList<PassedOverRecord> passedOver;

    // The run stopped on something the user must fix.
    bool failed() const {
        return reason == RecordRefused || reason == ReadFailed || reason == PrinterFailed ||
               reason == JournalFailed;
    }
    // Everything the run was asked to print was walked.
    bool complete() const { return reason == RecordsExhausted || reason == RangePassed; }
};

// What the people watching a run see of it; every hook may do nothing.
class PrintRunObserver {
public:
    virtual ~PrintRunObserver() = default;
    // The record at `row` (from 1) was read; `fields` are its code, two texts and price.
    virtual void recordRead(qint64 /*row*/, const QStringList& /*fields*/) {}
    // The record's code cannot be a barcode: it gets no label and the run goes on.
    virtual void recordPassedOver(const PassedOverRecord& /*record*/) {}
    // The record's barcode was made; its label is drawn next.
    virtual void barcodeMade(const QString& /*code*/, const BarcodeImage& /*image*/) {}
    // The row (from 1) of the label about to be drawn.
    virtual void sequenceNumber(qint64 /*row*/) {}
    // Before each label: the printer chosen at the start applies again.
    virtual void beforeLabel() {}
    // The label of `record` is drawn next (a print job is named after it, a progress view opens).
    virtual void labelStarting(const LabelRecord& /*record*/) {}
    // Between passes of the label's body: the progress text.
    virtual void labelProgress(const QString& /*text*/) {}
    // While the label waits for the printer to take earlier ones (`waiting` true, with what the printer
    // reports in the user's words, possibly empty), and once more when the wait is over.
    virtual void printerWaiting(bool /*waiting*/, const QString& /*condition*/) {}
    // The label was sent, dropped by a cancel, or not printed (the outcome fails, saying why).
    virtual void labelEnded(const Result<Module1::LabelOutcome>& /*outcome*/) {}
    // A label was sent; `budgetLeft` is what is left of the label budget (unset: no limit).
    virtual void labelPrinted(int /*printed*/, std::optional<int> /*budgetLeft*/) {}
    // Asked before each record, before each label and while it is drawn: true cancels the run.
    virtual bool cancelRequested() const { return false; }
};

// One print run over a record set: for each record its fields, the barcode of its code, the printer made
// current again, the label drawn on the surface and sent as one document. The continuous and partial print
// windows, the batch command, the label preview and the benchmark all print through it; they only watch.
class PrintRun {
public:
    PrintRun(RecordSource& records, PrintSurface& surface, PrintRunSetup setup);
    // A run without records: it prints labels already formed (printLabels), or one record (printOne).
    PrintRun(PrintSurface& surface, PrintRunSetup setup);

    // Walks the records; a run without records has none to walk.
    PrintRunEnd run(PrintRunObserver& observer);
    // The label of one record whose fields are already read, as the run would print it at row 1; no
    // record is read. The label preview draws the same record again this way.
    PrintRunEnd printOne(const QStringList& fields, PrintRunObserver& observer);
    // Labels formed before (a reprint), in order, each with the adjustments and titles it was formed with:
    // the setup's are not used, nor its rows; its budget is. The end's row is that of the label the run
    // stopped on, or of the last label when all were printed.
    PrintRunEnd printLabels(const QList<StoredLabel>& labels, PrintRunObserver& observer);

    // Drops the label being drawn, or the next one when none is (nothing of it is sent), and ends the
    // run. Safe to call from the observer's hooks and from another thread.
    void cancel() { m_cancelled = true; }

    // Labels drawn and sent so far.
    int printed() const { return m_printed; }

private:
    friend class PrintRunProgress;
    // Whether the run is cancelled, by cancel() or by the observer.
    bool cancelled(const PrintRunObserver& observer);
    // One record at `row`: an end when the run stops there.
    std::optional<PrintRunEnd> printRecord(qint64 row, const QStringList& fields, PrintRunObserver& observer);
    // The label of the record at `row`, formed: written down, drawn and sent. An end when the run stops.
    std::optional<PrintRunEnd> printContent(qint64 row, const Module1::LabelContent& content,
                                            PrintRunObserver& observer);
    PrintRunEnd ended(PrintRunEnd::Reason reason, qint64 row, const QString& message = {}) const;
    // Draws the label and sends it, the observer watching.
    Result<Module1::LabelOutcome> drawLabel(const Module1::LabelContent& content, PrintRunObserver& observer);

    RecordSource* m_records = nullptr;
    PrintSurface& m_surface;
    PrintRunSetup m_setup;
    int m_printed = 0;
    std::atomic<bool> m_cancelled = false;
    bool m_jobsWatched = false;
    QList<PassedOverRecord> m_passedOver;
};
