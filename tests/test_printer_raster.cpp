// Labels through a thermal label printer's own driver on the real scheduler: the CUPS sample ZPL driver
// on a queue whose "printer" is a listener of the test, read back from the ZPL it receives.
#include "adapters/cups/queue_facts.h"
#include "adapters/qt/qt_print_output.h"
#include "adapters/qt/qt_printer_system.h"
#include "common/units.h"
#include "printing/label_renderer.h"
#include "printing/screen_surface.h"
#include "support/cups_queue.h"
#include "support/fixtures.h"
#include "support/label_dots.h"
#include "support/sample_label.h"
#include "support/zpl_decoder.h"
#include "support/zpl_listener.h"

#include <QPrinter>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

using namespace Module1;

namespace {

// Two EAN-13 codes. The run test prints one label for each, and the refusal test renders the first
// one refused and then prints the second.
const QStringList Codes = {QStringLiteral("4526018159081"), QStringLiteral("4901234567894")};

LabelContent Content(const QString& code, const QString& size1, const QString& size3 = QStringLiteral("0")) {
    return SampleLabel(code, {size1.toDouble(), 0.5, size3.toDouble()});
}

// A ZPL label printer queue of the test's own, at `dpi`, on 60 x 30 mm labels by default, printing to the
// listener. Removed when it goes.
struct ZplQueue {
    // The name takes the first 10 hex digits of a fresh UUID, so each queue is new and never meets
    // one left by another run. lpadmin -E enables the queue, -v points its device at the listener
    // on localhost, and -m gives it the CUPS sample ZPL driver. PageSize w171h85 is 171 x 85
    // points, which is 60.33 x 29.99 mm (171 / 72 x 25.4 = 60.325).
    ZplQueue(int port, int dpi) : name("Tagmill_Z" + QUuid::createUuid().toString(QUuid::Id128).left(10)) {
        // Tests check `created` before using the queue. A failed lpadmin leaves it false.
        created = RunCupsCommand(
            "lpadmin", {"-p", name, "-E", "-v", QStringLiteral("socket://127.0.0.1:%1").arg(port), "-m",
                        "drv:///sample.drv/zebra.ppd", "-o", QStringLiteral("Resolution=%1dpi").arg(dpi),
                        "-o", "PageSize-default=w171h85"});
    }
    // Runs even when creation failed. Deleting a queue that does not exist only makes lpadmin
    // fail, and its result is ignored.
    ~ZplQueue() { RunCupsCommand("lpadmin", {"-x", name}); }
    // Not copyable, so the destructor deletes each queue once.
    ZplQueue(const ZplQueue&) = delete;
    ZplQueue& operator=(const ZplQueue&) = delete;
    const QString name;
    bool created = false;
};

} // namespace

// Checks what the app learns about CUPS queues, how it applies a printer selection to a QPrinter,
// and what the ZPL driver finally prints.
class TestPrinterRaster : public QObject {
    Q_OBJECT
private slots:
    void documentForDriver_data();
    void documentForDriver();
    void paperNames_data();
    void paperNames();
    void printerSelection_data();
    void printerSelection();
    void labelPrinterKeepsItsResolution();
    void labelsOnTheDots_data();
    void labelsOnTheDots();
    void usualAdjustmentsPrint_data();
    void usualAdjustmentsPrint();
    void barcodeOutsideIsRefused_data();
    void barcodeOutsideIsRefused();
};

