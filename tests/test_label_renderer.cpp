/*
 * Tests the label renderer by checking the draw calls that RenderLabel sends to a
 * RecordingSurface: header, rule, the six items, the barcode picture and the code digits, for
 * several offsets. They also cover the body's line-break, width and page scan, refusal of bad
 * adjustments, prices, barcodes and device failures, cancelling between passes, code digit
 * grouping and locale-dependent price text. The last three tests run a whole PrintRun on a thread
 * of its own through WindowLabel, with the progress window as observer, relayed by
 * WindowThreadObserver. They check the run's titles, that the window's cancel button reaches the
 * run, and that the progress window is unloaded afterwards. TestProgress records the progress
 * texts and can cancel at a chosen pass, and initTestCase makes Japanese the default locale that
 * priceText restores.
 */
#include "datasource/record_source.h"
#include "printing/label_renderer.h"
#include "printing/print_run.h"
#include "support/fixtures.h"
#include "support/print_run_fixture.h"
#include "support/recording_surface.h"
#include "ui/catalog/window_catalog.h"
#include "ui/layout/Form3.h"
#include "ui/printing/frmprinting.h"
#include "ui/printing/progress_window_observer.h"
#include "ui/printing/window_thread.h"

#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <functional>

using namespace Module1;

namespace {

// The record code used by most tests; Content builds its barcode from it and the picture and digit
// checks compare against it.
const QString Code = QStringLiteral("4526018159081");

// Builds the barcode for JanPrefix plus the code with the label barcode parameters.
BarcodeImage MakeBarcode(const QString& code) {
    const BarcodeParams p = BarcodeParams::label();
    const Result<BarcodeImage> r = BarcodeCopy(JanPrefix + code, p.BarParam3, p.BarParam4, p.BarParam5);
    // A failed encoding gives a default-constructed image instead of an error, so callers just get
    // an empty barcode.
    return r.ok() ? r.value() : BarcodeImage{};
}

// The barcode is built from the same code as the record, so content made here passes the barcode
// check; bodyCases and refusesBadInput replace it to break that match.
LabelContent Content(const QString& code = Code) {
    LabelContent c;
    c.record = {code, QStringLiteral("緑茶ペットボトル"), QStringLiteral("国産茶葉 500ml"), 1280.0};
    c.barcode = MakeBarcode(code);
    // The first title is the header (call 0) and the second the price caption (call 5).
    c.titles = {QStringLiteral("商品ラベル"), QStringLiteral("税込価格")};
    return c;
}

// Records the progress texts and can act between passes.
struct TestProgress : LabelProgress {
    // The count is raised before onPass runs, so the first pass reports 1.
    void passStarting() override {
        ++passes;
        if (onPass)
            onPass(passes);
    }
    void setProgressText(const QString& text) override { texts << text; }
    // Read by the renderer; onPass may set the flag, as cancelDropsTheLabel does on pass 2.
    bool cancelled() const override { return cancel; }
    int passes = 0;
    QStringList texts;
    std::function<void(int)> onPass;
    bool cancel = false;
};

// The progress window as a run's observer, with something to do once it is shown for a label.
struct ProgressWithStart : ProgressWindowObserver {
    using ProgressWindowObserver::ProgressWindowObserver;
    // The base class handles the label first, so the window is already shown when shown() runs;
    // progressCancelReachesRun relies on that.
    void labelStarting(const LabelRecord& record) override {
        ProgressWindowObserver::labelStarting(record);
        if (shown)
            shown();
    }
    std::function<void()> shown;
};

// One record's label drawn by a run on a thread of its own, as a window's run is, with the progress window
// watching, on a recording surface; the window's cancel is counted and cancels the run.
struct WindowLabel {
    // Writes a one-row sample database and opens it; if opening fails, records stays null, which
    // each window test checks first.
    explicit WindowLabel(WindowRegistry& registry) {
        WriteSampleDatabase(dir.filePath("goods.db"), SampleRows(1));
        auto opened = RecordSource::open(
            {"sqlite:" + dir.filePath("goods.db"), "", "", "EMP", "select bar,hi,mei,as2 from "}, dir.path());
        if (opened.ok())
            records = std::move(opened.value());
        // The cancel callback counts its calls and sets the atomic flag that the run's relay
        // reads.
        observer = std::make_unique<ProgressWithStart>(registry, surface, [this] {
            ++cancelCalls;
            cancel = true;
        });
    }
    // Only the titles of the setup are set. The observer is wrapped in a WindowThreadObserver with
    // the cancel flag, and printOne runs inside RunOffWindowThread.
    PrintRunEnd print(const QStringList& fields, const LabelTitles& titles) {
        PrintRunSetup setup;
        setup.titles = titles;
        PrintRunEnd end;
        WindowThreadObserver relay(*observer, cancel);
        // end is captured by reference and assigned by printOne's result inside the lambda.
        RunOffWindowThread([&] { end = PrintRun(surface, setup).printOne(fields, relay); });
        return end;
    }
    QTemporaryDir dir;
    std::unique_ptr<RecordSource> records;
    RecordingSurface surface;
    std::unique_ptr<ProgressWithStart> observer;
    // Atomic because it is set by the window's cancel callback and read by the run's thread
    // through the relay.
    std::atomic<bool> cancel = false;
    int cancelCalls = 0;
};

// Fields in the order LabelRecordFromFields takes them in refusesBadInput: code, two texts, then
// the price text.
const QStringList GoodFields = {Code, QStringLiteral("緑茶"), QStringLiteral("500ml"),
                                QStringLiteral("1280")};

// Kind, position and text are compared for every call; font size, bold and italic only for Text
// calls, so Picture checks pass 0 and false.
void CheckCall(const RecordedCall& c, RecordedCall::Kind kind, double x, double y, double size, bool bold,
               bool italic, const QString& text) {
    QCOMPARE(c.kind, kind);
    QCOMPARE(c.x, x);
    QCOMPARE(c.y, y);
    QCOMPARE(c.text, text);
    if (kind == RecordedCall::Text) {
        QCOMPARE(c.font.size, size);
        QCOMPARE(c.font.bold, bold);
        QCOMPARE(c.font.italic, italic);
    }
}

// A registry with every window, whose windows closed later are gone before it is.
struct Windows {
    explicit Windows(const AppFixture& app) : registry(app.context()) { RegisterWindows(registry); }
    // Delivers pending deferred deletes so windows closed with deleteLater are destroyed in the
    // body, before the registry member is.
    ~Windows() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
    WindowRegistry registry;
};

// Progress texts are strings of U+25A0 squares; tests compare them by length.
QString Squares(int n) {
    return QString(n, QChar(0x25A0));
}

} // namespace

