/*
 * Builds the print history window in code: an upper table of the journal's runs, a lower table of
 * labels, a code search box, and reprint and close buttons. Form_Load opens the journal for
 * writing, or else only for reading with reprinting turned off. refresh then rereads the runs and
 * the unfinished run ids and redraws both tables. Choosing a run lists its labels, and a search
 * replaces that list with one code's labels across runs. reprint groups the chosen labels by run,
 * looks each run up, reprints them off the window thread on that thread's own journal connection,
 * and refreshes to show the new runs.
 */
#include "ui/printing/HistoryWindow.h"

#include "journal/journal.h"
#include "platform/app_context.h"
#include "printing/journal_reprint.h"
#include "printing/journal_texts.h"
#include "printing/print_surface.h"
#include "ui/printing/print_run_texts.h"
#include "ui/printing/window_thread.h"
#include "ui/registry/window_geometry.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>

namespace {

const QString Title = QStringLiteral("印刷履歴");

// Tables here are read-only, select whole rows, hide row numbers and stretch their last column to
// the window's width.
QTableWidget* NewTable(QWidget* parent, const QString& name) {
    auto* table = new QTableWidget(parent);
    table->setObjectName(name);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->verticalHeader()->hide();
    table->horizontalHeader()->setStretchLastSection(true);
    return table;
}

// Replaces the table's whole contents. A row shorter than the header leaves its last cells empty,
// and rightAligned is read with value(), so columns past its end stay left-aligned.
void Fill(QTableWidget* table, const QStringList& header, const QList<QStringList>& rows,
          const QList<bool>& rightAligned) {
    // clearContents drops the items but keeps the old sizes, so column and row counts are set
    // again just after.
    table->clearContents();
    table->setColumnCount(int(header.size()));
    table->setHorizontalHeaderLabels(header);
    table->setRowCount(int(rows.size()));
    for (int r = 0; r < rows.size(); ++r)
        for (int c = 0; c < rows[r].size(); ++c) {
            auto* item = new QTableWidgetItem(rows[r][c]);
            if (rightAligned.value(c))
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            table->setItem(r, c, item);
        }
    // Sized after filling, so the columns fit the new text rather than the old.
    table->resizeColumnsToContents();
}

} // namespace