// Each row pairs the text of a PPD with the document kind the app should send. A cups-raster
// filter beats a pwg-raster one. A line starting "*%" is a comment and counts for nothing. No PPD
// at all falls back to PDF. foomatic-rip, named bare or by its full path, gets DotsPdf.
void TestPrinterRaster::documentForDriver_data() {
    QTest::addColumn<QByteArray>("ppd");
    QTest::addColumn<int>("document");
    QTest::newRow("label driver") << QByteArray(
                                         "*cupsFilter: \"application/vnd.cups-raster 50 rastertolabel\"\n")
                                  << int(QueueDocument::CupsRaster);
    QTest::newRow("driverless") << QByteArray("*cupsFilter2: \"image/pwg-raster image/pwg-raster 0 -\"\n")
                                << int(QueueDocument::PwgRaster);
    QTest::newRow("both, raster wins")
        << QByteArray("*cupsFilter2: \"image/pwg-raster image/pwg-raster 0 -\"\n"
                      "*cupsFilter2: \"application/vnd.cups-raster application/vnd.x 0 x\"\n")
        << int(QueueDocument::CupsRaster);
    QTest::newRow("PostScript printer")
        << QByteArray("*cupsFilter: \"application/vnd.cups-postscript 0 x\"\n") << int(QueueDocument::Pdf);
    QTest::newRow("commented out") << QByteArray("*% cupsFilter: \"application/vnd.cups-raster 0 x\"\n")
                                   << int(QueueDocument::Pdf);
    QTest::newRow("no description") << QByteArray() << int(QueueDocument::Pdf);
    QTest::newRow("driverless, Apple raster only")
        << QByteArray(
               "*cupsFilter2: \"image/png image/png 0 -\"\n*cupsFilter2: \"image/urf image/urf 100 -\"\n")
        << int(QueueDocument::AppleRaster);
    QTest::newRow("Ghostscript through foomatic-rip")
        << QByteArray("*cupsFilter:\t\"application/vnd.cups-postscript 100 foomatic-rip\"\n"
                      "*cupsFilter:\t\"application/vnd.cups-pdf 0 foomatic-rip\"\n")
        << int(QueueDocument::DotsPdf);
    QTest::newRow("foomatic-rip by its path")
        << QByteArray("*cupsFilter2: \"application/vnd.cups-pdf application/vnd.x 0 "
                      "/usr/lib/cups/filter/foomatic-rip\"\n")
        << int(QueueDocument::DotsPdf);
}

// The enum is compared as int because that is how the data column stores it.
void TestPrinterRaster::documentForDriver() {
    QFETCH(QByteArray, ppd);
    QFETCH(int, document);
    QCOMPARE(int(DocumentForPpd(ppd)), document);
}

// Papers come as PPD custom sizes in points, as PWG names in mm or inches, or as plain "WxHmm". A
// zero side, an unparsable name or an empty one gives no paper.
void TestPrinterRaster::paperNames_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("known");
    QTest::addColumn<QSizeF>("mm");
    QTest::newRow("PPD custom size") << "w171h85" << true << QSizeF(60.33, 29.99);
    QTest::newRow("PWG name") << "iso_a4_210x297mm" << true << QSizeF(210, 297);
    // A driver's size the PWG registry lacks, as the scheduler reports it in media-default.
    QTest::newRow("PWG custom name") << "custom_62.09x28.93mm_62.09x28.93mm" << true << QSizeF(62.09, 28.93);
    QTest::newRow("PWG label name, inches")
        << "oe_2.25x1.25-label_2.25x1.25in" << true << QSizeF(57.15, 31.75);
    QTest::newRow("millimetres") << "60x30mm" << true << QSizeF(60, 30);
    QTest::newRow("zero") << "0x30mm" << false << QSizeF();
    QTest::newRow("nonsense") << "label" << false << QSizeF();
    QTest::newRow("empty") << "" << false << QSizeF();
}

// Sizes are allowed 0.05 mm of slack, since point sizes such as w171h85 do not come out to round
// millimetres.
void TestPrinterRaster::paperNames() {
    QFETCH(QString, name);
    QFETCH(bool, known);
    QFETCH(QSizeF, mm);
    const std::optional<QueuePaper> paper = PaperNamed(name);
    QCOMPARE(paper.has_value(), known);
    if (known) {
        QVERIFY2(
            std::fabs(paper->millimetres.width() - mm.width()) < 0.05 &&
                std::fabs(paper->millimetres.height() - mm.height()) < 0.05,
            qPrintable(
                QStringLiteral("%1 x %2").arg(paper->millimetres.width()).arg(paper->millimetres.height())));
    }
}