class TestLabelRenderer : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void labelItems_data();
    void labelItems();
    void bodyCases_data();
    void bodyCases();
    void emptyCodePrintsHeaderOnly();
    void refusesBadInput_data();
    void refusesBadInput();
    void cancelDropsTheLabel();
    void codeDigits_data();
    void codeDigits();
    void priceText_data();
    void priceText();
    void printLabelThroughWindows();
    void progressCancelReachesRun();
    void printLabelFailureClosesProgress();
};

void TestLabelRenderer::initTestCase() {
    // The default locale that priceText restores and that labelItems expects for ￥1,280.
    QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
}

// Positions, sizes and styles of the header and the six items for several offsets.
void TestLabelRenderer::labelItems_data() {
    QTest::addColumn<QString>("size1");
    QTest::addColumn<QString>("size2");
    QTest::addColumn<QString>("size3");
    QTest::addColumn<double>("x0");
    QTest::addColumn<double>("y0");
    QTest::addColumn<double>("a");
    QTest::newRow("zero") << "0"
                          << "0"
                          << "0" << 0.0 << 0.0 << 0.0;
    QTest::newRow("positive") << "5"
                              << "3"
                              << "4" << 5.0 << 3.0 << 4.0;
    QTest::newRow("negative") << "-2"
                              << "-3"
                              << "-2" << -2.0 << -3.0 << -2.0;
    QTest::newRow("fractional") << "1.5"
                                << "0.25"
                                << "6.5" << 1.5 << 0.25 << 6.5;
    // Blanks around a number are accepted and dropped.
    QTest::newRow("blanks around") << " 2 "
                                   << "1"
                                   << "0" << 2.0 << 1.0 << 0.0;
}

