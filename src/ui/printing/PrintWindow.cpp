#include "ui/printing/PrintWindow.h"

#include "datasource/record_source.h"
#include "printing/label_fit.h"
#include "printing/label_renderer.h"
#include "printing/record_grid.h"
#include "settings/records.h"
#include "ui/printing/LabelPreview.h"
#include "ui/printing/progress_window_observer.h"
#include "ui/printing/window_run_journal.h"
#include "ui/printing/window_thread.h"
#include "ui/registry/window_geometry.h"
#include "ui/registry/window_interfaces.h"
#include "ui/registry/window_names.h"

#include <QCloseEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTableView>

PrintWindow::PrintWindow(WindowRegistry& registry, ConnectionCaller caller)
    : AppWindow(registry), m_caller(caller) {}

PrintWindow::~PrintWindow() {
    closeRecords();
}

bool PrintWindow::loadRecords() {
    if (!loadSettings())
        return false;
    openRecords();
    return true;
}

bool PrintWindow::loadSettings() {
    Result<PrintWindowSettings> settings = ReadPrintWindowSettings(context().settingsDir);
    if (!settings) {
        loadError(settings.error());
        return false;
    }
    m_settings = settings.value();
    showSettings(m_settings);
    return true;
}

void PrintWindow::openRecords(bool ownSource) {
    Result<std::unique_ptr<RecordSource>> source =
        RecordSource::open(m_settings.database, context().programDir);
    if (!source)
        return loadError(source.error());
    // Without a record set of the window's own, the grid reads on the one just opened.
    Result<std::unique_ptr<RecordGrid>> model =
        ownSource ? RecordGrid::open(*source.value()) : RecordGrid::open(std::move(source.value()));
    if (!model)
        return loadError(model.error());
    if (ownSource) {
        m_source = std::move(source.value());
        m_source->release();
    }
    m_grid = std::move(model.value());
    m_gridView->setModel(m_grid->model());
    m_gridView->resizeColumnsToContents();
}

void PrintWindow::loadError(const QString& description) {
    message(ReportConnectionError(m_caller, description));
}

int PrintWindow::currentRecordRow() const {
    const QModelIndex current = m_gridView ? m_gridView->currentIndex() : QModelIndex();
    return current.isValid() ? current.row() : -1;
}

void PrintWindow::closeRecords() {
    // The model goes before the connections it reads from.
    if (m_gridView)
        m_gridView->setModel(nullptr);
    m_grid.reset();
    m_source.reset();
}

void PrintWindow::setUpPrintWindow(QTableView* grid, QWidget* holders, QWidget* picture1, QPushButton* start,
                                   QPushButton* close) {
    resize(TwipsToPixels(10500, this), TwipsToPixels(7500, this));
    holders->hide();
    m_gridView = grid;
    // One line per record, as a list of goods reads best.
    m_gridView->setFont(QFont(QStringLiteral("ＭＳ Ｐゴシック"), 9));
    m_gridView->setWordWrap(false);
    m_gridView->verticalHeader()->setDefaultSectionSize(m_gridView->fontMetrics().height() + 6);
    m_picture1 = picture1;
    m_start = start;
    m_close = close;
    m_picture1->installEventFilter(this);
    connect(m_start, &QPushButton::clicked, this, &PrintWindow::Command3_Click);
    connect(m_close, &QPushButton::clicked, this, &PrintWindow::CloseButton_Click);
    // A double-clicked record is shown as its label will print.
    connect(m_gridView, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
        if (index.isValid())
            LabelPreview::showRecordAt(registry(), index.row());
    });
}

void PrintWindow::Command3_Click() {
    if (m_running)
        return;
    m_running = true;
    m_start->setEnabled(false);
    m_close->setEnabled(false);
    run();
    // The run may have unloaded the window; it is deleted later, so its buttons are still there.
    m_running = false;
    m_start->setEnabled(true);
    m_close->setEnabled(true);
}

void PrintWindow::setHolders(std::initializer_list<std::pair<const char*, QString>> values) {
    for (const auto& [name, value] : values)
        if (auto* box = findChild<QLineEdit*>(QString::fromLatin1(name)))
            box->setText(value);
}

