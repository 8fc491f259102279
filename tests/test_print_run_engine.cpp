// The print run engine alone: a real SQLite record set, a recording surface and an observer that
// cancels or breaks the printer at a given label; no window takes part.
#include "datasource/record_source.h"
#include "journal/journal.h"
#include "printing/journal_recorder.h"
#include "printing/print_run.h"
#include "printing/run_resume.h"
#include "support/journal_labels.h"
#include "support/print_run_fixture.h"
#include "support/recording_surface.h"

#include <QTemporaryDir>
#include <QTest>

namespace {

constexpr int None = -1;

// What the observer heard, and what it does at a given label (counted from 1 among the labels drawn).
class EngineObserver : public PrintRunObserver {
public:
    EngineObserver(PrintRun& run, RecordingSurface& surface) : m_run(run), m_surface(surface) {}

    void recordRead(qint64 row, const QStringList&) override { rowsRead << row; }
    void recordPassedOver(const PassedOverRecord& record) override { passedOver << record.row; }
    void barcodeMade(const QString& code, const BarcodeImage& image) override {
        // Every barcode heard is the one drawn next.
        QCOMPARE(image.code, code);
        barcodes << code;
    }
    void labelStarting(const LabelRecord& record) override {
        ++drawn;
        startedCodes << record.code;
        if (drawn == cancelAt)
            m_run.cancel();
        m_surface.failOnEnd = drawn == failAt;
    }
    void labelEnded(const Result<Module1::LabelOutcome>& outcome) override {
        ended << (outcome.ok() ? int(outcome.value()) : -1);
    }
    void labelPrinted(int printed, std::optional<int> budgetLeft) override {
        printedHeard = printed;
        lastBudget = budgetLeft;
    }

    int cancelAt = None;
    int failAt = None;
    int drawn = 0;
    int printedHeard = 0;
    std::optional<int> lastBudget;
    QList<qint64> rowsRead;
    QList<qint64> passedOver;
    QStringList barcodes;
    QStringList startedCodes;
    // Each label's end as heard: its outcome, or -1 for a failure.
    QList<int> ended;

private:
    PrintRun& m_run;
    RecordingSurface& m_surface;
};

// Writes down what the run tells it; fails writing the label at `failSendingAt` or its sending at
// `failSentAt` (counted from 1 among the labels written).
class NotingRecorder : public RunRecorder {
public:
    Status labelSending(qint64 row, const Module1::LabelContent&) override {
        if (++written == failSendingAt)
            return Status::failure(QStringLiteral("journal full"));
        rows << row;
        return {};
    }
    Status labelSent(const std::optional<PrintSurface::SentJob>&) override {
        ++sent;
        return written == failSentAt ? Status::failure(QStringLiteral("journal full")) : Status{};
    }
    void labelNotSent() override { ++notSent; }

    int failSendingAt = None;
    int failSentAt = None;
    int written = 0;
    int sent = 0;
    int notSent = 0;
    QList<qint64> rows;
};

} // namespace

Q_DECLARE_METATYPE(PrintRunEnd::Reason)

class TestPrintRunEngine : public QObject {
    Q_OBJECT
private slots:
    void runs_data();
    void runs();
    void printOneRecord_data();
    void printOneRecord();
    void recordedRun_data();
    void recordedRun();
    void recorderFollowsHeldLabels();
    void resumeChecksLastPrintedRow_data();
    void resumeChecksLastPrintedRow();
};

void TestPrintRunEngine::resumeChecksLastPrintedRow_data() {
    QTest::addColumn<QString>("codeThere"); // what row 40 holds now
    QTest::addColumn<int>("kind");          // what the check says of it
    QTest::newRow("the same record") << "C40" << int(RowCheck::Skip);
    QTest::newRow("a row taken out before it") << "C41" << int(RowCheck::Refuse);
    // The column pads the code; the journal keeps it without the blanks.
    QTest::newRow("the same record, padded") << "  C40   " << int(RowCheck::Skip);
}

