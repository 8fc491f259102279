/*
 * Tests the print history window and the journal reprint that sits behind it. JournalFixture
 * points XDG_STATE_HOME at a temporary folder, opens the journal and writes two finished runs, so
 * each test starts from the same history. WindowFixture adds a fake platform with the printer
 * PrinterA and a registry with the windows registered. reprintFunction calls ReprintJournalLabels
 * directly on a RecordingSurface. The window tests click the named widgets (runs, labels, code,
 * search, reprint, close). Results are checked against the recorded print calls and against the
 * journal, reopened as another process would open it.
 */
#include "journal/journal.h"
#include "printing/journal_reprint.h"
#include "support/fixtures.h"
#include "support/recording_surface.h"
#include "ui/catalog/window_catalog.h"
#include "ui/printing/HistoryWindow.h"
#include "ui/printing/window_thread.h"
#include "ui/registry/window_registry.h"
#include "ui/shell/frmMain.h"

#include <QAction>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The row is number + 2, so labels 1 and 2 sit in rows 3 and 4. All other fields are fixed, so
// labels differ only in number, row, code and text1.
JournalLabel Label(qint64 number, const QString& code, const QString& text1) {
    JournalLabel l;
    l.number = number;
    l.row = number + 2;
    l.code = code;
    l.text1 = text1;
    l.text2 = QStringLiteral("2個入");
    l.price = 140;
    l.title1 = QStringLiteral("特売");
    l.title2 = QStringLiteral("本日限り");
    return l;
}

// CodeA appears in both runs, so a search for it finds labels from two runs; CodeB appears only in
// the first.
const QString CodeA = QStringLiteral("4901234567894");
const QString CodeB = QStringLiteral("4512345678906");

// A journal in a folder of its own with two ended runs: run 1 (continuous, on PrinterOld) of CodeA and
// CodeB, run 2 (partial) of CodeA again, whose texts changed since.
struct JournalFixture {
    JournalFixture() {
        // The state directory points at this fixture's temporary folder before the journal is
        // opened, and is unset again in the destructor.
        qputenv("XDG_STATE_HOME", state.path().toUtf8());
        Result<OpenedJournal> opened = Journal::open(JournalPath());
        // A constructor cannot use QVERIFY, so any failure here stops the whole test program.
        if (!opened)
            qFatal("%s", qPrintable(opened.error()));
        Journal& journal = opened.value().journal;
        // Run 1 stores CodeA with the old text and run 2 stores it with the new text, so tables
        // and reprints can be told apart by text1.
        first =
            add(journal, RunOrigin::Continuous,
                {Label(1, CodeA, QStringLiteral("旧しょうゆ味")), Label(2, CodeB, QStringLiteral("みそ味"))});
        second = add(journal, RunOrigin::Partial, {Label(1, CodeA, QStringLiteral("新しょうゆ味"))});
    }
    ~JournalFixture() { qunsetenv("XDG_STATE_HOME"); }

    // Begins a run on PrinterOld, adds each label, marks it Completed, and ends the run as
    // Finished with a count equal to labels.size(). Returns the run id.
    static qint64 add(Journal& journal, RunOrigin origin, const QList<JournalLabel>& labels) {
        RunStart start;
        start.printer = QStringLiteral("PrinterOld");
        start.origin = origin;
        const qint64 run = journal.beginRun(start).value();
        for (const JournalLabel& l : labels) {
            const qint64 id = journal.addLabel(run, l).value();
            if (!journal.setLabelState(id, LabelState::Completed))
                qFatal("label state not written");
        }
        if (!journal.endRun(run, {RunEndHow::Finished, labels.size(), {}}))
            qFatal("run end not written");
        return run;
    }

    // Opened anew, as another process would.
    static Journal reopen() { return std::move(Journal::open(JournalPath()).value().journal); }

    // QTemporaryDir removes the folder, and the journal in it, when the fixture is destroyed.
    QTemporaryDir state;
    qint64 first = 0;
    qint64 second = 0;
};

QStringList Column(const QTableWidget* table, int column) {
    QStringList cells;
    // Cell texts from top to bottom. Every row must have an item in that column.
    for (int r = 0; r < table->rowCount(); ++r)
        cells << table->item(r, column)->text();
    return cells;
}

QStringList Header(const QTableWidget* table) {
    QStringList cells;
    for (int c = 0; c < table->columnCount(); ++c)
        cells << table->horizontalHeaderItem(c)->text();
    return cells;
}

