/*
 * Drives a print run in three ways: run walks the record source row by row, printOne prints one
 * record already read as row 1, and printLabels reprints stored labels. All three end in
 * printContent, which writes the label to the recorder, draws it through drawLabel and counts it
 * against the budget. Every stop is returned as a PrintRunEnd built by ended, which copies in the
 * printed count, what is left of the budget and the records passed over. The cancel flag is
 * shared: cancel() sets it, cancelled() latches the observer's request into it, and
 * PrintRunProgress lets the renderer poll it while a label is drawn.
 */
#include "printing/print_run.h"

#include "datasource/record_source.h"
#include "printing/label_barcode.h"

#include <QScopeGuard>
#include <algorithm>
#include <limits>
#include <utility>

// m_records stays null with the other constructor; run checks for that before reading anything.
PrintRun::PrintRun(RecordSource& records, PrintSurface& surface, PrintRunSetup setup)
    : m_records(&records), m_surface(surface), m_setup(std::move(setup)) {}

PrintRun::PrintRun(PrintSurface& surface, PrintRunSetup setup)
    : m_surface(surface), m_setup(std::move(setup)) {}

// Once set, m_cancelled stays set and the observer is no longer asked, so a request seen once
// stops every later check too.
bool PrintRun::cancelled(const PrintRunObserver& observer) {
    if (!m_cancelled && observer.cancelRequested())
        m_cancelled = true;
    return m_cancelled;
}

// Lets the run's cancel reach the label being drawn, and the observer see its progress.
class PrintRunProgress : public Module1::LabelProgress {
public:
    PrintRunProgress(PrintRun& run, PrintRunObserver& observer) : m_run(run), m_observer(observer) {}
    void setProgressText(const QString& text) override { m_observer.labelProgress(text); }
    // Goes through the run's own check, so a cancel seen while a label is drawn also stops the
    // labels after it.
    bool cancelled() const override { return m_run.cancelled(m_observer); }

private:
    PrintRun& m_run;
    PrintRunObserver& m_observer;
};

// The wait handler is installed for this label only; the scope guard clears it on every return, so
// the handler, which holds the observer by reference, never outlives this call.
Result<Module1::LabelOutcome> PrintRun::drawLabel(const Module1::LabelContent& content,
                                                  PrintRunObserver& observer) {
    observer.labelStarting(content.record);
    m_surface.setPrinterWaitHandler(
        [this, &observer](bool waiting, const QString& condition, const std::vector<int>& held) {
            // Each answer the printer gives while the label waits says which labels have not reached it.
            if (m_setup.recorder)
                m_setup.recorder->labelsHeld(held);
            observer.printerWaiting(waiting, condition);
        });
    const auto forgetWait = qScopeGuard([this] { m_surface.setPrinterWaitHandler({}); });
    PrintRunProgress progress(*this, observer);
    Result<Module1::LabelOutcome> outcome = Module1::RenderLabel(m_surface, content, progress);
    observer.labelEnded(outcome);
    return outcome;
}

// budgetLeft is the setup's budget as decremented by each printed label, and passedOver holds
// every record passed over so far, so each end reports the whole run up to that point.
PrintRunEnd PrintRun::ended(PrintRunEnd::Reason reason, qint64 row, const QString& message) const {
    PrintRunEnd end;
    end.reason = reason;
    end.message = message;
    end.row = row;
    end.printed = m_printed;
    end.budgetLeft = m_setup.labelBudget;
    end.passedOver = m_passedOver;
    return end;
}

// Field 0 is the code. A code that cannot become a barcode passes the record over and the run goes
// on (nullopt), while fields that cannot form a LabelRecord end the run with RecordRefused.
std::optional<PrintRunEnd> PrintRun::printRecord(qint64 row, const QStringList& fields,
                                                 PrintRunObserver& observer) {
    const QString code = fields.value(0);
    // An empty code prints the label without a barcode; a code that cannot be one gets no label.
    BarcodeImage barcode;
    if (!code.isEmpty()) {
        Result<BarcodeImage> made = MakeLabelBarcode(code, BarcodeParams::label());
        if (!made) {
            m_passedOver.append({row, code, made.error()});
            observer.recordPassedOver(m_passedOver.last());
            return std::nullopt;
        }
        barcode = made.value();
    }
    // The barcode is made before the record is checked, so a bad code passes the record over even
    // when its other fields would have been refused.
    Result<LabelRecord> record = LabelRecordFromFields(fields);
    if (!record)
        return ended(PrintRunEnd::RecordRefused, row, record.error());
    if (!barcode.isEmpty())
        observer.barcodeMade(code, barcode);
    return printContent(row, {std::move(record.value()), barcode, m_setup.adjustments, m_setup.titles},
                        observer);
}