// A run whose last label (row 40) printed goes on at row 41, reading row 40 first: it is stepped over while
// it holds the record printed there, and the run is refused when another stands there.
void TestPrintRunEngine::resumeChecksLastPrintedRow() {
    QFETCH(QString, codeThere);
    QFETCH(int, kind);
    ResumePlan plan;
    for (qint64 row = 1; row <= 40; ++row)
        plan.printedRows.insert(row, QStringLiteral("C%1").arg(row));
    plan.rows = {41, std::nullopt};
    PrintRunSetup setup;
    ApplyResumePlan(plan, setup);
    QCOMPARE(setup.rows.from, 40);
    QCOMPARE(int(setup.rowCheck(40, codeThere).kind), kind);
    QCOMPARE(int(setup.rowCheck(41, QStringLiteral("C41")).kind), int(RowCheck::Print));
}

void TestPrintRunEngine::runs_data() {
    QTest::addColumn<int>("records");
    QTest::addColumn<QList<int>>("badCodes"); // rows (from 1) whose code cannot be a barcode
    QTest::addColumn<int>("badPriceRow");     // row (from 1) whose price is not a number
    QTest::addColumn<qint64>("from");
    QTest::addColumn<qint64>("to");  // -1: to the last record
    QTest::addColumn<int>("budget"); // -1: no limit
    QTest::addColumn<int>("cancelAt");
    QTest::addColumn<int>("failAt");
    QTest::addColumn<PrintRunEnd::Reason>("reason");
    QTest::addColumn<QList<int>>("printedRows");
    QTest::addColumn<qint64>("endRow");
    QTest::addColumn<int>("budgetLeft"); // -1: unset
    using E = PrintRunEnd;
    const QList<int> none;
    QTest::newRow("every record") << 5 << none << None << 1LL << -1LL << None << None << None
                                  << E::RecordsExhausted << QList<int>{1, 2, 3, 4, 5} << 6LL << None;
    QTest::newRow("budget used, records left") << 5 << none << None << 1LL << -1LL << 3 << None << None
                                               << E::BudgetUsed << QList<int>{1, 2, 3} << 4LL << 0;
    QTest::newRow("budget exactly the records") << 3 << none << None << 1LL << -1LL << 3 << None << None
                                                << E::RecordsExhausted << QList<int>{1, 2, 3} << 4LL << 0;
    QTest::newRow("budget 0") << 3 << none << None << 1LL << -1LL << 0 << None << None << E::BudgetUsed
                              << QList<int>{} << 1LL << 0;
    QTest::newRow("range inside") << 10 << none << None << 3LL << 5LL << None << None << None
                                  << E::RangePassed << QList<int>{3, 4, 5} << 6LL << None;
    QTest::newRow("range past the records") << 4 << none << None << 3LL << 9LL << None << None << None
                                            << E::RecordsExhausted << QList<int>{3, 4} << 5LL << None;
    QTest::newRow("range starts past the records") << 4 << none << None << 7LL << 9LL << None << None << None
                                                   << E::RecordsExhausted << QList<int>{} << 7LL << None;
    QTest::newRow("range backwards") << 10 << none << None << 5LL << 3LL << None << None << None
                                     << E::RangePassed << QList<int>{} << 5LL << None;
    QTest::newRow("range and budget") << 10 << none << None << 2LL << 8LL << 3 << None << None
                                      << E::BudgetUsed << QList<int>{2, 3, 4} << 5LL << 0;
    // A record passed over gets no label and uses nothing of the budget.
    QTest::newRow("bad codes passed over")
        << 6 << QList<int>{2, 5} << None << 1LL << -1LL << 4 << None << None << E::RecordsExhausted
        << QList<int>{1, 3, 4, 6} << 7LL << 0;
    QTest::newRow("budget used before a bad code")
        << 6 << QList<int>{2, 5} << None << 1LL << -1LL << 3 << None << None << E::BudgetUsed
        << QList<int>{1, 3, 4} << 5LL << 0;
    QTest::newRow("bad code before the range") << 6 << QList<int>{2} << None << 3LL << 4LL << None << None
                                               << None << E::RangePassed << QList<int>{3, 4} << 5LL << None;
    QTest::newRow("price refused") << 5 << none << 3 << 1LL << -1LL << None << None << None
                                   << E::RecordRefused << QList<int>{1, 2} << 3LL << None;
    QTest::newRow("cancel during the third label") << 5 << none << None << 1LL << -1LL << 10 << 3 << None
                                                   << E::Cancelled << QList<int>{1, 2} << 3LL << 8;
    QTest::newRow("printer fails at the second label")
        << 5 << none << None << 1LL << -1LL << None << None << 2 << E::PrinterFailed << QList<int>{1} << 2LL
        << None;
}

