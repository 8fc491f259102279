/*
 * Prints sample product labels into PDF files through QtPrintOutput and checks each file with the
 * poppler command-line tools and zbarimg: the text is extracted, the page is rasterised and its
 * barcode is scanned back. Each test sets up a QPrinter on a 62 x 40 mm page with SetLabelPage,
 * wraps it in a surface, and calls RenderLabel with content from Content and a LabelProgress whose
 * overrides decide cancellation. Other cases check that a cancelled or failing label leaves no
 * file, that a five-label job painted on the surface's worker thread matches the inline job page
 * for page, and that a job whose file cannot be opened fails at each label.
 */
#include "adapters/qt/qt_print_output.h"
#include "common/fonts.h"
#include "printing/label_renderer.h"
#include "support/fixtures.h"
#include "support/sample_label.h"

#include <QFile>
#include <QLocale>
#include <QPageLayout>
#include <QPrinter>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace Module1;

namespace {

// pdftotext gives compatibility forms (the full-width yen sign comes back as ¥): compare in that form.
QString Plain(const QString& s) {
    // Whitespace is removed as well, so line breaks and spacing that pdftotext puts between text
    // runs do not affect contains().
    return s.normalized(QString::NormalizationForm_KC).remove(QRegularExpression(QStringLiteral("\\s")));
}

// A label printer's page: 62 x 40 mm with 2 mm margins.
void SetLabelPage(QPrinter& printer, const QString& file, int dpi) {
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(file);
    // The printsAndScans rows set resolutions from 203 to 1200 dpi here; every other test uses
    // 300.
    printer.setResolution(dpi);
    printer.setPageLayout(QPageLayout(QPageSize(QSizeF(62, 40), QPageSize::Millimeter), QPageLayout::Portrait,
                                      QMarginsF(2, 2, 2, 2), QPageLayout::Millimeter));
}

LabelContent Content(const QString& code, const QString& price) {
    return SampleLabel(code, {1, 0.5, 0}, price);
}

} // namespace

class TestLabelPdf : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void printsAndScans_data();
    void printsAndScans();
    void abortedLabelWritesNothing();
    void workerPaintsTheSamePages_data();
    void workerPaintsTheSamePages();
    void workerReportsAJobThatCannotStart();
};

void TestLabelPdf::initTestCase() {
    QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
    InstallFontSubstitutions();
}

void TestLabelPdf::printsAndScans_data() {
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("scanned");
    QTest::addColumn<int>("dpi");
    QTest::addColumn<QString>("price");
    QTest::newRow("13 digits, 1200 dpi") << "4526018159081"
                                         << "4526018159081" << 1200 << "￥140";
    QTest::newRow("13 digits, 300 dpi") << "4901661318601"
                                        << "4901661318601" << 300 << "￥150";
    QTest::newRow("13 digits, 203 dpi") << "4939099603082"
                                        << "4939099603082" << 203 << "￥120";
    QTest::newRow("13 digits, 600 dpi") << "4946281948210"
                                        << "4946281948210" << 600 << "￥198";
    // The code is given without its check digit. Odd positions sum to 24 and even positions to 34
    // × 3 = 102, so the total is 126 and the check digit is 4. The label must print the code as
    // given, but it scans as 4901234567894.
    QTest::newRow("12 digits get check") << "490123456789"
                                         << "4901234567894" << 1200 << "￥1,280";
    // The leading zeros must survive both the printed text and the scan.
    QTest::newRow("leading zero") << "0012345678905"
                                  << "0012345678905" << 300 << "￥98";
}

