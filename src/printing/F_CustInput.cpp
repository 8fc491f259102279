/*
 * A print window that prints labels from a record source, one per record, up to a per-run cap.
 * run() starts the printer through beginRun(), opens the records, and for each one fills the text
 * boxes, builds the barcode, reapplies the run's printer and prints through Module1::PrintLabel.
 * labelInputs() reads back those boxes and the barcode for the renderer. The remaining count lives
 * in Label_PP's text and is read back from there at each step.
 */
#include "printing/F_CustInput.h"

#include "common/twips.h"
#include "datasource/record_source.h"
#include "printing/frmprinting.h"
#include "printing/label_renderer.h"
#include "ui_F_CustInput.h"

F_CustInput::F_CustInput(WindowRegistry& registry)
    : PrintWindow(registry, ConnectionCaller::ContinuousJob), ui(std::make_unique<Ui::F_CustInput>()) {
    ui->setupUi(this);
    // Hands the grid, the holders, the picture and the two buttons to the shared print window
    // setup.
    setUpPrintWindow(ui->DataGrid1, ui->holders, ui->Picture1, ui->Command3, ui->閉じる);
}

F_CustInput::~F_CustInput() = default;

bool F_CustInput::Form_Load() {
    PlaceWindowTwips(this, 10, 10);
    ui->Label1->clear();
    // The cap is set only when the window loads, and run() decrements it.
    m_maxLabelsPerRun = MaxLabelsPerRun;
    loadRecords();
    return true;
}

// One run: settle the printer, open a fresh record set and print from its first record. See the
// window's comment for the three ways a run ends; every error ends it with one message.
void F_CustInput::run() {
    // Shows what is left of the cap, which carries over between runs of the same window.
    setRemainingCount(QString::number(m_maxLabelsPerRun));
    std::optional<RunStart> start = beginRun();
    if (!start)
        return;
    ui->Label_YOSHI->setText(start->printer.yoshi);

    // The database settings are read again; the print adjustments stay as the window read them.
    Result<DatabaseSettings> database = ReadDatabaseSettings(context().settingsDir);
    if (!database)
        return runError(database.error());
    showDatabaseSettings(database.value());
    ui->Label1->setText(PrintRunTexts::Spooling);

    Result<std::unique_ptr<RecordSource>> opened = RecordSource::open(database.value(), context().programDir);
    if (!opened)
        return runError(opened.error());
    std::unique_ptr<RecordSource> records = std::move(opened.value());

    // The loop ends in one of three ways: the records run out (a message, then the window
    // unloads), the shown count reaches zero (silently), or an error (one message through
    // runError).
    for (;;) {
        if (records->atEnd()) {
            ui->Label1->setText(PrintRunTexts::Finished);
            message(PrintRunTexts::EndMessage, PrintRunTexts::EndTitle, MessageIcon::Information);
            unload();
            return;
        }
        // Label_PP text that is not a number reads as 0 and also stops the run.
        if (remainingCount() == 0)
            return;
        Result<QStringList> fields = records->fields(4);
        if (!fields)
            return runError(fields.error());
        // The code is checked as the record holds it, before the holder's box could cut it.
        const QString code = fields->value(0);
        // Parameters are reset for each label.
        m_barParams = BarcodeParams::label();
        Result<BarcodeImage> barcode = MakeLabelBarcode(code, m_barParams);
        if (!barcode)
            return runError(barcode.error());
        setRecordFields(fields.value());
        setBarcode(code, barcode.value());
        // The cap is decremented before printing. With a cap of 3, labels print at 2, 1 and 0, and
        // the fourth record reaches -1 and stops unprinted.
        if (--m_maxLabelsPerRun < 0)
            return;
        ReapplyRunPrinter(context(), start->printer);
        Result<Module1::LabelOutcome> printed = Module1::PrintLabel(registry(), *this, *start->surface);
        if (!printed)
            return runError(printed.error());
        // The count drops only after a successful print, and the record advances only after that.
        setRemainingCount(QString::number(remainingCount() - 1));
        if (Status moved = records->next(); !moved)
            return runError(moved.error());
    }
}

LabelInputs F_CustInput::labelInputs() const {
    LabelInputs in;
    in.code = ui->Text1->text();
    in.field1 = ui->Text2->text();
    in.field2 = ui->Text3->text();
    in.priceSource = ui->Text4->text();
    in.codeCopy = ui->Text8->text();
    in.size1 = ui->Textsize1->text();
    in.size2 = ui->Textsize2->text();
    in.size3 = ui->Textsize3->text();
    in.barcode = m_picture2;
    // The base font is taken from Text1, the code box.
    in.baseFontFamily = ui->Text1->font().family();
    in.baseFontSize = ui->Text1->font().pointSizeF();
    return in;
}

void F_CustInput::setRemainingCount(const QString& count) {
    ui->Label_PP->setText(count);
}

int F_CustInput::remainingCount() const {
    return ui->Label_PP->text().trimmed().toInt();
}

void F_CustInput::setRecordFields(const QStringList& fields) {
    QLineEdit* boxes[] = {ui->Text1, ui->Text2, ui->Text3, ui->Text4};
    // A missing field leaves its box empty.
    for (int i = 0; i < 4; ++i)
        boxes[i]->setText(fields.value(i));
}

void F_CustInput::setBarcode(const QString& code, BarcodeImage image) {
    // Text5 shows the code with its prefix. Text8 keeps the bare code, which labelInputs() passes
    // on as codeCopy.
    ui->Text5->setText(JanPrefix + code);
    ui->Text8->setText(code);
    m_picture2 = std::move(image);
}

void F_CustInput::setSequenceNumber(int number) {
    ui->Label_RENBAN->setText(QString::number(number));
}

void F_CustInput::setPrintAdjustments(const QString& size1, const QString& size2, const QString& size3) {
    ui->Textsize1->setText(size1);
    ui->Textsize2->setText(size2);
    ui->Textsize3->setText(size3);
}