void TestPrintRunEngine::runs() {
    QFETCH(int, records);
    QFETCH(QList<int>, badCodes);
    QFETCH(int, badPriceRow);
    QFETCH(qint64, from);
    QFETCH(qint64, to);
    QFETCH(int, budget);
    QFETCH(int, cancelAt);
    QFETCH(int, failAt);
    QFETCH(PrintRunEnd::Reason, reason);
    QFETCH(QList<int>, printedRows);
    QFETCH(qint64, endRow);
    QFETCH(int, budgetLeft);

    QList<SampleRow> rows = SampleRows(records);
    for (int row : badCodes)
        rows[row - 1].code = QStringLiteral("49ABC%1").arg(row);
    if (badPriceRow != None)
        rows[badPriceRow - 1].price = QStringLiteral("高い");
    QTemporaryDir dir;
    WriteSampleDatabase(dir.filePath("goods.db"), rows);
    auto source = RecordSource::open(
        {"sqlite:" + dir.filePath("goods.db"), "", "", "EMP", "select bar,hi,mei,as2 from "}, dir.path());
    QVERIFY2(source.ok(), qPrintable(source.ok() ? QString() : source.error()));

    PrintRunSetup setup;
    setup.titles = {QStringLiteral("見出し"), QStringLiteral("税込")};
    if (budget != None)
        setup.labelBudget = budget;
    setup.rows = {from, to < 0 ? std::nullopt : std::optional<qint64>(to)};
    RecordingSurface surface;
    PrintRun run(*source.value(), surface, setup);
    EngineObserver observer(run, surface);
    observer.cancelAt = cancelAt;
    observer.failAt = failAt;
    const PrintRunEnd end = run.run(observer);

    QCOMPARE(end.reason, reason);
    QCOMPARE(end.row, endRow);
    QStringList expected;
    for (int row : printedRows)
        expected << rows[row - 1].code;
    QCOMPARE(PrintedCodes(*surface.log), expected);
    QCOMPARE(end.printed, printedRows.size());
    QCOMPARE(observer.printedHeard, int(printedRows.size()));
    QCOMPARE(end.budgetLeft,
             budgetLeft == None && budget == None ? std::nullopt : std::optional<int>(budgetLeft));
    // Rows before the range are never read; each record passed over is named with its row and code.
    for (qint64 row : observer.rowsRead)
        QVERIFY(row >= from);
    QList<qint64> passed;
    for (const PassedOverRecord& r : end.passedOver) {
        passed << r.row;
        QCOMPARE(r.code, rows[r.row - 1].code);
        QVERIFY2(r.reason.contains(r.code), qPrintable(r.reason));
    }
    QCOMPARE(observer.passedOver, passed);
    // A barcode is heard only for a label that is drawn; each label drawn starts with its own record and
    // ends once.
    QCOMPARE(observer.barcodes.size(), observer.drawn);
    QCOMPARE(observer.startedCodes, observer.barcodes);
    QCOMPARE(observer.ended.size(), observer.drawn);
    QVERIFY(!surface.documentOpen());
    QCOMPARE(end.failed(), reason == PrintRunEnd::RecordRefused || reason == PrintRunEnd::PrinterFailed);
    if (end.failed())
        QVERIFY(!end.message.isEmpty());
    if (reason == PrintRunEnd::RecordRefused)
        QVERIFY2(end.message.contains(QStringLiteral("高い")), qPrintable(end.message));
}

