/*
 * Prints a range of grid records as labels through the continuous print window, which holds each
 * record's fields, barcode and sequence number while Module1::PrintLabel prints them. Form_Load
 * loads the records and gives the holder this window's print adjustments. run then seeks to the
 * grid's current row and loops until the source ends, the holder's remaining count reaches zero,
 * or an error stops it. Only the rows that RowInRange accepts for TextPP1 and TextPP2 are printed.
 */
#include "printing/F_CustInput2.h"

#include "common/twips.h"
#include "datasource/record_source.h"
#include "printing/F_CustInput.h"
#include "printing/frmprinting.h"
#include "printing/label_renderer.h"
#include "printing/record_grid.h"
#include "ui_F_CustInput2.h"

F_CustInput2::F_CustInput2(WindowRegistry& registry)
    : PrintWindow(registry, ConnectionCaller::PartialJob), ui(std::make_unique<Ui::F_CustInput2>()) {
    ui->setupUi(this);
    setUpPrintWindow(ui->DataGrid1, ui->holders, ui->Picture1, ui->Command3, ui->閉じる);
}

F_CustInput2::~F_CustInput2() = default;

F_CustInput* F_CustInput2::holder() {
    return registry().window<F_CustInput>(QStringLiteral("F_CustInput"));
}

bool F_CustInput2::Form_Load() {
    PlaceWindowTwips(this, 10, 10);
    ui->Label1->clear();
    // The holder prints with the adjustments this window read.
    if (loadRecords())
        if (F_CustInput* h = holder())
            h->setPrintAdjustments(m_settings.size1, m_settings.size2, m_settings.size3);
    return true;
}

// Walks the grid's records from its current row; every record, printed or skipped, uses one count of the
// budget, and the grid follows the run.
void F_CustInput2::run() {
    // Both counters restart at 1 for each run and advance on every row walked, skipped rows
    // included, so a printed label's number is its position from the start row.
    RowNumber = 1;
    SequenceNumber = 1;
    // A QPointer turns null once the holder window is destroyed, so each use in the loop is
    // guarded instead of left dangling.
    QPointer<F_CustInput> target = holder();
    if (!target)
        return runError(QStringLiteral("連続印刷画面を開けません。"));
    // The holder's remaining count holds the budget: the loop decrements it and stops at zero, so
    // cancelRun only has to change that value.
    target->setRemainingCount(QString::number(MaxLabelsPerRun));
    std::optional<RunStart> start = beginRun();
    if (!start)
        return;

    if (!m_source)
        return runError(QStringLiteral("データベースとの接続は閉じられています。画面を開き直してください。"));
    const QModelIndex current = ui->DataGrid1->currentIndex();
    // With no valid current row the walk starts at row 0.
    if (Status moved = m_source->seek(current.isValid() ? current.row() : 0); !moved)
        return runError(moved.error());

    for (;;) {
        if (!target)
            return runError(QStringLiteral("連続印刷画面が閉じられました。"));
        if (m_source->atEnd()) {
            ui->Label1->setText(PrintRunTexts::Finished);
            message(PrintRunTexts::EndMessage, PrintRunTexts::EndTitle, MessageIcon::Information);
            unload();
            return;
        }
        if (target->remainingCount() == 0) {
            closeRecords();
            return;
        }
        if (m_grid && m_grid->ensureRow(m_source->row()))
            ui->DataGrid1->selectRow(m_source->row());
        Result<QStringList> fields = m_source->fields(4);
        if (!fields)
            return runError(fields.error());
        target->setRecordFields(fields.value());
        // This check runs for each record after the holder already has its fields; an empty
        // from-row or to-row stops the run with only a warning.
        if (ui->TextPP1->text().isEmpty() || ui->TextPP2->text().isEmpty()) {
            message(PrintRunTexts::InvalidRows, PrintRunTexts::ErrorTitle, MessageIcon::Warning);
            return;
        }
        Result<bool> inRange = RowInRange(ui->TextPP1->text(), ui->TextPP2->text(), RowNumber);
        if (!inRange)
            return runError(inRange.error());
        if (inRange.value()) {
            // Only a row that is printed needs its barcode: a bad code in a skipped row is no concern.
            m_barParams = BarcodeParams::label();
            // Field 0 of the four fields read is the code the barcode encodes.
            const QString code = fields->value(0);
            Result<BarcodeImage> barcode = MakeLabelBarcode(code, m_barParams);
            if (!barcode)
                return runError(barcode.error());
            target->setBarcode(code, barcode.value());
            target->setSequenceNumber(SequenceNumber);
            ReapplyRunPrinter(context(), start->printer);
            Result<Module1::LabelOutcome> printed = Module1::PrintLabel(registry(), *target, *start->surface);
            if (!printed)
                return runError(printed.error());
            if (!target)
                return runError(QStringLiteral("連続印刷画面が閉じられました。"));
        }
        ++SequenceNumber;
        ++RowNumber;
        // Example: a cancel sets the count to 1, this record takes it to 0, and the next pass
        // closes the records.
        target->setRemainingCount(QString::number(target->remainingCount() - 1));
        if (Status moved = m_source->next(); !moved)
            return runError(moved.error());
    }
}

void F_CustInput2::cancelRun() {
    if (auto* h = qobject_cast<F_CustInput*>(registry().existing(QStringLiteral("F_CustInput"))))
        h->setRemainingCount(QStringLiteral("1"));
}