// True when any text call in any recorded document contains the text as a substring.
bool Drew(const PrintLog& log, const QString& text) {
    for (const auto& doc : log.documents)
        for (const RecordedCall& call : doc)
            if (call.kind == RecordedCall::Text && call.text.contains(text))
                return true;
    return false;
}

// The window over a journal fixture and the fake platform, its printer "PrinterA".
struct WindowFixture {
    WindowFixture() {
        app.fakes.printers->printers << FakePrinter::standard(QStringLiteral("PrinterA"));
        app.fakes.printers->current = 0;
        // The registry is built after the printer is added, so the context it copies already lists
        // PrinterA as current.
        registry = std::make_unique<WindowRegistry>(app.context());
        RegisterWindows(*registry);
    }
    ~WindowFixture() {
        // Windows are destroyed and their deferred deletes run before the members go. Those are
        // destroyed in reverse order: app first, and the journal, which unsets the state
        // directory, last.
        registry.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    HistoryWindow* open() { return registry->show<HistoryWindow>(); }
    QTableWidget* runs(QWidget* w) const { return w->findChild<QTableWidget*>(QStringLiteral("runs")); }
    QTableWidget* labels(QWidget* w) const { return w->findChild<QTableWidget*>(QStringLiteral("labels")); }

    // Declared first, so the state directory is set before the app and the windows open the
    // journal.
    JournalFixture journal;
    AppFixture app;
    std::unique_ptr<WindowRegistry> registry;
};

} // namespace

class TestHistoryWindow : public QObject {
    Q_OBJECT
private slots:
    void reprintFunction_data();
    void reprintFunction();
    void runsAndLabels();
    void codeSearch();
    void reprintFromWindow_data();
    void reprintFromWindow();
    void closeWaitsForReprint();
    void journalCannotOpen();
    void menuOpensWindow();
};

void TestHistoryWindow::reprintFunction_data() {
    QTest::addColumn<QList<int>>("chosen"); // indexes into the first run's labels
    QTest::addColumn<bool>("printerRefuses");
    QTest::addColumn<QStringList>("codes");
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("recorded"); // labels the reprint run wrote down
    QTest::addColumn<int>(
        "unformable"); // index into the chosen of a stored code that is no barcode; -1: none
    QTest::newRow("all") << QList<int>{0, 1} << false << QStringList{CodeA, CodeB} << "finished" << 2 << -1;
    QTest::newRow("one") << QList<int>{1} << false << QStringList{CodeB} << "finished" << 1 << -1;
    // failOnEnd makes ending the first document fail: nothing counts as printed, one label is
    // written down, and the run ends as failed.
    QTest::newRow("printer refuses") << QList<int>{0, 1} << true << QStringList{} << "failed" << 1 << -1;
    // The label before it is printed; the reprint stops at the row of the one that cannot be drawn.
    QTest::newRow("stored code no barcode")
        << QList<int>{0, 1} << false << QStringList{CodeA} << "failed" << 1 << 1;
}