// An empty `mm` means the selection must be refused. An empty `queue` means the test's own queue.
void TestPrinterRaster::printerSelection_data() {
    QTest::addColumn<QString>("paper");
    QTest::addColumn<QString>("queue"); // empty: the test's queue
    QTest::addColumn<QSizeF>("mm");     // empty: refused
    QTest::newRow("queue's default") << ""
                                     << "" << QSizeF(60.33, 29.99);
    QTest::newRow("driver's size") << "w288h360"
                                   << "" << QSizeF(101.6, 127);
    QTest::newRow("millimetres") << "50x25mm"
                                 << "" << QSizeF(50, 25);
    QTest::newRow("unknown paper") << "label"
                                   << "" << QSizeF();
    QTest::newRow("unknown queue") << ""
                                   << "Tagmill_NoSuchQueue" << QSizeF();
}

void TestPrinterRaster::printerSelection() {
    QFETCH(QString, paper);
    QFETCH(QString, queue);
    QFETCH(QSizeF, mm);
    // Only the queue's PPD facts matter here. Nothing is printed, so port 1 is never connected to.
    ZplQueue zpl(1, 203);
    QVERIFY(zpl.created);
    QPrinter printer(QPrinter::HighResolution);
    const Status selected = ApplyPrinterSelection(printer, {queue.isEmpty() ? zpl.name : queue, paper});
    if (mm.isEmpty()) {
        QVERIFY(!selected.ok());
        // A refusal must name what was wrong: the unknown queue, or the paper when the queue was
        // the test's own.
        QVERIFY2(selected.error().contains(queue.isEmpty() ? paper : queue), qPrintable(selected.error()));
        return;
    }
    QVERIFY2(selected.ok(), qPrintable(selected.error()));
    // w288h360 is 288 / 72 x 25.4 = 101.6 mm by 127 mm. The page is allowed 0.1 mm of slack.
    const QRectF page = printer.paperRect(QPrinter::Millimeter);
    QVERIFY2(std::fabs(page.width() - mm.width()) < 0.1 && std::fabs(page.height() - mm.height()) < 0.1,
             qPrintable(QStringLiteral("%1 x %2").arg(page.width()).arg(page.height())));
    // Label printers print to the edge.
    QCOMPARE(printer.pageRect(QPrinter::Millimeter), page);
}

// A resolution chosen for a label printer (a print dialog's, or one saved with the printer) would scale
// every dot its driver prints: the driver's own stands.
void TestPrinterRaster::labelPrinterKeepsItsResolution() {
    // The queue runs at 203 dpi. Asking for 600 dpi, and then 1200 dpi in a selection that names
    // no queue, must both leave the printer at 203.
    ZplQueue zpl(1, 203);
    QVERIFY(zpl.created);
    QPrinter printer(QPrinter::HighResolution);
    QVERIFY(ApplyPrinterSelection(printer, {zpl.name, {}, 600}).ok());
    QCOMPARE(printer.resolution(), 203);
    QVERIFY(ApplyPrinterSelection(printer, {{}, {}, 1200}).ok());
    QCOMPARE(printer.resolution(), 203);
}

void TestPrinterRaster::labelsOnTheDots_data() {
    QTest::addColumn<int>("dpi");
    QTest::addColumn<bool>("oneJob"); // the run as one job, spooled as it is made
    QTest::newRow("203 dpi") << 203 << false;
    QTest::newRow("300 dpi") << 300 << false;
    QTest::newRow("600 dpi") << 600 << false;
    QTest::newRow("203 dpi, one job") << 203 << true;
}