// The splitter lets the user share the height between runs and labels. Only one run can be
// selected because the lower table shows a single run, while labels allow several so a reprint can
// take a choice of them.
HistoryWindow::HistoryWindow(WindowRegistry& registry) : AppWindow(registry) {
    setWindowTitle(Title);
    auto* layout = new QVBoxLayout(this);
    auto* splitter = new QSplitter(Qt::Vertical, this);
    m_runsTable = NewTable(splitter, QStringLiteral("runs"));
    m_runsTable->setSelectionMode(QAbstractItemView::SingleSelection);
    m_labelsTable = NewTable(splitter, QStringLiteral("labels"));
    m_labelsTable->setSelectionMode(QAbstractItemView::ExtendedSelection);
    layout->addWidget(splitter, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(new QLabel(QStringLiteral("コード"), this));
    m_code = new QLineEdit(this);
    m_code->setObjectName(QStringLiteral("code"));
    buttons->addWidget(m_code);
    m_search = new QPushButton(QStringLiteral("検索"), this);
    m_search->setObjectName(QStringLiteral("search"));
    buttons->addWidget(m_search);
    buttons->addStretch();
    m_reprint = new QPushButton(QStringLiteral("印刷しなおす"), this);
    m_reprint->setObjectName(QStringLiteral("reprint"));
    buttons->addWidget(m_reprint);
    auto* close = new QPushButton(QStringLiteral("閉じる"), this);
    close->setObjectName(QStringLiteral("close"));
    buttons->addWidget(close);
    layout->addLayout(buttons);

    // showRunLabels also clears any searched code, so picking a run always leaves search mode.
    connect(m_runsTable, &QTableWidget::itemSelectionChanged, this, &HistoryWindow::showRunLabels);
    connect(m_search, &QPushButton::clicked, this, &HistoryWindow::search);
    connect(m_code, &QLineEdit::returnPressed, this, &HistoryWindow::search);
    connect(m_reprint, &QPushButton::clicked, this, &HistoryWindow::reprint);
    // Ignored while a reprint is running, in the same way closeEvent refuses the close.
    connect(close, &QPushButton::clicked, this, [this] {
        if (!m_reprinting)
            unload();
    });
}

HistoryWindow::~HistoryWindow() = default;

// The reprint runs inside reprint(), which keeps its surface and results as locals until it
// returns, so the window must not go while m_reprinting is set.
void HistoryWindow::closeEvent(QCloseEvent* event) {
    if (m_reprinting) {
        event->ignore();
        return;
    }
    AppWindow::closeEvent(event);
}

// Always returns true: the window opens whatever state the journal is in.
bool HistoryWindow::Form_Load() {
    PlaceWindowTwips(this, 600, 600, 9600, 7200);
    Result<OpenedJournal> opened = Journal::open(JournalPath());
    if (!opened) {
        // A journal this user may only read is shown as it is; nothing is reprinted into it.
        if (Result<Journal> reading = Journal::openForReading(JournalPath())) {
            message(opened.error() + QStringLiteral(" 印刷履歴を読むだけで表示します。"),
                    PrintRunTexts::ErrorTitle, MessageIcon::Warning);
            m_journal = std::make_unique<Journal>(std::move(reading.value()));
            m_reprint->setEnabled(false);
            refresh();
            return true;
        }
        // The window stays, with empty tables: there is nothing to show or reprint.
        message(opened.error(), PrintRunTexts::ErrorTitle, MessageIcon::Warning);
        // With no journal, m_runs stays empty, so showRuns selects nothing and the run table is
        // left empty.
        showRuns();
        return true;
    }
    // A notice from a successful open is shown, but the load goes on.
    if (!opened->notice.isEmpty())
        message(opened->notice, PrintRunTexts::ErrorTitle, MessageIcon::Warning);
    m_journal = std::make_unique<Journal>(std::move(opened.value().journal));
    refresh();
    return true;
}

// Both lists are cleared first, so a failed read shows an empty table rather than the previous
// contents.
void HistoryWindow::refresh() {
    m_runs.clear();
    m_unfinished.clear();
    if (m_journal) {
        const Result<QList<JournalRun>> runs = m_journal->runs();
        if (!runs)
            message(runs.error(), PrintRunTexts::ErrorTitle, MessageIcon::Warning);
        else
            m_runs = runs.value();
        // A run whose state cannot be told is not shown as printing without a word.
        if (const Result<QSet<qint64>> unfinished = UnfinishedRunIds(*m_journal); !unfinished)
            message(unfinished.error(), PrintRunTexts::ErrorTitle, MessageIcon::Warning);
        else
            m_unfinished = unfinished.value();
    }
    showRuns();
    // showRuns blocks the table's signals, so m_searched survives to this point. A search in
    // progress is repeated against the reread journal; otherwise the current run's labels are
    // shown again.
    if (m_searched) {
        m_code->setText(*m_searched);
        search();
    } else {
        showRunLabels();
    }
}

// The previous choice is found by comparing the first cell's text with each run's id as a number.
// For example, if run 42 was selected and a new run pushed it to index 3, row 3 is selected again;
// if 42 is gone, row 0 is selected.
void HistoryWindow::showRuns() {
    // The run chosen before stays chosen; the newest run otherwise.
    const int current = m_runsTable->currentRow();
    const QTableWidgetItem* chosenItem = current >= 0 ? m_runsTable->item(current, 0) : nullptr;
    const QString chosen = chosenItem ? chosenItem->text() : QString();
    const JournalTable table = RunsTableCells(m_runs, m_unfinished);
    int select = m_runs.isEmpty() ? -1 : 0;
    for (qsizetype i = 0; i < m_runs.size(); ++i)
        if (QString::number(m_runs[i].id) == chosen)
            select = int(i);
    // With signals blocked, filling and selecting do not call showRunLabels; the caller decides
    // what the lower table shows.
    const QSignalBlocker blocker(m_runsTable);
    Fill(m_runsTable, table.header, table.rows, table.rightAligned);
    if (select >= 0)
        m_runsTable->selectRow(select);
}

// The table row indexes m_runs directly, because showRuns fills its rows in m_runs order.
void HistoryWindow::showRunLabels() {
    m_searched.reset();
    const int row = m_runsTable->currentRow();
    if (!m_journal || row < 0 || row >= m_runs.size()) {
        showLabels({}, false);
        return;
    }
    const Result<QList<JournalLabelRecord>> labels = m_journal->labels(m_runs[row].id);
    if (!labels) {
        message(labels.error(), PrintRunTexts::ErrorTitle, MessageIcon::Warning);
        showLabels({}, false);
        return;
    }
    showLabels(labels.value(), false);
}

// An empty code, after trimming, goes back to the chosen run's labels. m_searched is set before
// the query, so a later refresh repeats the search even if this query failed.
void HistoryWindow::search() {
    const QString code = m_code->text().trimmed();
    if (code.isEmpty()) {
        showRunLabels();
        return;
    }
    m_searched = code;
    QList<JournalLabelRecord> found;
    if (m_journal) {
        const Result<QList<JournalLabelHit>> hits = m_journal->labelsByCode(code);
        if (!hits)
            message(hits.error(), PrintRunTexts::ErrorTitle, MessageIcon::Warning);
        else
            for (const JournalLabelHit& hit : hits.value())
                found << hit.label;
    }
    showLabels(found, true);
}

// m_labels is kept in the same order as the table rows, which chosenLabels relies on to map
// selected rows back to records.
void HistoryWindow::showLabels(const QList<JournalLabelRecord>& labels, bool withRun) {
    m_labels = labels;
    const JournalTable table = LabelsTableCells(labels, withRun);
    Fill(m_labelsTable, table.header, table.rows, table.rightAligned);
}

namespace {
// What reprinting a choice of labels came to.
struct ReprintsDone {
    // Labels printed, summed over every run reprinted before the loop stopped.
    int printed = 0;
    // Ids of the new runs the reprint created.
    QStringList runs;
    // The first failure; it ends the loop, and the runs before it stay printed.
    QString failure;
    // The doubts of the last run that had any; an earlier run's doubts are overwritten.
    PrintSurface::SendDoubts doubts;
};

// Reprints the chosen labels of each of `sources` as a run of its own, on a journal connection of the
// calling thread (a run has a thread of its own, and a database connection serves only the thread that
// opened it).
ReprintsDone ReprintRuns(const QString& journalPath, const QList<JournalRun>& sources,
                         const QList<JournalLabelRecord>& chosen, PrintSurface& surface,
                         const QString& printer, const std::function<void(const JournalLabel&)>& jobNamer) {
    // Opens a journal of its own rather than using the window's, because it runs on the worker
    // thread.
    ReprintsDone done;
    Result<OpenedJournal> opened = Journal::open(journalPath);
    if (!opened) {
        done.failure = opened.error();
        return done;
    }
    Journal& journal = opened.value().journal;
    for (const JournalRun& source : sources) {
        QList<JournalLabelRecord> ofRun;
        for (const JournalLabelRecord& l : chosen)
            if (l.runId == source.id)
                ofRun << l;
        const Result<JournalReprint> reprint =
            ReprintJournalLabels(journal, source, ofRun, surface, printer, jobNamer);
        if (!reprint) {
            done.failure = reprint.error();
            break;
        }
        // Counted before the failure checks, so the abort message's count includes this run's
        // printed labels.
        done.printed += reprint->end.printed;
        done.runs << QString::number(reprint->runId);
        if (reprint->doubts.any())
            done.doubts = reprint->doubts;
        if (reprint->end.failed()) {
            done.failure =
                QStringLiteral(
                    "%1行目のラベルで印刷しなおしを中止しました: %2 それまでの%3枚は印刷済みです。")
                    .arg(reprint->end.row)
                    .arg(reprint->end.message)
                    .arg(done.printed);
            break;
        }
        // A journal write error after printing also stops the remaining runs, although this run's
        // labels are already counted.
        if (!reprint->journalError.isEmpty()) {
            done.failure = reprint->journalError;
            break;
        }
    }
    return done;
}
} // namespace

// With no row selected, every listed label is taken. For example, with rows 0 to 4 listed and rows
// 1 and 3 selected, labels 1 and 3 are taken, in table order.
QList<JournalLabelRecord> HistoryWindow::chosenLabels() const {
    QList<JournalLabelRecord> chosen;
    const QModelIndexList selected = m_labelsTable->selectionModel()->selectedRows();
    for (int row = 0; row < m_labels.size(); ++row) {
        const bool isSelected = std::any_of(selected.cbegin(), selected.cend(),
                                            [row](const QModelIndex& i) { return i.row() == row; });
        if (selected.isEmpty() || isSelected)
            chosen << m_labels[row];
    }
    return chosen;
}

// Checks before printing, in this order: labels to reprint, a print surface, and a journal record
// for every source run. Any failure ends with a message before anything prints.
void HistoryWindow::reprint() {
    const QList<JournalLabelRecord> chosen = chosenLabels();
    if (!m_journal || chosen.isEmpty()) {
        message(QStringLiteral("印刷しなおすラベルがありません。"), Title, MessageIcon::Information);
        return;
    }
    std::unique_ptr<PrintSurface> surface =
        context().platform.printSurface ? context().platform.printSurface() : nullptr;
    if (!surface) {
        message(QStringLiteral("プリンターを使用できません。"), PrintRunTexts::ErrorTitle,
                MessageIcon::Warning);
        return;
    }
    // An empty name when there is no printer system; it is used only for the report.
    const QString printer =
        context().platform.printers ? context().platform.printers->currentPrinter() : QString();
    // Each label's job is named after its code, as a run's are; the printer belongs to this thread.
    std::function<void(const JournalLabel&)> jobNamer;
    // The lambda holds the context's function by reference, and the naming call is sent back to
    // the window thread.
    if (const auto& name = context().platform.nameLabelJob)
        jobNamer = [&name](const JournalLabel& label) { OnWindowThread([&] { name(label.code); }); };
    // Labels of a code search may come from several runs: each run is reprinted as a run of its own.
    QList<JournalRun> sources;
    // Source runs are gathered without duplicates, in the order their labels first appear.
    for (const JournalLabelRecord& l : chosen) {
        if (std::any_of(sources.cbegin(), sources.cend(),
                        [&l](const JournalRun& r) { return r.id == l.runId; }))
            continue;
        const Result<std::optional<JournalRun>> run = m_journal->run(l.runId);
        if (!run || !run.value())
            return message(run ? QStringLiteral("印刷番号 %1 の印刷履歴はありません。").arg(l.runId)
                               : run.error(),
                           PrintRunTexts::ErrorTitle, MessageIcon::Warning);
        sources << *run.value();
    }
    ReprintsDone done;
    // The window stays responsive while the printer keeps the reprint waiting, but stays open until the
    // reprint is over.
    const QString path = m_journal->path();
    // The scope guard clears the flag and turns the button back on however reprint() returns from
    // here on.
    m_reprinting = true;
    m_reprint->setEnabled(false);
    const auto over = qScopeGuard([this] {
        m_reprinting = false;
        m_reprint->setEnabled(true);
    });
    // done and surface are captured by reference and read or released here, so this relies on the
    // call returning only after the lambda has finished.
    RunOffWindowThread([&] {
        done = ReprintRuns(path, sources, chosen, *surface, printer, jobNamer);
        // The surface ends where it drew: a file's last page is written with that thread's fonts.
        surface.reset();
    });
    reportReprints(done.failure, done.doubts, done.printed, printer, done.runs);
    // Refreshed so the runs the reprint added appear in the runs table.
    refresh();
}

// Shows only one message: a failure wins over doubts, and success is reported only when neither is
// present.
void HistoryWindow::reportReprints(const QString& failure, const PrintSurface::SendDoubts& doubts,
                                   int printed, const QString& printer, const QStringList& runs) {
    if (!failure.isEmpty())
        message(failure, PrintRunTexts::ErrorTitle, MessageIcon::Warning);
    else if (doubts.any())
        message(SendDoubtsText(doubts), PrintRunTexts::PrinterErrorTitle, MessageIcon::Warning);
    else
        message(QStringLiteral("ラベル%1枚を %2 に印刷しなおしました（印刷番号 %3）。")
                    .arg(printed)
                    .arg(printer, runs.join(QStringLiteral("、"))),
                PrintRunTexts::EndTitle, MessageIcon::Information);
}