void TestPrintRunEngine::recordedRun_data() {
    QTest::addColumn<int>("failSendingAt");
    QTest::addColumn<int>("failSentAt");
    QTest::addColumn<QList<int>>("skipped"); // rows stepped over as printed before
    QTest::addColumn<int>("refusedRow");     // a row whose code is not the one expected
    QTest::addColumn<PrintRunEnd::Reason>("reason");
    QTest::addColumn<QList<int>>("printedRows");
    QTest::addColumn<qint64>("endRow");
    using E = PrintRunEnd;
    QTest::newRow("every label written down")
        << None << None << QList<int>{} << None << E::RecordsExhausted << QList<int>{1, 2, 3, 4, 5} << 6LL;
    // Nothing is sent that was not written down first.
    QTest::newRow("journal full before the third")
        << 3 << None << QList<int>{} << None << E::JournalFailed << QList<int>{1, 2} << 3LL;
    // A label the printer took stays printed; the run stops after it.
    QTest::newRow("journal full after the third")
        << None << 3 << QList<int>{} << None << E::JournalFailed << QList<int>{1, 2, 3} << 4LL;
    QTest::newRow("rows printed before stepped over")
        << None << None << QList<int>{1, 3} << None << E::RecordsExhausted << QList<int>{2, 4, 5} << 6LL;
    QTest::newRow("a changed row stops the run")
        << None << None << QList<int>{1} << 4 << E::RecordRefused << QList<int>{2, 3} << 4LL;
}

// A run written down as it prints, and one that goes on from an earlier run: what is sent follows what
// could be written down and what the earlier run printed.
void TestPrintRunEngine::recordedRun() {
    QFETCH(int, failSendingAt);
    QFETCH(int, failSentAt);
    QFETCH(QList<int>, skipped);
    QFETCH(int, refusedRow);
    QFETCH(PrintRunEnd::Reason, reason);
    QFETCH(QList<int>, printedRows);
    QFETCH(qint64, endRow);
    const QList<SampleRow> rows = SampleRows(5);
    QTemporaryDir dir;
    WriteSampleDatabase(dir.filePath("goods.db"), rows);
    auto source = RecordSource::open(
        {"sqlite:" + dir.filePath("goods.db"), "", "", "EMP", "select bar,hi,mei,as2 from "}, dir.path());
    QVERIFY(source.ok());
    NotingRecorder recorder;
    recorder.failSendingAt = failSendingAt;
    recorder.failSentAt = failSentAt;
    PrintRunSetup setup;
    setup.recorder = &recorder;
    // Each row is checked with its own code.
    bool ownCodes = true;
    setup.rowCheck = [&](qint64 row, const QString& code) {
        ownCodes = ownCodes && code == rows[row - 1].code;
        if (row == refusedRow)
            return RowCheck{RowCheck::Refuse, QStringLiteral("changed")};
        return skipped.contains(int(row)) ? RowCheck{RowCheck::Skip} : RowCheck{};
    };
    RecordingSurface surface;
    PrintRun run(*source.value(), surface, setup);
    EngineObserver observer(run, surface);
    const PrintRunEnd end = run.run(observer);
    QVERIFY(ownCodes);
    QCOMPARE(end.reason, reason);
    QCOMPARE(end.row, endRow);
    QStringList expected;
    QList<qint64> expectedRows;
    for (int row : printedRows) {
        expected << rows[row - 1].code;
        expectedRows << row;
    }
    QCOMPARE(PrintedCodes(*surface.log), expected);
    QCOMPARE(end.printed, printedRows.size());
    // Every label sent was written down before, and told as sent after.
    QCOMPARE(recorder.rows, expectedRows);
    QCOMPARE(recorder.sent, int(printedRows.size()));
    QCOMPARE(recorder.notSent, 0);
    if (end.failed())
        QVERIFY(!end.message.isEmpty());
}