void TestLabelPdf::printsAndScans() {
    QFETCH(QString, code);
    QFETCH(QString, scanned);
    QFETCH(int, dpi);
    QFETCH(QString, price);
    QTemporaryDir dir;
    const QString pdf = dir.filePath("label.pdf");
    QPrinter printer(QPrinter::HighResolution);
    SetLabelPage(printer, pdf, dpi);
    QtPrintOutput surface(printer);
    QString priceSource = price;
    // The content gets a bare number, so "￥1,280" becomes "1280". The rendered text must then
    // contain "￥1,280" again, and Plain turns both into the same form.
    priceSource.remove(QChar(0xFFE5)).remove(',');
    // This progress overrides nothing, so the base class's behaviour applies throughout.
    class : public LabelProgress {
    } progress;
    const Result<LabelOutcome> r = RenderLabel(surface, Content(code, priceSource), progress);
    QVERIFY2(r.ok(), qPrintable(r.error()));
    QVERIFY(QFile::exists(pdf));
    // Only the command line's own executable changes zlib's level; any other program keeps the default.
    const QList<int> levels = ZlibLevelBytes(pdf);
    QVERIFY(!levels.isEmpty());
    // 0x9C is the zlib header's flag byte for the default compression level, so every stream found
    // must carry it.
    QCOMPARE(levels, QList<int>(levels.size(), 0x9C));

    const QString text = Plain(RunTool("pdftotext", {pdf, "-"}));
    for (const QString& expected : {QStringLiteral("東京食品商品ラベル"), QStringLiteral("緑茶ペットボトル"),
                                    QStringLiteral("国産茶葉500ml"), price, QStringLiteral("税込価格"), code})
        QVERIFY2(text.contains(Plain(expected)), qPrintable(expected + " not in " + text));

    // The page is rasterised at 300 dpi whatever the print resolution. With -singlefile the output
    // is label.png, with no page suffix.
    RunTool("pdftoppm", {"-r", "300", "-png", "-singlefile", pdf, dir.filePath("label")});
    // --raw prints only the decoded data and -q drops the summary. trimmed() removes the trailing
    // newline.
    const QString decoded = RunTool("zbarimg", {"--raw", "-q", dir.filePath("label.png")}).trimmed();
    QCOMPARE(decoded, scanned);
}

void TestLabelPdf::abortedLabelWritesNothing() {
    QTemporaryDir dir;
    const QString pdf = dir.filePath("label.pdf");
    QPrinter printer(QPrinter::HighResolution);
    SetLabelPage(printer, pdf, 300);
    QtPrintOutput surface(printer);
    struct : LabelProgress {
        // The flag is set as the first pass starts, so the label is abandoned, and that is
        // reported as an ok() result of Cancelled rather than as an error.
        void passStarting() override { cancel = true; }
        bool cancelled() const override { return cancel; }
        bool cancel = false;
    } cancelling;
    const Result<LabelOutcome> r = RenderLabel(surface, Content("4526018159081", "140"), cancelling);
    QVERIFY(r.ok());
    QCOMPARE(r.value(), LabelOutcome::Cancelled);
    QVERIFY(!QFile::exists(pdf));
    // A failing label leaves nothing either, and the next one is a document of its own.
    QVERIFY(!RenderLabel(surface, Content("4526018159081", "abc"), cancelling).ok());
    QVERIFY(!QFile::exists(pdf));
    class : public LabelProgress {
    } quiet;
    QVERIFY(RenderLabel(surface, Content("4526018159081", "140"), quiet).ok());
    QVERIFY(QFile::exists(pdf));
    // Exactly one page means neither the cancelled label nor the failed one left a page in this
    // document.
    QCOMPARE(RunTool("pdfinfo", {pdf}).contains(QRegularExpression("Pages:\\s+1\\n")), true);
}

namespace {

const QStringList Codes = {"4526018159081", "4901661318601", "4939099603082", "4946281948210",
                           "0012345678905"};

// The labels of Codes as the pages of one job on a PDF; the surface paints them on its worker thread
// when asked, and is dropped without finish() when asked.
void PrintOneJob(const QString& pdf, bool onWorker, bool finish) {
    QPrinter printer(QPrinter::HighResolution);
    SetLabelPage(printer, pdf, 300);
    // With OneJob every label becomes a page of the same PDF, which is why the caller expects five
    // pages.
    QtPrintOutput surface(printer, QtPrintOutput::Jobs::OneJob);
    if (onWorker)
        surface.paintOnWorker();
    class : public LabelProgress {
    } quiet;
    for (const QString& code : Codes) {
        const Result<LabelOutcome> r = RenderLabel(surface, Content(code, "140"), quiet);
        // The error text is read only when the result is not ok().
        QVERIFY2(r.ok() && r.value() == LabelOutcome::Printed, qPrintable(r.ok() ? QString() : r.error()));
    }
    // Without finish(), the surface is destroyed when this function returns, and that must still
    // close the PDF before the caller reads it.
    if (finish)
        QVERIFY(surface.finish().ok());
}

} // namespace