// The stored values are drawn as they were, as a run of its own that names the run it reprints.
void TestHistoryWindow::reprintFunction() {
    QFETCH(QList<int>, chosen);
    QFETCH(bool, printerRefuses);
    QFETCH(QStringList, codes);
    QFETCH(QString, how);
    QFETCH(int, recorded);
    QFETCH(int, unformable);
    JournalFixture fx;
    // The fixture's journal was not kept open, so the journal is reopened here, as another process
    // would.
    Journal journal = JournalFixture::reopen();
    const JournalRun source = journal.run(fx.first).value().value();
    const QList<JournalLabelRecord> all = journal.labels(fx.first).value();
    QList<JournalLabelRecord> labels;
    for (int i : chosen)
        labels << all[i];
    // Only the copy in the list changes. The stored journal keeps its code.
    if (unformable >= 0)
        labels[unformable].label.code = QStringLiteral("49ABC");
    RecordingSurface surface;
    surface.failOnEnd = printerRefuses;
    // Each job is named after its label before anything of the label is drawn: with the labels before it
    // sent, and none after.
    QStringList named;
    // Records each label's code with the number of documents finished at that moment. "CodeB after
    // 1" means one document was sent before CodeB's job was named.
    const auto nameJob = [&](const JournalLabel& label) {
        named << QStringLiteral("%1 after %2").arg(label.code).arg(surface.log->documents.size());
    };

    const Result<JournalReprint> done =
        ReprintJournalLabels(journal, source, labels, surface, QStringLiteral("PrinterA"), nameJob);
    QVERIFY2(done, qPrintable(done.error()));
    QCOMPARE(PrintedCodes(*surface.log), codes);
    QCOMPARE(done->end.printed, codes.size());
    QCOMPARE(done->end.failed(), printerRefuses || unformable >= 0);
    QStringList started;
    // When the printer refuses, only CodeA is named, after 0 documents. Otherwise label i is named
    // after i documents.
    for (const QString& code : printerRefuses ? QStringList{CodeA} : codes)
        started << QStringLiteral("%1 after %2").arg(code).arg(started.size());
    QCOMPARE(named, started);
    if (unformable >= 0) {
        QCOMPARE(done->end.reason, PrintRunEnd::RecordRefused);
        QCOMPARE(done->end.row, labels[unformable].label.row);
    }
    QVERIFY(done->journalError.isEmpty());
    // The last chosen label's stored text1 was drawn, not whatever the current data holds.
    if (!printerRefuses && unformable < 0)
        QCOMPARE(Drew(*surface.log, all[chosen.last()].label.text1), true);

    const JournalRun reprint = journal.run(done->runId).value().value();
    QCOMPARE(reprint.start.origin, RunOrigin::Reprint);
    QCOMPARE(reprint.start.reprintOf, std::optional<qint64>(fx.first));
    QCOMPARE(reprint.start.printer, QStringLiteral("PrinterA"));
    // The reprint run records the source run, the printer used, and the first and last rows of the
    // chosen labels.
    QCOMPARE(reprint.start.from, labels.first().label.row);
    QCOMPARE(reprint.start.to, std::optional<qint64>(labels.last().label.row));
    QCOMPARE(reprint.end->howName(), how);
    const QList<JournalLabelRecord> written = journal.labels(done->runId).value();
    QCOMPARE(written.size(), recorded);
    // Labels are written in order with their stored code, texts, row and title.
    for (int i = 0; i < written.size(); ++i) {
        QCOMPARE(written[i].label.code, labels[i].label.code);
        QCOMPARE(written[i].label.text1, labels[i].label.text1);
        QCOMPARE(written[i].label.row, labels[i].label.row);
        QCOMPARE(written[i].label.title1, labels[i].label.title1);
    }
}

void TestHistoryWindow::runsAndLabels() {
    WindowFixture fx;
    HistoryWindow* w = fx.open();
    QVERIFY(w);
    QCOMPARE(w->windowTitle(), QStringLiteral("印刷履歴"));
    QTableWidget* runs = fx.runs(w);
    QCOMPARE(Header(runs),
             (QStringList{"番号", "開始", "種類", "プリンター", "印刷済", "紛失", "取消", "終了"}));
    // Runs are listed newest first, so the second run heads the table.
    QCOMPARE(Column(runs, 0),
             (QStringList{QString::number(fx.journal.second), QString::number(fx.journal.first)}));
    QCOMPARE(Column(runs, 2), (QStringList{"部分印刷", "連続印刷"}));
    QCOMPARE(Column(runs, 3), (QStringList{"PrinterOld", "PrinterOld"}));
    QCOMPARE(Column(runs, 4), (QStringList{"1", "2"}));
    QCOMPARE(Column(runs, 7), (QStringList{"完了", "完了"}));
    // The start time must parse in this exact format.
    QVERIFY(QDateTime::fromString(runs->item(0, 1)->text(), QStringLiteral("yyyy-MM-dd HH:mm:ss")).isValid());
    QVERIFY(fx.app.fakes.messages->boxes.isEmpty());

    // The newest run is chosen at first; choosing the other lists its labels.
    QTableWidget* labels = fx.labels(w);
    QCOMPARE(Header(labels),
             (QStringList{"番号", "行", "コード", "文字1", "文字2", "価格", "状態", "ジョブ", "時刻"}));
    // The newest run is selected when the window opens, so its single label shows.
    QCOMPARE(Column(labels, 3), QStringList{"新しょうゆ味"});
    runs->selectRow(1);
    QCOMPARE(Column(labels, 0), (QStringList{"1", "2"}));
    QCOMPARE(Column(labels, 1), (QStringList{"3", "4"}));
    QCOMPARE(Column(labels, 2), (QStringList{CodeA, CodeB}));
    QCOMPARE(Column(labels, 3), (QStringList{"旧しょうゆ味", "みそ味"}));
    QCOMPARE(Column(labels, 5), (QStringList{"140", "140"}));
    QCOMPARE(Column(labels, 6), (QStringList{"印刷済", "印刷済"}));
}