// The journal's recorder writes down which labels wait at a paused printer as the printer's answers say:
// a label the printer has since taken is no longer held, so a crash never prints it again.
void TestPrintRunEngine::recorderFollowsHeldLabels() {
    QTemporaryDir dir;
    Result<OpenedJournal> opened = Journal::open(dir.filePath("journal.sqlite"));
    QVERIFY2(opened, qPrintable(opened.error()));
    Journal& journal = opened.value().journal;
    const qint64 run = journal.beginRun({}).value();
    JournalRecorder recorder(journal, run);
    Module1::LabelContent content;
    content.record.code = SampleJan(1);
    for (int n = 1; n <= 3; ++n) {
        QVERIFY(recorder.labelSending(n, content));
        // The first two were taken while the printer was paused, the third after it went on.
        QVERIFY(recorder.labelSent(PrintSurface::SentJob{100 + n, {}, n != 3}));
    }
    QCOMPARE(HeldFlags(journal, run), (QList<bool>{true, true, false}));
    // Paused again after the first had started; then going on releases all.
    recorder.labelsHeld({2, 3});
    QCOMPARE(HeldFlags(journal, run), (QList<bool>{false, true, true}));
    recorder.labelsHeld({});
    QCOMPARE(HeldFlags(journal, run), (QList<bool>{false, false, false}));
    // Numbers the run never sent are no labels of it.
    recorder.labelsHeld({0, 4});
    QCOMPARE(HeldFlags(journal, run), (QList<bool>{false, false, false}));
    PrintRunEnd end;
    end.printed = 3;
    QVERIFY(recorder.finish(end, {}, std::nullopt, {}));
}

void TestPrintRunEngine::printOneRecord_data() {
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("price");
    QTest::addColumn<int>("documents");
    QTest::addColumn<bool>("passedOver");
    QTest::addColumn<bool>("failed");
    QTest::newRow("good") << SampleJan(1) << "100" << 1 << false << false;
    // An empty code prints the label without a barcode (and without a price to check).
    QTest::newRow("empty code") << QString() << "not a price" << 1 << false << false;
    QTest::newRow("wrong check digit") << "4900000000770"
                                       << "100" << 0 << true << false;
    QTest::newRow("price not a number") << SampleJan(1) << "abc" << 0 << false << true;
}

// The label preview's way in: one record's fields, no record read.
void TestPrintRunEngine::printOneRecord() {
    QFETCH(QString, code);
    QFETCH(QString, price);
    QFETCH(int, documents);
    QFETCH(bool, passedOver);
    QFETCH(bool, failed);
    QTemporaryDir dir;
    WriteSampleDatabase(dir.filePath("goods.db"), SampleRows(1));
    auto source = RecordSource::open(
        {"sqlite:" + dir.filePath("goods.db"), "", "", "EMP", "select bar,hi,mei,as2 from "}, dir.path());
    QVERIFY(source.ok());
    RecordingSurface surface;
    PrintRun run(*source.value(), surface, PrintRunSetup{});
    EngineObserver observer(run, surface);
    const PrintRunEnd end = run.printOne({code, "品", "名", price}, observer);
    QCOMPARE(surface.log->documents.size(), documents);
    QCOMPARE(end.passedOver.size(), passedOver ? 1 : 0);
    QCOMPARE(end.failed(), failed);
    if (documents == 1 && code.isEmpty())
        QVERIFY(PrintedCodes(*surface.log).isEmpty());
}

QTEST_MAIN(TestPrintRunEngine)
#include "test_print_run_engine.moc"