void PrintWindow::showSettings(const PrintWindowSettings& s) {
    setHolders({{"Textsize1", s.size1}, {"Textsize2", s.size2}, {"Textsize3", s.size3}});
    showDatabaseSettings(s.database);
}

void PrintWindow::showDatabaseSettings(const DatabaseSettings& d) {
    setHolders({{"Textdb", d.db},
                {"Textuser", d.user},
                {"Textpass", d.pass},
                {"TextTT", d.table},
                {"TextSS", d.kensaku}});
}

namespace {
// The printer part of a run that goes on with an unfinished one: PRINTER as the settings hold it, but no
// dialog, since the run prints on its own printer.
Result<RunPrinter> ResumeRunPrinter(const AppContext& context) {
    Result<OutputSettings> output = QueryOutputSettings(context.settingsDir);
    if (!output)
        return Result<RunPrinter>::failure(output.error());
    return RunPrinter{output->printer, output->yoshi, true, {}};
}
} // namespace

std::optional<PrintWindow::RunStart> PrintWindow::beginRun(const ResumePlan* goingOn) {
    Result<RunPrinter> printer = goingOn ? ResumeRunPrinter(context()) : PrepareRunPrinter(context());
    if (!printer) {
        runError(printer.error());
        return std::nullopt;
    }
    if (goingOn) {
        const Status selected = context().platform.printers
                                    ? SelectResumePrinter(*context().platform.printers, *goingOn)
                                    : Status::failure(QStringLiteral("プリンターを使用できません。"));
        if (!selected) {
            message(selected.error(), PrintRunTexts::ErrorTitle, MessageIcon::Warning);
            return std::nullopt;
        }
    }
    for (const UserMessage& m : printer->messages)
        message(m);
    setHolders({{"Text999", printer->printer}});
    if (!printer->confirmed)
        return std::nullopt;
    if (auto* status = findChild<QLabel*>(QStringLiteral("Label1")))
        status->setText(PrintRunTexts::Printing);
    std::unique_ptr<PrintSurface> surface =
        context().platform.printSurface ? context().platform.printSurface() : nullptr;
    if (!surface) {
        runError(QStringLiteral("プリンターを使用できません。"));
        return std::nullopt;
    }
    return RunStart{printer.value(), std::move(surface), goingOn != nullptr};
}

std::optional<PrintRunSetup> PrintWindow::runSetup(int budget) {
    const Result<PrintAdjustments>& adjustments = m_settings.adjustments;
    if (!adjustments) {
        runError(adjustments.error());
        return std::nullopt;
    }
    PrintRunSetup setup;
    setup.adjustments = adjustments.value();
    setup.labelBudget = budget;
    // A label carries what the layout window's title boxes hold, saved or not.
    if (const auto* layout = WindowInterface<TitleEditor>(registry().find(WindowName::Form3))) {
        setup.titles = {layout->title1(), layout->title2()};
        return setup;
    }
    Result<LabelTitles> titles = ReadRunTitles(context().settingsDir);
    if (!titles) {
        runError(titles.error());
        return std::nullopt;
    }
    setup.titles = titles.value();
    return setup;
}

bool PrintWindow::labelFits(const PrintSurface& surface, const PrintRunSetup& setup) {
    const Status fits = CheckLabelFits(PaperGeometry::of(surface), setup.adjustments, setup.titles);
    if (!fits)
        message(fits.error(), PrintRunTexts::ErrorTitle, MessageIcon::Warning);
    return fits.ok();
}

void PrintWindow::reportRunEnd(const PrintRunEnd& end, bool finished, qint64 rowOffset) {
    if (finished)
        message(PrintRunTexts::EndMessage, PrintRunTexts::EndTitle, MessageIcon::Information);
    if (!end.passedOver.isEmpty())
        message(PassedOverText(end.passedOver, rowOffset), PrintRunTexts::EndTitle, MessageIcon::Warning);
    reportSendDoubts();
}

