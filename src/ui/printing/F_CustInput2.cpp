#include "ui/printing/F_CustInput2.h"

#include "datasource/record_source.h"
#include "printing/label_renderer.h"
#include "printing/record_grid.h"
#include "ui/printing/F_CustInput.h"
#include "ui/registry/window_geometry.h"
#include "ui_F_CustInput2.h"

F_CustInput2::F_CustInput2(WindowRegistry& registry)
    : PrintWindow(registry, ConnectionCaller::PartialJob), ui(std::make_unique<Ui::F_CustInput2>()) {
    ui->setupUi(this);
    setUpPrintWindow(ui->DataGrid1, ui->holders, ui->Picture1, ui->Command3, ui->閉じる);
}

F_CustInput2::~F_CustInput2() = default;

F_CustInput* F_CustInput2::holder() {
    return registry().window<F_CustInput>();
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
    QPointer<F_CustInput> target = holder();
    if (!target)
        return runError(QStringLiteral("連続印刷画面を開けません。"));
    target->showRemainingCount(MaxLabelsPerRun);
    if (ui->TextPP1->text().isEmpty() || ui->TextPP2->text().isEmpty()) {
        message(PrintRunTexts::InvalidRows, PrintRunTexts::ErrorTitle, MessageIcon::Warning);
        return;
    }
    Result<RowRange> range = ParseRowRange(ui->TextPP1->text(), ui->TextPP2->text());
    if (!range)
        return runError(range.error());
    std::optional<RunStart> start = beginRun();
    if (!start)
        return;

    if (!m_source)
        return runError(QStringLiteral("データベースとの接続は閉じられています。画面を開き直してください。"));
    m_firstGridRow = std::max(0, currentRecordRow());
    if (Status moved = m_source->seek(m_firstGridRow); !moved)
        return runError(moved.error());

    PrintRunSetup setup = runSetup(MaxLabelsPerRun);
    setup.range = range.value();
    const PrintRunEnd end = printRecords(*m_source, *start, setup, target);
    m_source->release();
    if (end.kind == PrintRunEnd::Finished) {
        ui->Label1->setText(PrintRunTexts::Finished);
        message(PrintRunTexts::EndMessage, PrintRunTexts::EndTitle, MessageIcon::Information);
        unload();
    } else if (end.kind == PrintRunEnd::Stopped) {
        closeRecords();
    } else {
        runError(end.message);
    }
}

void F_CustInput2::followRecord(qint64 row) {
    const int gridRow = m_firstGridRow + int(row) - 1;
    if (m_grid && m_grid->ensureRow(gridRow))
        ui->DataGrid1->selectRow(gridRow);
}