// Prints real labels through CUPS and the ZPL driver to the listener, then decodes the ZPL. It
// checks page size, bar widths in dots and that the result scans.
void TestPrinterRaster::labelsOnTheDots() {
    QFETCH(int, dpi);
    QFETCH(bool, oneJob);
    // The listener stands in for the printer. The queue's socket device connects to its port.
    ZplListener printer;
    QVERIFY(printer.listening());
    ZplQueue queue(printer.port(), dpi);
    QVERIFY(queue.created);

    // Nothing chosen: the queue's own paper and resolution.
    QPrinter qprinter(QPrinter::HighResolution);
    // The selection names only the queue, so paper and resolution come from the driver.
    const Status selected = ApplyPrinterSelection(qprinter, {queue.name});
    QVERIFY2(selected.ok(), qPrintable(selected.error()));
    QCOMPARE(qprinter.resolution(), dpi);
    const std::optional<QueueFacts> facts = ReadQueueFacts(queue.name);
    QVERIFY(facts);
    // The sample ZPL driver takes CUPS raster, so the app must send raster to it.
    QCOMPARE(int(facts->document), int(QueueDocument::CupsRaster));

    // PerLabel spools each label as its own job. OneJob gathers the whole run and sends it only on
    // finish().
    QtPrintOutput surface(qprinter, oneJob ? QtPrintOutput::Jobs::OneJob : QtPrintOutput::Jobs::PerLabel);
    LabelProgress quiet;
    for (const QString& code : Codes) {
        qprinter.setDocName("Tagmill " + code);
        const Result<LabelOutcome> r = RenderLabel(surface, Content(code, "1"), quiet);
        QVERIFY2(r.ok(), qPrintable(r.error()));
    }
    if (oneJob) {
        const Status sent = surface.finish();
        QVERIFY2(sent.ok(), qPrintable(sent.error()));
    }
    const int jobs = oneJob ? 1 : int(Codes.size());
    // Waits up to 30 s for the expected number of jobs to reach the listener.
    QVERIFY2(printer.waitForJobs(jobs, 30000), "the driver did not send every label");
    QList<ZplLabel> labels;
    for (int j = 0; j < jobs; ++j)
        labels += DecodeZpl(printer.jobs()[j]);
    QCOMPARE(labels.size(), Codes.size());

    QTemporaryDir dir;
    const double dotsPerMm = dpi / MillimetresPerInch;
    for (qsizetype i = 0; i < Codes.size(); ++i) {
        const ZplLabel& label = labels[i];
        // The queue's paper, 171 x 85 points, in the printer's dots.
        QCOMPARE(label.printWidth, qRound(171.0 * dpi / 72));
        QCOMPARE(label.image.height(), qRound(85.0 * dpi / 72));

        // A row through the bars (Y0 + 14 to Y0 + 19 mm): every bar and space its nominal width in dots.
        const BarcodeImage barcode = Content(Codes[i], "1").barcode;
        // The module width the renderer chose, in dots, must be a whole number. Otherwise bars of
        // equal nominal width would come out uneven after rasterising.
        const double module = BarcodeModuleMm(barcode, 32, dpi) * dotsPerMm;
        QCOMPARE(module, std::round(module));
        // Scans at 16.5 mm from the top. At 203 dpi that is 7.992 dots/mm x 16.5 = 131.87,
        // truncated to row 131.
        const int row = int((0.5 + 16) * dotsPerMm);
        QList<int> runs = DarkLightRuns(label.image, row);
        const QList<int> nominal = NominalRuns(barcode);
        // The count of dark and light runs must match the barcode's element count. Each run must
        // be exactly its nominal modules times the module width in dots.
        QCOMPARE(runs.size(), nominal.size());
        for (qsizetype k = 0; k < runs.size(); ++k)
            QVERIFY2(runs[k] == nominal[k] * int(std::round(module)),
                     qPrintable(QStringLiteral("element %1: %2 dots, nominal %3 x %4")
                                    .arg(k)
                                    .arg(runs[k])
                                    .arg(nominal[k])
                                    .arg(module)));
        // Black or white only: the driver got no grey to dither.
        const QString scanned = Scan(label.image, dir.filePath(QStringLiteral("label%1.png").arg(i)));
        QCOMPARE(scanned, QStringLiteral("EAN-13:") + Codes[i]);
    }
}