void TestLabelRenderer::labelItems() {
    QFETCH(QString, size1);
    QFETCH(QString, size2);
    QFETCH(QString, size3);
    QFETCH(double, x0);
    QFETCH(double, y0);
    QFETCH(double, a);
    LabelContent content = Content();
    // The adjustments are parsed and checked before rendering, as a run reads them once.
    const Result<PrintAdjustments> adjustments = ParsePrintAdjustments(size1, size2, size3);
    QVERIFY2(adjustments.ok(), qPrintable(adjustments.error()));
    content.adjustments = adjustments.value();
    RecordingSurface surface;
    TestProgress progress;
    const Result<LabelOutcome> r = RenderLabel(surface, content, progress);
    QVERIFY2(r.ok(), qPrintable(r.error()));
    QCOMPARE(r.value(), LabelOutcome::Printed);
    QCOMPARE(surface.log->documents.size(), 1);
    const QList<RecordedCall>& d = surface.log->documents.first();
    // Header text, rule, then six items: eight calls in one document.
    QCOMPARE(d.size(), 8);
    // Base font 9 pt: line height 4 mm; printable 60 x 40 mm: width limit 50 mm.
    CheckCall(d[0], RecordedCall::Text, x0 + 9, y0 + 4 / 20.0, a + 8, true, true, "商品ラベル");
    QCOMPARE(d[1].kind, RecordedCall::Line);
    QCOMPARE(d[1].x, x0);
    QCOMPARE(d[1].y, y0 + 4);
    // The rule runs 75 mm from x0, past the 50 mm width limit, and is 3 wide.
    QCOMPARE(d[1].x2, x0 + 75);
    QCOMPARE(d[1].y2, y0 + 4);
    QCOMPARE(d[1].lineWidth, 3);
    CheckCall(d[2], RecordedCall::Text, x0 + 3, y0 + 4, a + 7, true, false, "緑茶ペットボトル");
    CheckCall(d[3], RecordedCall::Text, x0 + 3, y0 + 6.5, a + 8, false, false, "国産茶葉 500ml");
    // The price 1280.0 is formatted for the Japanese default locale as ￥1,280.
    CheckCall(d[4], RecordedCall::Text, x0 + 13, y0 + 9.7, a + 11, true, true, QStringLiteral("￥1,280"));
    CheckCall(d[5], RecordedCall::Text, x0 + 1, y0 + 11, a + 6.5, true, true, "税込価格");
    // The picture call carries the code as its text; its bottom must stay above the digits line at
    // y0 + 21.
    CheckCall(d[6], RecordedCall::Picture, x0 + 1, y0 + 14, 0, false, false, Code);
    QCOMPARE(d[6].width, 32.0);
    QVERIFY(d[6].y + d[6].height < y0 + 21);
    // The digits line is CodeDigits of the code: one, six and six digits split by two spaces.
    CheckCall(d[7], RecordedCall::Text, x0 + 4, y0 + 21, a + 8, true, false, "4  526018  159081");
    QCOMPARE(d[2].font.family, QStringLiteral("ＭＳ Ｐゴシック"));
    // One progress text of 25 squares: a single body pass.
    QCOMPARE(progress.texts, QStringList{Squares(25)});
    // The document is ended once the label is done.
    QVERIFY(!surface.documentOpen());
}

