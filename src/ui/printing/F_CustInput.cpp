#include "ui/printing/F_CustInput.h"

#include "ui/registry/window_geometry.h"
#include "ui_F_CustInput.h"

#include <utility>

F_CustInput::F_CustInput(WindowRegistry& registry)
    : PrintWindow(registry, ConnectionCaller::ContinuousJob), ui(std::make_unique<Ui::F_CustInput>()) {
    ui->setupUi(this);
    setUpPrintWindow(ui->DataGrid1, ui->holders, ui->Picture1, ui->Command3, ui->閉じる);
}

F_CustInput::~F_CustInput() = default;

bool F_CustInput::Form_Load() {
    PlaceWindowTwips(this, 10, 10);
    ui->Label1->clear();
    m_maxLabelsPerRun = MaxLabelsPerRun;
    // The records wait until the window is shown: as the partial window's hidden holder it only shows
    // the record being printed.
    m_recordsOnShow = loadSettings();
    return true;
}

void F_CustInput::showEvent(QShowEvent* event) {
    PrintWindow::showEvent(event);
    // Its run opens records of its own: the grid's are the only ones the window keeps.
    if (std::exchange(m_recordsOnShow, false))
        openRecords(false);
}

// One run: settle the printer, open a fresh record set and print from its first record. See the
// window's comment for the three ways a run ends; every error ends it with one message.
void F_CustInput::run() {
    showRemainingCount(m_maxLabelsPerRun);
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

    std::optional<PrintRunSetup> setup = runSetup(m_maxLabelsPerRun);
    if (!setup)
        return;
    if (!labelFits(*start->surface, *setup))
        return;
    // The run opens the records on its own thread; a database it cannot reach fails it there.
    const PrintRunEnd end = printRecords(database.value(), *start, *setup, this);
    m_maxLabelsPerRun = short(end.budgetLeft.value_or(0));
    if (end.failed())
        return runFailed(end);
    if (end.complete()) {
        ui->Label1->setText(PrintRunTexts::Finished);
        reportRunEnd(end, true);
        unload();
        return;
    }
    // Stopped by the budget or a cancel: no message, the status line says which.
    ui->Label1->setText(end.reason == PrintRunEnd::BudgetUsed ? PrintRunTexts::BudgetUsed
                                                              : PrintRunTexts::Cancelled);
    reportRunEnd(end, false);
}

void F_CustInput::showHolder() {
    QLineEdit* boxes[] = {ui->Text1, ui->Text2, ui->Text3, ui->Text4};
    for (int i = 0; i < 4; ++i)
        boxes[i]->setText(m_holder.fields.value(i));
    // "JAN-" and the code, as handed to the barcode engine.
    ui->Text5->setText(m_holder.code.isEmpty() ? QString() : JanPrefix + m_holder.code);
    ui->Text8->setText(m_holder.code);
    ui->Label_RENBAN->setText(m_holder.sequence > 0 ? QString::number(m_holder.sequence) : QString());
    ui->Label_PP->setText(m_holder.remaining ? QString::number(*m_holder.remaining) : QString());
}

void F_CustInput::showRecordFields(const QStringList& fields) {
    m_holder.fields = fields;
    showHolder();
}

void F_CustInput::showBarcode(const QString& code, const BarcodeImage&) {
    m_holder.code = code;
    showHolder();
}

void F_CustInput::showSequenceNumber(qint64 number) {
    m_holder.sequence = number;
    showHolder();
}

void F_CustInput::showRemainingCount(int count) {
    m_holder.remaining = count;
    showHolder();
}

void F_CustInput::setPrintAdjustments(const PrintWindowSettings& from) {
    m_settings.size1 = from.size1;
    m_settings.size2 = from.size2;
    m_settings.size3 = from.size3;
    m_settings.adjustments = from.adjustments;
    showSettings(m_settings);
}