void PrintWindow::reportSendDoubts() {
    if (m_sendDoubts.any())
        message(SendDoubtsText(m_sendDoubts), PrintRunTexts::PrinterErrorTitle, MessageIcon::Warning);
    m_sendDoubts = {};
}

namespace {
// The windows' side of a run: the holder shows each record, the grid follows, the printer chosen at the
// start applies again before each label (unless `printer` is none), each label's job is named after its
// code where the platform can, and the progress window shows each label being drawn; its cancel leaves
// the label being drawn as the last one, which the holder shows.
class WindowRunObserver : public ProgressWindowObserver {
public:
    WindowRunObserver(PrintWindow& window, PrintWindow* holder, std::atomic<bool>& cancel,
                      PrintSurface& surface, const RunPrinter* printer, std::optional<qint64> sequenceBase,
                      std::function<void(qint64)> follow)
        : ProgressWindowObserver(window.registry(), surface,
                                 [&cancel, holder = QPointer<PrintWindow>(holder)] {
                                     cancel = true;
                                     if (holder)
                                         holder->showRemainingCount(1);
                                 }),
          m_window(window), m_holder(holder), m_printer(printer), m_sequenceBase(sequenceBase),
          m_follow(std::move(follow)) {}

    void recordRead(qint64 row, const QStringList& fields) override {
        m_follow(row);
        if (m_holder)
            m_holder->showRecordFields(fields);
    }
    void barcodeMade(const QString& code, const BarcodeImage& image) override {
        if (m_holder)
            m_holder->showBarcode(code, image);
    }
    void sequenceNumber(qint64 row) override {
        if (m_holder && m_sequenceBase)
            m_holder->showSequenceNumber(row - *m_sequenceBase);
    }
    void beforeLabel() override {
        if (m_printer)
            ReapplyRunPrinter(m_window.context(), *m_printer);
    }
    void labelStarting(const LabelRecord& record) override {
        if (const auto& name = m_window.context().platform.nameLabelJob)
            name(record.code);
        ProgressWindowObserver::labelStarting(record);
    }
    void labelPrinted(int /*printed*/, std::optional<int> budgetLeft) override {
        if (m_holder && budgetLeft)
            m_holder->showRemainingCount(*budgetLeft);
    }

private:
    PrintWindow& m_window;
    QPointer<PrintWindow> m_holder;
    const RunPrinter* m_printer;
    std::optional<qint64> m_sequenceBase;
    std::function<void(qint64)> m_follow;
};

// What a window's run on its own thread hands back: how it ended, what the printer left in doubt, and
// whether the journal took its end.
struct WindowRunOutcome {
    PrintRunEnd end;
    PrintSurface::SendDoubts doubts;
    Status recorded;
};

// A run that never started: `reason`, nothing printed.
PrintRunEnd Refused(PrintRunEnd::Reason reason, const QString& message, const PrintRunSetup& setup) {
    PrintRunEnd refused;
    refused.reason = reason;
    refused.message = message;
    refused.row = setup.rows.from;
    refused.budgetLeft = setup.labelBudget;
    return refused;
}

// The run on its own thread. Its records and its journal are opened there: a database connection serves
// only the thread that opened it. Nothing prints that is not written down: a run the journal cannot
// record does not start.
WindowRunOutcome RunOffThread(const AppContext& context, RunOrigin origin, const DatabaseSettings& database,
                              PrintSurface& surface, const PrintRunSetup& runSetup, const ResumePlan* goingOn,
                              PrintRunObserver& observer, const std::function<void(const QString&)>& notice) {
    WindowRunOutcome outcome;
    Result<std::unique_ptr<RecordSource>> records = RecordSource::open(database, context.programDir);
    if (!records) {
        outcome.end = Refused(PrintRunEnd::ReadFailed, records.error(), runSetup);
        return outcome;
    }
    Result<std::unique_ptr<JournaledRun>> journal =
        StartWindowRun(context, origin, database.db, *records.value(), surface, runSetup, goingOn, notice);
    if (!journal) {
        outcome.end = Refused(PrintRunEnd::JournalFailed, journal.error(), runSetup);
        return outcome;
    }
    PrintRunSetup setup = runSetup;
    setup.recorder = journal.value()->recorder();
    PrintRun run(*records.value(), surface, setup);
    outcome.end = run.run(observer);
    // A cancel's label in doubt was told when it happened; a failed label is named by its failure.
    outcome.doubts = surface.checkSent();
    // A run gone on with that stops at this window's own last row leaves rows of the run unprinted: it ended
    // by the limit, not finished.
    PrintRunEnd recorded = outcome.end;
    if (goingOn && outcome.end.reason == PrintRunEnd::RangePassed && setup.rows.to &&
        (!goingOn->rows.to || *setup.rows.to < *goingOn->rows.to))
        recorded.reason = PrintRunEnd::BudgetUsed;
    outcome.recorded = journal.value()->finish(recorded, outcome.doubts);
    return outcome;
}
} // namespace