// The body's scan: line breaks, the width cut and the page test. The body is driven directly because a
// code with a line break gets no barcode and so never reaches it in a run.
void TestLabelRenderer::bodyCases_data() {
    QTest::addColumn<QString>("code");
    QTest::addColumn<double>("width");
    QTest::addColumn<QString>("size2");
    // Parts before each line break are printed as plain lines; squares lists the lengths of the
    // progress texts in order.
    QTest::addColumn<QStringList>("plainLines"); // texts printed before the items
    QTest::addColumn<int>("newPageAt");          // index of the new page among the calls, -1 none
    QTest::addColumn<QList<int>>("squares");
    QTest::newRow("line break") << "49012\r\nabc" << 60.0 << "0" << QStringList{"49012"} << -1
                                << QList<int>{25};
    QTest::newRow("short first line")
        << "1\r\nabcdef" << 60.0 << "0" << QStringList{"1"} << -1 << QList<int>{8, 25};
    // What is left after the first break is shorter than the first line: the items follow at once.
    QTest::newRow("two breaks") << "12345\r\n12\r\nx" << 60.0 << "0" << QStringList{"12345"} << -1
                                << QList<int>{25};
    // A leading break prints one empty plain line before the items.
    QTest::newRow("starts with break")
        << "\r\n12" << 60.0 << "0" << QStringList{""} << -1 << QList<int>{12, 25};
    // Width 30 mm: limit 20 mm; at 8 pt a character is 1.6 mm, so the seventh passes the limit.
    QTest::newRow("width cut") << Code << 30.0 << "0" << QStringList{} << -1 << QList<int>{11, 25};
    // One character less: the cut leaves six, no more than the scan went past, so the items follow at once.
    QTest::newRow("cut leaves no more than scanned")
        << Code.left(12) << 30.0 << "0" << QStringList{} << -1 << QList<int>{25};
    // Width 11 mm: limit 1 mm; even one character is too wide, and the scan still ends.
    QTest::newRow("nothing fits") << "123" << 11.0 << "0" << QStringList{} << -1 << QList<int>{8, 16, 25};
    // Height 40 mm: 10 lines of 4 mm; Y0 + 4 beyond (10 - 4) x 4 starts a new page.
    QTest::newRow("new page") << Code << 60.0 << "21" << QStringList{} << 2 << QList<int>{25};
    // Offset 20: Y0 + 4 is 24, not beyond 24, so no new page starts.
    QTest::newRow("just fits the page") << Code << 60.0 << "20" << QStringList{} << -1 << QList<int>{25};
}

void TestLabelRenderer::bodyCases() {
    QFETCH(QString, code);
    QFETCH(double, width);
    QFETCH(QString, size2);
    QFETCH(QStringList, plainLines);
    QFETCH(int, newPageAt);
    QFETCH(QList<int>, squares);
    LabelContent content = Content(code);
    // The barcode always comes from Code, so only the record code varies between rows.
    content.barcode = MakeBarcode(Code);
    content.adjustments.offsetY = size2.toDouble();
    RecordingSurface surface;
    surface.width = width;
    TestProgress progress;
    LabelJob job{surface, content, progress};
    // CheckLabelContent must pass for Code; for other codes its result is not required, only its
    // filling of the job, whose offsetY is checked next.
    QVERIFY(CheckLabelContent(job).ok() || code != Code);
    QCOMPARE(job.offsetY, size2.toDouble());
    // The steps in a run's order: prepare the printer, then header, then body.
    PrepareLabelPrinter(job);
    PrintLabelHeader(job);
    const Result<LabelOutcome> r = PrintLabelBody(job);
    QVERIFY2(r.ok(), qPrintable(r.error()));
    QCOMPARE(surface.log->documents.size(), 1);
    const QList<RecordedCall>& d = surface.log->documents.first();
    // Eight calls plus one per plain line, plus one when a new page starts.
    QCOMPARE(d.size(), 8 + plainLines.size() + (newPageAt >= 0 ? 1 : 0));
    // Plain lines start one 4 mm line below the offset.
    double y = job.offsetY + 4;
    for (int i = 0; i < plainLines.size(); ++i) {
        // Each plain line at X0 + 10, 8 pt, neither bold nor italic, one line below the other.
        CheckCall(d[2 + i], RecordedCall::Text, 10, y, 8, false, false, plainLines[i]);
        // Plain lines are 8 × 0.45 = 3.6 mm apart.
        y += 8 * 0.45;
    }
    if (newPageAt >= 0) {
        QCOMPARE(d[newPageAt].kind, RecordedCall::NewPage);
        // No picture comes before the new page: the barcode is drawn on the new page.
        for (int i = 0; i < newPageAt; ++i)
            QVERIFY(d[i].kind != RecordedCall::Picture);
    }
    // The last call is always the digits line of the content's own code.
    QCOMPARE(d.last().text, CodeDigits(code));
    QList<int> seen;
    for (const QString& t : progress.texts)
        seen << int(t.size());
    QCOMPARE(seen, squares);
}