void TestHistoryWindow::codeSearch() {
    WindowFixture fx;
    HistoryWindow* w = fx.open();
    QTableWidget* labels = fx.labels(w);
    // The surrounding spaces are expected to be trimmed, so the search still finds CodeA.
    w->findChild<QLineEdit*>(QStringLiteral("code"))->setText(" " + CodeA + " ");
    w->findChild<QPushButton*>(QStringLiteral("search"))->click();
    // Search results gain a leading column naming the run, which moves text1 to column 4. Rows
    // come from both runs, newest first.
    QCOMPARE(Header(labels).first(), QStringLiteral("印刷"));
    QCOMPARE(Column(labels, 0),
             (QStringList{QString::number(fx.journal.second), QString::number(fx.journal.first)}));
    QCOMPARE(Column(labels, 4), (QStringList{"新しょうゆ味", "旧しょうゆ味"}));

    w->findChild<QLineEdit*>(QStringLiteral("code"))->setText(QStringLiteral("4900000000000"));
    w->findChild<QPushButton*>(QStringLiteral("search"))->click();
    // A code that no label has gives an empty table rather than keeping the previous rows.
    QCOMPARE(labels->rowCount(), 0);
    // Choosing a run lists its labels again.
    fx.runs(w)->selectRow(1);
    QCOMPARE(Column(labels, 2), (QStringList{CodeA, CodeB}));
}

void TestHistoryWindow::reprintFromWindow_data() {
    QTest::addColumn<QString>("search"); // empty: the first run chosen in the runs table
    QTest::addColumn<QList<int>>("selected");
    QTest::addColumn<QStringList>("codes");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<int>("reprints");
    // With nothing selected, every label of the chosen run is reprinted.
    QTest::newRow("whole run") << QString() << QList<int>{} << QStringList{CodeA, CodeB}
                               << QStringList{"旧しょうゆ味", "みそ味"} << 1;
    QTest::newRow("selected label") << QString() << QList<int>{1} << QStringList{CodeB}
                                    << QStringList{"みそ味"} << 1;
    // Labels of a code from two runs: each run is reprinted as a run of its own.
    QTest::newRow("code across runs") << CodeA << QList<int>{} << QStringList{CodeA, CodeA}
                                      << QStringList{"新しょうゆ味", "旧しょうゆ味"} << 2;
}

void TestHistoryWindow::reprintFromWindow() {
    QFETCH(QString, search);
    QFETCH(QList<int>, selected);
    QFETCH(QStringList, codes);
    QFETCH(QStringList, texts);
    QFETCH(int, reprints);
    WindowFixture fx;
    HistoryWindow* w = fx.open();
    QTableWidget* labels = fx.labels(w);
    if (search.isEmpty()) {
        fx.runs(w)->selectRow(1);
    } else {
        w->findChild<QLineEdit*>(QStringLiteral("code"))->setText(search);
        w->findChild<QPushButton*>(QStringLiteral("search"))->click();
    }
    for (int row : selected)
        labels->selectionModel()->select(labels->model()->index(row, 0),
                                         QItemSelectionModel::Select | QItemSelectionModel::Rows);
    w->findChild<QPushButton*>(QStringLiteral("reprint"))->click();

    const PrintLog& log = *fx.app.fakes.printLog;
    QCOMPARE(PrintedCodes(log), codes);
    for (const QString& text : texts)
        QVERIFY2(Drew(log, text), qPrintable(text));
    const auto& boxes = fx.app.fakes.messages->boxes;
    QCOMPARE(boxes.size(), 1);
    // One summary message that begins with the label count and the printer.
    QVERIFY2(boxes[0].text.startsWith(
                 QStringLiteral("ラベル%1枚を PrinterA に印刷しなおしました").arg(codes.size())),
             qPrintable(boxes[0].text));

    Journal journal = JournalFixture::reopen();
    const QList<JournalRun> runs = journal.runs().value();
    // Runs are listed newest first, so the first `reprints` entries are the new ones.
    QCOMPARE(runs.size(), 2 + reprints);
    QSet<qint64> reprinted;
    for (int i = 0; i < reprints; ++i) {
        QCOMPARE(runs[i].start.origin, RunOrigin::Reprint);
        QCOMPARE(runs[i].start.printer, QStringLiteral("PrinterA"));
        QVERIFY(runs[i].start.reprintOf);
        reprinted.insert(*runs[i].start.reprintOf);
        QCOMPARE(runs[i].end->how, RunEndHow::Finished);
    }
    // Each reprint names a different source run.
    QCOMPARE(reprinted.size(), reprints);
    // The tables show the reprint runs at once.
    QCOMPARE(fx.runs(w)->rowCount(), 2 + reprints);
    QCOMPARE(fx.runs(w)->item(0, 2)->text(), QStringLiteral("再印刷"));
}

