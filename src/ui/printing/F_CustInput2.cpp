#include "ui/printing/F_CustInput2.h"

#include "datasource/record_source.h"
#include "printing/journal_recorder.h"
#include "printing/label_renderer.h"
#include "printing/record_grid.h"
#include "ui/printing/F_CustInput.h"
#include "ui/printing/print_run_texts.h"
#include "ui/registry/window_geometry.h"
#include "ui_F_CustInput2.h"

#include <QScopeGuard>
#include <algorithm>
#include <limits>

F_CustInput2::F_CustInput2(WindowRegistry& registry)
    : PrintWindow(registry, ConnectionCaller::PartialJob), ui(std::make_unique<Ui::F_CustInput2>()) {
    ui->setupUi(this);
    setUpPrintWindow(ui->DataGrid1, ui->holders, ui->Picture1, ui->Command3, ui->閉じる);
}

F_CustInput2::~F_CustInput2() = default;

F_CustInput* F_CustInput2::holder() {
    return registry().load<F_CustInput>();
}

bool F_CustInput2::Form_Load() {
    PlaceWindowTwips(this, 10, 10);
    ui->Label1->clear();
    // The holder prints with the adjustments this window read.
    if (loadRecords())
        if (F_CustInput* h = holder())
            h->setPrintAdjustments(m_settings);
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
    // Going on with an unfinished run: over the database and statement it printed from, on its printer,
    // which is current again once the run is over.
    const std::optional<ResumePlan> goingOn = m_resume;
    if (goingOn && m_source)
        if (Status same = CheckResumeStatement(
                *goingOn, StatementDigest(m_settings.database.db, m_source->statement()));
            !same)
            return message(same.error(), PrintRunTexts::ErrorTitle, MessageIcon::Warning);
    PrinterSystem* printers = goingOn ? context().platform.printers.get() : nullptr;
    const PrinterSelection before = printers ? printers->selection() : PrinterSelection{};
    const auto restorePrinter =
        qScopeGuard([this, printers, &before] { restorePrinterAfter(printers, before); });
    std::optional<RunStart> start = beginRun(goingOn ? &*goingOn : nullptr);
    if (!start)
        return;

    if (!m_source)
        return runError(QStringLiteral("データベースとの接続は閉じられています。画面を開き直してください。"));
    std::optional<PrintRunSetup> setup = runSetup(MaxLabelsPerRun);
    if (!setup)
        return;
    // The typed rows count from the grid's current record, and one run reaches no further than its
    // 300th record from there.
    // Typed rows may be any whole number; clamped, they cannot overflow once the grid's row is added.
    const qint64 base = std::max(0, currentRecordRow());
    const qint64 to = range->to.value_or(MaxLabelsPerRun);
    const qint64 last = std::clamp<qint64>(to, 0, MaxLabelsPerRun);
    setup->rows = {base + std::clamp<qint64>(range->from, 1, MaxLabelsPerRun + 1), base + last};
    // Going on with an earlier run: within its rows and what is left of its budget, drawn as its labels
    // were, the rows it printed stepped over, each checked by its code.
    if (goingOn)
        ApplyResumePlan(*goingOn, *setup);
    if (!labelFits(*start->surface, *setup))
        return;
    // The run reads the window's statement on a connection of its own thread.
    const PrintRunEnd end =
        printRecords(m_settings.database, *start, *setup, target, base, goingOn ? &*goingOn : nullptr);
    // Once the run went on here, it is over; a journal that refused to take it, or records that could not
    // be read, keep it for another try.
    const bool notStarted = end.reason == PrintRunEnd::JournalFailed || end.reason == PrintRunEnd::ReadFailed;
    if (!notStarted || end.printed > 0)
        m_resume.reset();
    showRunEnd(end,
               end.reason == PrintRunEnd::BudgetUsed || (end.reason == PrintRunEnd::RangePassed && last < to),
               base);
}

void F_CustInput2::showRunEnd(const PrintRunEnd& end, bool reachedLimit, qint64 base) {
    if (end.failed()) {
        runFailed(end);
    } else if (end.complete() && !reachedLimit) {
        ui->Label1->setText(PrintRunTexts::Finished);
        reportRunEnd(end, true, base);
        unload();
    } else {
        ui->Label1->setText(reachedLimit ? PrintRunTexts::BudgetUsed : PrintRunTexts::Cancelled);
        reportRunEnd(end, false, base);
        closeRecords();
    }
}

void F_CustInput2::restorePrinterAfter(PrinterSystem* printers, const PrinterSelection& before) {
    if (!printers || before.queue.isEmpty() || printers->currentPrinter() == before.queue)
        return;
    if (!printers->select(before))
        message(
            QStringLiteral("プリンターを「%1」に戻せませんでした。プリンターの設定で選びなおしてください。")
                .arg(before.queue),
            PrintRunTexts::ErrorTitle, MessageIcon::Warning);
}

void F_CustInput2::goOnWith(const ResumePlan& plan) {
    const qint64 first = std::max<qint64>(1, plan.rows.from);
    const qint64 last = plan.rows.to ? *plan.rows.to : first + MaxLabelsPerRun - 1;
    // The typed rows count from the grid's current record (row 1): the first row not printed.
    const int gridRow = int(std::min<qint64>(first - 1, std::numeric_limits<int>::max()));
    if (first > 1 && m_grid && m_grid->ensureRow(gridRow)) {
        ui->DataGrid1->setCurrentIndex(m_grid->model()->index(gridRow, 0));
        ui->TextPP1->setText(QStringLiteral("1"));
        ui->TextPP2->setText(QString::number(std::clamp<qint64>(last - first + 1, 1, MaxLabelsPerRun)));
    } else {
        ui->DataGrid1->setCurrentIndex({});
        ui->TextPP1->setText(QString::number(first));
        ui->TextPP2->setText(QString::number(std::clamp<qint64>(last, first, MaxLabelsPerRun)));
    }
    m_resume = plan;
}

void F_CustInput2::followRecord(qint64 row) {
    const int gridRow = int(row) - 1;
    if (m_grid && m_grid->ensureRow(gridRow))
        ui->DataGrid1->selectRow(gridRow);
}