void TestLabelRenderer::emptyCodePrintsHeaderOnly() {
    // An empty code with no price draws only the header and its rule, and no body pass starts.
    LabelContent content = Content(QString());
    content.record.price.reset();
    RecordingSurface surface;
    TestProgress progress;
    const Result<LabelOutcome> r = RenderLabel(surface, content, progress);
    QVERIFY2(r.ok(), qPrintable(r.error()));
    QCOMPARE(surface.log->documents.size(), 1);
    QCOMPARE(surface.log->documents.first().size(), 2);
    QCOMPARE(surface.log->documents.first()[0].text, QStringLiteral("商品ラベル"));
    QCOMPARE(surface.log->documents.first()[1].kind, RecordedCall::Line);
    QCOMPARE(progress.passes, 0);
}

// Bad input stops the label with a clear message and nothing of it is sent.
void TestLabelRenderer::refusesBadInput_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("message");
    QTest::newRow("SIZE1 letters") << "size1"
                                   << "abc"
                                   << "SIZE1";
    QTest::newRow("SIZE2 empty") << "size2"
                                 << ""
                                 << "SIZE2";
    QTest::newRow("SIZE3 not a number") << "size3"
                                        << "1x"
                                        << "SIZE3";
    QTest::newRow("SIZE3 too small") << "size3"
                                     << "-7"
                                     << "SIZE3";
    QTest::newRow("price letters") << "price"
                                   << "abc"
                                   << "価格「abc」";
    QTest::newRow("price empty") << "price"
                                 << ""
                                 << "価格";
    QTest::newRow("no barcode") << "barcode"
                                << ""
                                << "4526018159081";
    // A barcode made from another code is refused, and the message names the record's code.
    QTest::newRow("another record's barcode") << "barcode"
                                              << "4901661318601"
                                              << "4526018159081";
    QTest::newRow("code with line break") << "code"
                                          << "4526018159081\r\n1"
                                          << "バーコード";
    // failOnEnd makes ending the document fail, and the error mentions the printer.
    QTest::newRow("device refuses") << "device"
                                    << ""
                                    << "プリンター";
}

// Size and price rows are checked at the parsing step and return early; the others go through
// RenderLabel.
void TestLabelRenderer::refusesBadInput() {
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(QString, message);
    LabelContent content = Content();
    RecordingSurface surface;
    // The adjustments are read once for the whole run, before any label.
    if (field.startsWith("size")) {
        const Result<PrintAdjustments> read = ParsePrintAdjustments(
            field == "size1" ? value : "0", field == "size2" ? value : "0", field == "size3" ? value : "0");
        QVERIFY(!read.ok());
        QVERIFY2(read.error().contains(message), qPrintable(read.error()));
        return;
    }
    // So is the record, before its label.
    if (field == "price") {
        const Result<LabelRecord> read = LabelRecordFromFields({Code, "緑茶", "500ml", value});
        QVERIFY(!read.ok());
        QVERIFY2(read.error().contains(message), qPrintable(read.error()));
        return;
    }
    if (field == "barcode")
        content.barcode = MakeBarcode(value);
    else if (field == "code")
        content.record.code = value;
    else if (field == "device")
        surface.failOnEnd = true;
    TestProgress progress;
    const Result<LabelOutcome> r = RenderLabel(surface, content, progress);
    // A refused label leaves no document, none open and no pending calls on the surface.
    QVERIFY(!r.ok());
    QVERIFY2(r.error().contains(message), qPrintable(r.error()));
    QVERIFY(surface.log->documents.isEmpty());
    QVERIFY(!surface.documentOpen());
    QVERIFY(surface.current.isEmpty());
}