// Closing the window while its reprint prints (on a thread of its own) leaves both whole: every label is
// printed and the window stays until the reprint is over.
void TestHistoryWindow::closeWaitsForReprint() {
    // Tries the window's close button and its title bar's close while the first label is drawn.
    class ClosingSurface : public RecordingSurface {
    public:
        ClosingSurface(std::shared_ptr<PrintLog> log, QPointer<HistoryWindow>& window)
            : RecordingSurface(std::move(log)), m_window(window) {}
        void printText(const QString& text) override {
            RecordingSurface::printText(text);
            if (std::exchange(m_tried, true))
                return;
            OnWindowThread([this] {
                m_window->findChild<QPushButton*>(QStringLiteral("close"))->click();
                m_window->close();
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            });
        }

    private:
        // A reference to the test's QPointer, so the surface sees the window turn null if it is
        // deleted.
        QPointer<HistoryWindow>& m_window;
        bool m_tried = false;
    };
    WindowFixture fx;
    QPointer<HistoryWindow> w = fx.open();
    QVERIFY(w);
    auto log = fx.app.fakes.printLog;
    // Every reprint now draws on a ClosingSurface that writes into the same fake log. w is
    // captured by reference and outlives every surface.
    fx.registry->context().platform.printSurface = [log, &w] {
        return std::make_unique<ClosingSurface>(log, w);
    };
    fx.runs(w)->selectRow(1);
    const int labels = fx.labels(w)->rowCount();
    QVERIFY(labels > 1);
    w->findChild<QPushButton*>(QStringLiteral("reprint"))->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // After the click returns, the window is still there and one document was recorded for each
    // label.
    QVERIFY(w && w->isVisible());
    QCOMPARE(int(log->documents.size()), labels);
    // Once it is over, the window closes.
    w->findChild<QPushButton*>(QStringLiteral("close"))->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!w);
}

// A journal that cannot be opened: one message, and nothing to show or reprint.
void TestHistoryWindow::journalCannotOpen() {
    AppFixture app;
    QTemporaryDir state;
    qputenv("XDG_STATE_HOME", state.path().toUtf8());
    // A plain file is put at this name under the state directory, so the journal cannot be opened
    // there.
    QFile blocker(state.filePath(QStringLiteral("tagmill")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    {
        WindowRegistry registry(app.context());
        RegisterWindows(registry);
        HistoryWindow* w = registry.show<HistoryWindow>();
        QVERIFY(w);
        // The failure to open gives exactly one message, and both tables stay empty.
        QCOMPARE(app.fakes.messages->boxes.size(), 1);
        QCOMPARE(w->findChild<QTableWidget*>(QStringLiteral("runs"))->rowCount(), 0);
        QCOMPARE(w->findChild<QTableWidget*>(QStringLiteral("labels"))->rowCount(), 0);
        w->findChild<QPushButton*>(QStringLiteral("reprint"))->click();
        // Reprinting with nothing loaded gives a second message and prints nothing.
        QCOMPARE(app.fakes.messages->boxes.size(), 2);
        QVERIFY(app.fakes.printLog->documents.isEmpty());
    }
    // Deferred deletes run after the registry's scope ends, before the state directory is unset.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    qunsetenv("XDG_STATE_HOME");
}

void TestHistoryWindow::menuOpensWindow() {
    WindowFixture fx;
    // The main window is built over the fixture's registry, so its menu opens windows through that
    // registry.
    frmMain main(*fx.registry);
    auto* item = main.findChild<QAction*>(QStringLiteral("mnuHistory"));
    QVERIFY(item);
    QCOMPARE(item->text(), QStringLiteral("印刷履歴(&H)"));
    QVERIFY(item->isEnabled());
    item->trigger();
    QVERIFY(fx.registry->isLoaded<HistoryWindow>());
}

QTEST_MAIN(TestHistoryWindow)
#include "test_history_window.moc"