void TestLabelPdf::workerPaintsTheSamePages_data() {
    QTest::addColumn<bool>("finish");
    QTest::newRow("finished") << true;
    QTest::newRow("surface dropped unfinished") << false;
}

// Painting on the worker thread changes nothing on the pages, and the job still ends when the surface
// goes without finish().
void TestLabelPdf::workerPaintsTheSamePages() {
    QFETCH(bool, finish);
    QTemporaryDir dir;
    const QString inlinePdf = dir.filePath("inline.pdf");
    const QString workerPdf = dir.filePath("worker.pdf");
    PrintOneJob(inlinePdf, false, true);
    PrintOneJob(workerPdf, true, finish);
    QVERIFY(RunTool("pdfinfo", {workerPdf}).contains(QRegularExpression("Pages:\\s+5\\n")));
    // The extracted text of the whole document must be identical for the two PDFs.
    QCOMPARE(RunTool("pdftotext", {workerPdf, "-"}), RunTool("pdftotext", {inlinePdf, "-"}));
    for (int page = 1; page <= int(Codes.size()); ++page) {
        const QString n = QString::number(page);
        // Each page is rasterised on its own: -f and -l select page n, which writes files such as
        // inline1.pgm and worker1.pgm.
        for (const QString& name : {QStringLiteral("inline"), QStringLiteral("worker")})
            RunTool("pdftoppm", {"-r", "300", "-gray", "-f", n, "-l", n, "-singlefile",
                                 dir.filePath(name + ".pdf"), dir.filePath(name + n)});
        QFile a(dir.filePath("inline" + n + ".pgm"));
        QFile b(dir.filePath("worker" + n + ".pgm"));
        QVERIFY(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
        // Each grey raster must match byte for byte.
        QVERIFY2(a.readAll() == b.readAll(), qPrintable("page " + n + " differs"));
        const QString decoded =
            RunTool("zbarimg", {"--raw", "-q", dir.filePath("worker" + n + ".pgm")}).trimmed();
        QCOMPARE(decoded, Codes[page - 1]);
    }
}

// A job whose file cannot be written fails at its first label, as without the worker, and writes nothing.
void TestLabelPdf::workerReportsAJobThatCannotStart() {
    QTemporaryDir dir;
    // The "missing" subdirectory is never created, so the printer cannot open its output file.
    const QString pdf = dir.filePath("missing/label.pdf");
    QPrinter printer(QPrinter::HighResolution);
    SetLabelPage(printer, pdf, 300);
    QtPrintOutput surface(printer, QtPrintOutput::Jobs::OneJob);
    surface.paintOnWorker();
    class : public LabelProgress {
    } quiet;
    // A second label must fail in the same way, not only the first one.
    for (int label = 0; label < 2; ++label) {
        const Result<LabelOutcome> r = RenderLabel(surface, Content(Codes[0], "140"), quiet);
        QVERIFY(!r.ok());
        QVERIFY2(r.error().contains(QStringLiteral("プリンターに印刷できません")), qPrintable(r.error()));
    }
    // finish() still succeeds on a job whose labels all failed.
    QVERIFY(surface.finish().ok());
    QVERIFY(!QFile::exists(pdf));
}

// QTEST_MAIN creates the application and runs each private slot in turn, feeding the rows from the
// matching _data slot.
QTEST_MAIN(TestLabelPdf)
#include "test_label_pdf.moc"