void TestLabelRenderer::cancelDropsTheLabel() {
    LabelContent content = Content();
    RecordingSurface surface;
    // Width 30 gives two passes, as the width cut row of bodyCases shows (11 then 25 squares).
    surface.width = 30; // two passes
    TestProgress progress;
    progress.onPass = [&progress](int pass) {
        if (pass == 2)
            progress.cancel = true;
    };
    const Result<LabelOutcome> r = RenderLabel(surface, content, progress);
    QVERIFY(r.ok());
    // Cancelling is an ok result with the Cancelled outcome: no document, one abort.
    QCOMPARE(r.value(), LabelOutcome::Cancelled);
    QVERIFY(surface.log->documents.isEmpty());
    QCOMPARE(surface.log->aborted, 1);
    // The next label starts afresh.
    progress.cancel = false;
    // The same surface and progress are reused; the full eight calls show that the abort left no
    // state behind.
    const Result<LabelOutcome> next = RenderLabel(surface, Content(), progress);
    QVERIFY(next.ok());
    QCOMPARE(next.value(), LabelOutcome::Printed);
    QCOMPARE(surface.log->documents.size(), 1);
    QCOMPARE(surface.log->documents.first().size(), 8);
}

// Groups the first digit, the next six and up to six more; digits past the thirteenth are dropped,
// and an empty code keeps only the two separators.
void TestLabelRenderer::codeDigits_data() {
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("digits");
    QTest::newRow("13") << "4526018159081"
                        << "4  526018  159081";
    QTest::newRow("12") << "452601815908"
                        << "4  526018  15908";
    QTest::newRow("8") << "49123456"
                       << "4  912345  6";
    QTest::newRow("longer") << "452601815908199"
                            << "4  526018  159081";
    QTest::newRow("empty") << ""
                           << "    ";
}

void TestLabelRenderer::codeDigits() {
    QFETCH(QString, code);
    QFETCH(QString, digits);
    QCOMPARE(CodeDigits(code), digits);
}

void TestLabelRenderer::priceText_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("source");
    // An empty expected text means ParsePrice must fail.
    QTest::addColumn<QString>("text"); // empty = an error
    const QString nbsp = QString(QChar(0x00A0));
    QTest::newRow("whole") << "ja_JP"
                           << "1280"
                           << "￥1,280";
    QTest::newRow("small") << "ja_JP"
                           << "98"
                           << "￥98";
    QTest::newRow("grouped input") << "ja_JP"
                                   << "1,280"
                                   << "￥1,280";
    // Negative prices carry a minus sign before the symbol, never the accounting parentheses.
    QTest::newRow("negative") << "ja_JP"
                              << "-1980"
                              << "-￥1,980";
    QTest::newRow("negative grouped input") << "ja_JP"
                                            << "-1,980"
                                            << "-￥1,980";
    // Rounded to whole yen, -0.4 becomes ￥0 without a sign.
    QTest::newRow("negative rounding to zero") << "ja_JP"
                                               << "-0.4"
                                               << "￥0";
    QTest::newRow("negative, symbol first elsewhere") << "en_US"
                                                      << "-1980"
                                                      << "-$1,980";
    QTest::newRow("symbol after the number") << "de_DE"
                                             << "1980"
                                             << "1.980" + nbsp + "€";
    QTest::newRow("negative, symbol after the number") << "de_DE"
                                                       << "-1980"
                                                       << "-1.980" + nbsp + "€";
    // In de_DE the comma is the decimal mark, and the fraction is shown with two decimals.
    QTest::newRow("negative fraction, symbol after") << "de_DE"
                                                     << "-19,8"
                                                     << "-19,80" + nbsp + "€";
    // C/POSIX (cron, service units) has no currency: the price is shown as in Japan.
    QTest::newRow("C locale") << "C"
                              << "140"
                              << "￥140";
    QTest::newRow("C locale, negative") << "C"
                                        << "-1980"
                                        << "-￥1,980";
    // Fifteen nines is the largest price accepted; -10^15 is already refused.
    QTest::newRow("largest exact price") << "ja_JP"
                                         << "999999999999999"
                                         << "￥999,999,999,999,999";
    // A double cannot hold these exactly; the label would show another number.
    QTest::newRow("too large") << "ja_JP"
                               << "9223372036854775807"
                               << "";
    QTest::newRow("too large, negative") << "ja_JP"
                                         << "-1000000000000000"
                                         << "";
    QTest::newRow("letters") << "ja_JP"
                             << "abc"
                             << "";
    QTest::newRow("empty") << "ja_JP"
                           << ""
                           << "";
}