PrintRunEnd PrintWindow::printRecords(const DatabaseSettings& database, RunStart& start,
                                      const PrintRunSetup& runSetup, PrintWindow* holder,
                                      std::optional<qint64> sequenceBase, const ResumePlan* goingOn) {
    m_barParams = BarcodeParams::label();
    const RunOrigin origin =
        m_caller == ConnectionCaller::PartialJob ? RunOrigin::Partial : RunOrigin::Continuous;
    const auto notice = [this](const QString& text) {
        OnWindowThread([&] { message(text, PrintRunTexts::ErrorTitle, MessageIcon::Warning); });
    };
    m_cancel = false;
    WindowRunObserver observer(*this, holder, m_cancel, *start.surface,
                               start.printerFixed ? nullptr : &start.printer, sequenceBase,
                               [this](qint64 row) { followRecord(row); });
    WindowThreadObserver relay(observer, m_cancel);
    WindowRunOutcome outcome;
    // The window stays responsive while the run waits for the database or the printer.
    RunOffWindowThread([&] {
        outcome = RunOffThread(context(), origin, database, *start.surface, runSetup, goingOn, relay, notice);
        // The surface ends where it drew: a file's last page is written with that thread's fonts.
        start.surface.reset();
    });
    PrintRunEnd& end = outcome.end;
    m_sendDoubts = outcome.doubts;
    if (!outcome.recorded && !end.failed()) {
        end.reason = PrintRunEnd::JournalFailed;
        end.message = outcome.recorded.error();
    }
    m_sendDoubts.uncertainLabel = 0;
    // A failure of the scheduler may also have lost labels it had accepted before: they were counted, but
    // will not print. The failure's message names them.
    if (end.reason == PrintRunEnd::PrinterFailed) {
        end.message += SendDoubtsText(m_sendDoubts);
        m_sendDoubts = {};
    }
    // A cancelled run has nothing left to print.
    if (end.reason == PrintRunEnd::Cancelled && holder)
        holder->showRemainingCount(0);
    return end;
}

void PrintWindow::runError(const QString& description) {
    message(RunErrorText(description), PrintRunTexts::ErrorTitle, MessageIcon::Critical);
}

void PrintWindow::runFailed(const PrintRunEnd& end) {
    if (end.reason == PrintRunEnd::PrinterFailed)
        message(PrinterFailureText(end.message), PrintRunTexts::PrinterErrorTitle, MessageIcon::Critical);
    else
        runError(end.message);
    reportSendDoubts();
}

void PrintWindow::closeEvent(QCloseEvent* event) {
    if (m_running) {
        // As the progress window's cancel.
        m_cancel = true;
        event->ignore();
        return;
    }
    AppWindow::closeEvent(event);
}

bool PrintWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_picture1 && event->type() == QEvent::Paint) {
        bar_disp();
        return true;
    }
    return AppWindow::eventFilter(watched, event);
}

void PrintWindow::bar_disp() {
    QPainter painter(m_picture1);
    painter.fillRect(m_picture1->rect(), Qt::white);
    BarcodeDisplay2(JanPrefix + QStringLiteral("123456789012"), m_barParams.BarParam1, m_barParams.BarParam2,
                    m_barParams.BarParam3, m_barParams.BarParam4, m_barParams.BarParam5, painter,
                    m_picture1->rect());
}