std::optional<PrintRunEnd> PrintRun::printContent(qint64 row, const Module1::LabelContent& content,
                                                  PrintRunObserver& observer) {
    // These hooks run even when the cancel check just below then drops the label.
    observer.sequenceNumber(row);
    observer.beforeLabel();
    // A cancel from the hooks above drops this label before anything of it is drawn.
    if (cancelled(observer))
        return ended(PrintRunEnd::Cancelled, row);
    RunRecorder* recorder = m_setup.recorder;
    // std::exchange sets m_jobsWatched on the first label that has a recorder, so the watch is
    // started and written down once per run; the flag stays set even when writing it fails.
    if (recorder && !std::exchange(m_jobsWatched, true))
        if (Status written = recorder->jobsWatched(m_surface.watchJobs()); !written)
            return ended(PrintRunEnd::JournalFailed, row, written.error());
    // The label is written down before it is drawn; if that fails, nothing of it reaches the
    // surface.
    if (recorder)
        if (Status written = recorder->labelSending(row, content); !written)
            return ended(PrintRunEnd::JournalFailed, row, written.error());
    const Result<Module1::LabelOutcome> drawn = drawLabel(content, observer);
    // A printer failure and a cancel reported by the renderer both withdraw the entry with
    // labelNotSent; the cancel also sets m_cancelled, so any later call on this run stops at once.
    if (!drawn || drawn.value() == Module1::LabelOutcome::Cancelled) {
        if (recorder)
            recorder->labelNotSent();
        if (!drawn)
            return ended(PrintRunEnd::PrinterFailed, row, drawn.error());
        m_cancelled = true;
        return ended(PrintRunEnd::Cancelled, row);
    }
    ++m_printed;
    // The budget falls only after a label is drawn: with a budget of 3, three labels leave 0 and
    // the next budget check ends the run with BudgetUsed.
    if (m_setup.labelBudget)
        --*m_setup.labelBudget;
    observer.labelPrinted(m_printed, m_setup.labelBudget);
    // The label is printed whatever happens next; a journal that cannot say so stops the run after it.
    if (recorder)
        if (Status written = recorder->labelSent(m_surface.lastJob()); !written)
            return ended(PrintRunEnd::JournalFailed, row + 1, written.error());
    // Held labels are reported after every printed label, as well as on each printer wait.
    if (recorder)
        recorder->labelsHeld(m_surface.heldLabels());
    return std::nullopt;
}

PrintRunEnd PrintRun::printOne(const QStringList& fields, PrintRunObserver& observer) {
    // Row 1 stands for the record; a printed label or a passed-over code both end at row 2, the
    // row after it.
    if (std::optional<PrintRunEnd> end = printRecord(1, fields, observer))
        return *end;
    return ended(PrintRunEnd::RecordsExhausted, 2);
}

PrintRunEnd PrintRun::printLabels(const QList<StoredLabel>& labels, PrintRunObserver& observer) {
    for (const StoredLabel& label : labels) {
        if (cancelled(observer))
            return ended(PrintRunEnd::Cancelled, label.row);
        if (m_setup.labelBudget && *m_setup.labelBudget <= 0)
            return ended(PrintRunEnd::BudgetUsed, label.row);
        // Content is made only when the label's turn comes, after the cancel and budget checks.
        const Result<Module1::LabelContent> content = label.content();
        if (!content)
            return ended(PrintRunEnd::RecordRefused, label.row, content.error());
        // Setting the row here also replaces the row + 1 that printContent gives when the journal
        // fails after a label was printed.
        if (std::optional<PrintRunEnd> end = printContent(label.row, content.value(), observer)) {
            // The rows of stored labels need not follow each other: the one after is not where to go on.
            end->row = label.row;
            return *end;
        }
    }
    // An empty list ends at row 0.
    return ended(PrintRunEnd::RecordsExhausted, labels.isEmpty() ? 0 : labels.last().row);
}

PrintRunEnd PrintRun::run(PrintRunObserver& observer) {
    const RowRange rows = m_setup.rows;
    // A start below 1 is raised to 1. The seek target row - 1 must fit in an int; otherwise, as
    // with a run without records, the run ends at once.
    qint64 row = std::max<qint64>(1, rows.from);
    if (!m_records || row - 1 > std::numeric_limits<int>::max())
        return ended(PrintRunEnd::RecordsExhausted, row);
    RecordSource& records = *m_records;
    // Rows before the range are stepped over without drawing them.
    if (row > 1 || records.row() != 0) {
        if (Status moved = records.seek(int(row - 1)); !moved)
            return ended(PrintRunEnd::ReadFailed, row, moved.error());
    }
    // Cancel, end of records, range and budget are checked before each row is read, so the end's
    // row is always the first row not printed.
    for (;; ++row) {
        if (cancelled(observer))
            return ended(PrintRunEnd::Cancelled, row);
        if (records.atEnd())
            return ended(PrintRunEnd::RecordsExhausted, row);
        if (rows.to && row > *rows.to)
            return ended(PrintRunEnd::RangePassed, row);
        if (m_setup.labelBudget && *m_setup.labelBudget <= 0)
            return ended(PrintRunEnd::BudgetUsed, row);
        Result<QStringList> fields = records.fields(4);
        if (!fields)
            return ended(PrintRunEnd::RecordRefused, row, fields.error());
        observer.recordRead(row, fields.value());
        // Without a rowCheck every row is printed; a Skip falls through to the next row without
        // printing or using budget.
        const RowCheck check = m_setup.rowCheck ? m_setup.rowCheck(row, fields->value(0)) : RowCheck{};
        if (check.kind == RowCheck::Refuse)
            return ended(PrintRunEnd::RecordRefused, row, check.reason);
        if (check.kind == RowCheck::Print)
            if (std::optional<PrintRunEnd> end = printRecord(row, fields.value(), observer))
                return *end;
        // The current row is done, so a failure to move on reports the next row as where to
        // resume.
        if (Status moved = records.next(); !moved)
            return ended(PrintRunEnd::ReadFailed, row + 1, moved.error());
    }
}