void TestLabelRenderer::priceText() {
    QFETCH(QString, locale);
    QFETCH(QString, source);
    QFETCH(QString, text);
    // ParsePrice and PriceText both read the default locale, so both run under the row's locale.
    QLocale::setDefault(QLocale(locale));
    const Result<double> price = ParsePrice(source);
    const QString shown = price.ok() ? PriceText(price.value()) : QString();
    // Restored before any check, since a failed check returns at once and would leave the row's
    // locale for later tests.
    QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
    if (text.isEmpty()) {
        QVERIFY(!price.ok());
    } else {
        QVERIFY2(price.ok(), qPrintable(price.error()));
        QCOMPARE(shown, text);
    }
}

// A run's label through the progress window: the run's titles, no layout window loaded, the progress
// window closed after the label.
void TestLabelRenderer::printLabelThroughWindows() {
    AppFixture app;
    Windows windows(app);
    WindowRegistry& registry = windows.registry;
    WindowLabel label(registry);
    QVERIFY(label.records);
    const PrintRunEnd end = label.print(GoodFields, {QStringLiteral("見出し"), QStringLiteral("税込")});
    QVERIFY2(!end.failed(), qPrintable(end.message));
    QCOMPARE(end.printed, 1);
    QCOMPARE(label.surface.log->documents.size(), 1);
    const QList<RecordedCall>& d = label.surface.log->documents.first();
    QCOMPARE(d[0].text, QStringLiteral("見出し"));
    QCOMPARE(d[5].text, QStringLiteral("税込"));
    // The run draws without loading the layout window, and the progress window is unloaded after
    // the label.
    QVERIFY(!registry.isLoaded("Form3"));
    QVERIFY(!registry.isLoaded("frmprinting"));
}

void TestLabelRenderer::progressCancelReachesRun() {
    AppFixture app;
    Windows windows(app);
    WindowRegistry& registry = windows.registry;
    WindowLabel label(registry);
    QVERIFY(label.records);
    QString progressSeen = QStringLiteral("unset");
    // The click arrives once the progress window is shown, before the body's first pass.
    label.observer->shown = [&] {
        auto* progress = qobject_cast<frmprinting*>(registry.find("frmprinting"));
        QVERIFY(progress);
        QVERIFY(progress->isVisible());
        QCOMPARE(progress->windowTitle(), QStringLiteral("   印刷処理中"));
        progressSeen = progress->progressText();
        QTest::mouseClick(progress->findChild<QPushButton*>("comcancel1"), Qt::LeftButton);
    };
    const PrintRunEnd end = label.print(GoodFields, {});
    // The click ends the run as Cancelled with nothing printed; the cancel callback ran once and
    // the surface aborted once.
    QCOMPARE(end.reason, PrintRunEnd::Cancelled);
    QCOMPARE(end.printed, 0);
    QCOMPARE(progressSeen, QString());
    QCOMPARE(label.cancelCalls, 1);
    QVERIFY(label.surface.log->documents.isEmpty());
    QCOMPARE(label.surface.log->aborted, 1);
    // The progress window is unloaded after a cancelled run too.
    QVERIFY(!registry.isLoaded("frmprinting"));
}

void TestLabelRenderer::printLabelFailureClosesProgress() {
    AppFixture app;
    Windows windows(app);
    WindowRegistry& registry = windows.registry;
    WindowLabel label(registry);
    QVERIFY(label.records);
    // The device fails when the document is ended, so the run ends as PrinterFailed, closes the
    // progress window, keeps no document and never calls cancel.
    label.surface.failOnEnd = true;
    const PrintRunEnd end = label.print(GoodFields, {});
    QCOMPARE(end.reason, PrintRunEnd::PrinterFailed);
    QVERIFY(!registry.isLoaded("frmprinting"));
    QVERIFY(label.surface.log->documents.isEmpty());
    QCOMPARE(label.cancelCalls, 0);
}

// Generates main with a Qt application for the test object; the moc include is needed because
// Q_OBJECT is declared in this file.
QTEST_MAIN(TestLabelRenderer)
#include "test_label_renderer.moc"
