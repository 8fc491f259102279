#include "printing/F_CustInput2.h"

#include "common/twips.h"
#include "datasource/connection_string.h"
#include "datasource/record_source.h"
#include "printing/F_CustInput.h"
#include "printing/frmprinting.h"
#include "printing/label_renderer.h"
#include "printing/record_grid.h"
#include "ui_F_CustInput2.h"

#include <QCloseEvent>
#include <QPainter>

F_CustInput2::F_CustInput2(WindowRegistry& registry)
    : AppWindow(registry), ui(std::make_unique<Ui::F_CustInput2>()) {
    ui->setupUi(this);
    ui->holders->hide();
    ui->DataGrid1->setFont(QFont(QStringLiteral("ＭＳ Ｐゴシック"), 9));
    ui->Picture1->installEventFilter(this);
    connect(ui->Command3, &QPushButton::clicked, this, &F_CustInput2::Command3_Click);
    connect(ui->閉じる, &QPushButton::clicked, this, &F_CustInput2::閉じる_Click);
}

F_CustInput2::~F_CustInput2() { closeRecords(); }

F_CustInput* F_CustInput2::holder() { return registry().window<F_CustInput>(QStringLiteral("F_CustInput")); }

bool F_CustInput2::Form_Load() {
    PlaceWindowTwips(this, 10, 10);
    ui->Label1->clear();
    auto loadError = [this](const QString& description) {
        const ConnectionErrorBox box = ReportConnectionError(ConnectionCaller::PartialJob, description);
        message(box.text, box.title, box.icon);
        return true;
    };
    Result<PrintWindowSettings> settings = ReadPrintWindowSettings(context().settingsDir);
    if (!settings)
        return loadError(settings.error());
    ui->Textsize1->setText(settings->size1);
    ui->Textsize2->setText(settings->size2);
    ui->Textsize3->setText(settings->size3);
    if (F_CustInput* h = holder())
        h->setPrintAdjustments(settings->size1, settings->size2, settings->size3);
    ui->Textdb->setText(settings->database.db);
    ui->Textuser->setText(settings->database.user);
    ui->Textpass->setText(settings->database.pass);
    ui->TextTT->setText(settings->database.table);
    ui->TextSS->setText(settings->database.kensaku);

    Result<std::unique_ptr<RecordSource>> source = RecordSource::open(settings->database, context().programDir);
    if (!source)
        return loadError(source.error());
    m_source = std::move(source.value());
    Result<std::unique_ptr<RecordGrid>> grid = RecordGrid::open(*m_source);
    if (!grid)
        return loadError(grid.error());
    m_grid = std::move(grid.value());
    ui->DataGrid1->setModel(m_grid->model());
    return true;
}

void F_CustInput2::closeRecords() {
    ui->DataGrid1->setModel(nullptr);
    m_grid.reset();
    m_source.reset();
}

void F_CustInput2::Command3_Click() {
    if (m_running)
        return;
    m_running = true;
    ui->Command3->setEnabled(false);
    ui->閉じる->setEnabled(false);
    run();
    m_running = false;
    ui->Command3->setEnabled(true);
    ui->閉じる->setEnabled(true);
}

// Walks the grid's records from its current row; every record, printed or skipped, uses one count of the
// budget, and the grid follows the run.
void F_CustInput2::run() {
    RowNumber = 1;
    SequenceNumber = 1;
    QPointer<F_CustInput> target = holder();
    if (!target)
        return runError(QStringLiteral("連続印刷画面を開けません。"));
    target->setRemainingCount(QString::number(MaxLabelsPerRun));
    Result<RunPrinter> printer = PrepareRunPrinter(context(), this);
    if (!printer)
        return runError(printer.error());
    ui->Text999->setText(printer->printer);
    if (!printer->confirmed)
        return;
    ui->Label1->setText(PrintRunTexts::Printing);

    if (!m_source)
        return runError(QStringLiteral("データベースとの接続は閉じられています。画面を開き直してください。"));
    const QModelIndex current = ui->DataGrid1->currentIndex();
    if (Status moved = m_source->seek(current.isValid() ? current.row() : 0); !moved)
        return runError(moved.error());
    std::unique_ptr<PrintSurface> surface =
        context().platform.printSurface ? context().platform.printSurface() : nullptr;
    if (!surface)
        return runError(QStringLiteral("プリンターを使用できません。"));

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
        m_barParams = BarcodeParams::label();
        const QString code = fields->value(0);
        Result<BarcodeImage> barcode = MakeLabelBarcode(code, m_barParams);
        if (!barcode)
            return runError(barcode.error());
        target->setBarcode(code, barcode.value());
        if (ui->TextPP1->text().isEmpty() || ui->TextPP2->text().isEmpty()) {
            message(PrintRunTexts::InvalidRows, PrintRunTexts::ErrorTitle, MessageIcon::Warning);
            return;
        }
        Result<bool> inRange = RowInRange(ui->TextPP1->text(), ui->TextPP2->text(), RowNumber);
        if (!inRange)
            return runError(inRange.error());
        if (inRange.value()) {
            target->setSequenceNumber(SequenceNumber);
            ReapplyRunPrinter(context(), printer.value());
            Result<Module1::LabelOutcome> printed = Module1::PrintLabel(registry(), *target, *surface);
            if (!printed)
                return runError(printed.error());
            if (!target)
                return runError(QStringLiteral("連続印刷画面が閉じられました。"));
        }
        ++SequenceNumber;
        ++RowNumber;
        target->setRemainingCount(QString::number(target->remainingCount() - 1));
        if (Status moved = m_source->next(); !moved)
            return runError(moved.error());
    }
}

void F_CustInput2::runError(const QString& description) {
    message(RunErrorText(description), PrintRunTexts::ErrorTitle, MessageIcon::Critical);
}

void F_CustInput2::閉じる_Click() { unload(); }

void F_CustInput2::closeEvent(QCloseEvent* event) {
    if (m_running) {
        Module1::CancelRequested = true;
        if (F_CustInput* h = qobject_cast<F_CustInput*>(registry().existing(QStringLiteral("F_CustInput"))))
            h->setRemainingCount(QStringLiteral("1"));
        event->ignore();
        return;
    }
    AppWindow::closeEvent(event);
}

bool F_CustInput2::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ui->Picture1 && event->type() == QEvent::Paint) {
        bar_disp();
        return true;
    }
    return AppWindow::eventFilter(watched, event);
}

void F_CustInput2::bar_disp() {
    QPainter painter(ui->Picture1);
    painter.fillRect(ui->Picture1->rect(), Qt::white);
    BarcodeDisplay2(JanPrefix + QStringLiteral("123456789012"), m_barParams.BarParam1, m_barParams.BarParam2,
                    m_barParams.BarParam3, m_barParams.BarParam4, m_barParams.BarParam5, painter,
                    ui->Picture1->rect());
}