void TestPrinterRaster::usualAdjustmentsPrint_data() {
    QTest::addColumn<QString>("size1");
    QTest::addColumn<QString>("size3");
    QTest::newRow("at the left edge") << "-1"
                                      << "0";
    QTest::newRow("larger texts") << "1"
                                  << "4";
    QTest::newRow("smaller texts") << "1"
                                   << "-6";
    QTest::newRow("far right") << "20"
                               << "0";
}

// The check refuses what cannot scan, not the adjustments shops use: texts a few points larger may touch
// the tops of the bars and still leave most of them clear.
void TestPrinterRaster::usualAdjustmentsPrint() {
    QFETCH(QString, size1);
    QFETCH(QString, size3);
    // The same adjustments are tried at each of three resolutions. The preview page is the queue's
    // 171 x 85 point label in mm, printable to its edges.
    for (const double dpi : {203.0, 300.0, 600.0}) {
        PaperGeometry label;
        label.printableWidth = 171 * MillimetresPerInch / 72;
        label.printableHeight = 85 * MillimetresPerInch / 72;
        label.paper = QRectF(0, 0, label.printableWidth, label.printableHeight);
        label.dotsPerInch = dpi;
        ScreenSurface preview(label);
        LabelProgress quiet;
        // Rendering to the preview runs the same check as printing. Here the check must pass.
        const Result<LabelOutcome> r = RenderLabel(preview, Content(Codes[0], size1, size3), quiet);
        QVERIFY2(r.ok(), qPrintable(QStringLiteral("%1 dpi: %2").arg(dpi).arg(r.error())));
    }
}

// `named` is the adjustment the refusal must cite.
void TestPrinterRaster::barcodeOutsideIsRefused_data() {
    QTest::addColumn<QString>("size1");
    QTest::addColumn<QString>("size3");
    QTest::addColumn<QString>("named");
    QTest::newRow("cut at the left edge") << "-20"
                                          << "0"
                                          << "SIZE1";
    QTest::newRow("cut at the right edge") << "30"
                                           << "0"
                                           << "SIZE1";
    QTest::newRow("covered by the price") << "1"
                                          << "20"
                                          << "SIZE3";
}

void TestPrinterRaster::barcodeOutsideIsRefused() {
    QFETCH(QString, size1);
    QFETCH(QString, size3);
    QFETCH(QString, named);
    ZplListener printer;
    QVERIFY(printer.listening());
    ZplQueue queue(printer.port(), 203);
    QVERIFY(queue.created);
    QPrinter qprinter(QPrinter::HighResolution);
    QVERIFY(ApplyPrinterSelection(qprinter, {queue.name}).ok());
    QtPrintOutput surface(qprinter);
    LabelProgress quiet;
    // Renders straight to the printer surface, and the check must refuse the label.
    const Result<LabelOutcome> refused = RenderLabel(surface, Content(Codes[0], size1, size3), quiet);
    QVERIFY(!refused.ok());
    // Picks the text of the adjustment being cited, for example "-20" in the SIZE1 rows.
    const QString value = named == QLatin1String("SIZE1") ? size1 : size3;
    // The message must hold the name, a full-width closing parenthesis and the value in corner
    // brackets, as the app writes it.
    QVERIFY2(refused.error().contains(named + QStringLiteral("）「") + value + QStringLiteral("」")),
             qPrintable(refused.error()));
    // The preview, laid out like this printer, shows the very same message.
    ScreenSurface preview(PaperGeometry::of(surface));
    const Result<LabelOutcome> previewed = RenderLabel(preview, Content(Codes[0], size1, size3), quiet);
    QVERIFY(!previewed.ok());
    QCOMPARE(previewed.error(), refused.error());
    // A label after it prints, and it is the only one the printer gets.
    QVERIFY(RenderLabel(surface, Content(Codes[1], "1"), quiet).ok());
    QVERIFY(printer.waitForJobs(1, 30000));
    // Waiting for the queue to drain means a job from the refused label would already have
    // arrived. Then the count of exactly one proves the refusal sent nothing.
    WaitUntilDrained(queue.name);
    QCOMPARE(printer.jobs().size(), 1);
}

QTEST_MAIN(TestPrinterRaster)
#include "test_printer_raster.moc"
