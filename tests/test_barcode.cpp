/*
 * Checks the JAN barcode functions with Qt Test: which inputs BarcodeCopy encodes or refuses and
 * with what message, the printed label's proportions, how BarcodeRects snaps bars to a device's
 * dot grid at several resolutions, and what BarcodeDisplay2 paints. Each _data slot fills a table
 * whose rows drive the slot of the same name through QFETCH.
 */
#include "printing/barcode.h"

#include <QImage>
#include <QPainter>
#include <QTest>
#include <cmath>

class TestBarcode : public QObject {
    Q_OBJECT
private slots:
    void encodes_data();
    void encodes();
    void refuses_data();
    void refuses();
    void labelProportions();
    void layoutOnDevice_data();
    void layoutOnDevice();
    void previewDrawsBarsOrError();
};

void TestBarcode::encodes_data() {
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("digits");
    QTest::addColumn<int>("bars");
    // 12 encoded digits of 2 bars each plus three guard pairs make 30 bars; 8 digits give 16 + 6 =
    // 22.
    QTest::newRow("13 digits") << "4526018159081"
                               << "4526018159081" << 30;
    // With weights 1 and 3 from the left, 4+15+2+18+0+3+8+3+5+27+0+24 = 109, so the check digit is
    // (10 − 9) % 10 = 1.
    QTest::newRow("12 digits get check") << "452601815908"
                                         << "4526018159081" << 30;
    QTest::newRow("leading zero") << "0012345678905"
                                  << "0012345678905" << 30;
    QTest::newRow("padded with blanks") << " 4526018159081  "
                                        << "4526018159081" << 30;
    QTest::newRow("8 digits") << "49123456"
                              << "49123456" << 22;
    // For 8 digits the weights start at 3: 12+9+3+2+9+4+15 = 54, which gives 6.
    QTest::newRow("7 digits get check") << "4912345"
                                        << "49123456" << 22;
}

void TestBarcode::encodes() {
    QFETCH(QString, code);
    QFETCH(QString, digits);
    QFETCH(int, bars);
    const BarcodeParams p = BarcodeParams::label();
    const Result<BarcodeImage> r = BarcodeCopy(JanPrefix + code, p.BarParam3, p.BarParam4, p.BarParam5);
    QVERIFY2(r.ok(), qPrintable(r.error()));
    // code keeps the text as given, blanks included, while digits is the trimmed and completed
    // number.
    QCOMPARE(r->code, code);
    QCOMPARE(r->digits, digits);
    QCOMPARE(r->bars.size(), bars);
    // One light module each side; the symbol starts and ends with guard bars.
    const int symbolWidth = digits.size() == 13 ? 95 : 67;
    QCOMPARE(r->modules, symbolWidth + 2);
    QCOMPARE(r->bars.first().start, 1);
    QVERIFY(r->bars.first().guard);
    QCOMPARE(r->bars.last().start + r->bars.last().width, symbolWidth + 1);
    int guards = 0;
    for (const BarcodeBar& b : r->bars)
        guards += b.guard ? 1 : 0;
    QCOMPARE(guards, 6);
}

void TestBarcode::refuses_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("why");
    QTest::newRow("letters") << "JAN-49O1234567894"
                             << "数字以外";
    QTest::newRow("wrong check digit") << "JAN-4526018159082"
                                       << "チェックデジット";
    QTest::newRow("wrong check digit 8") << "JAN-49123457"
                                         << "チェックデジット";
    // 11 and 14 digits lie just beside the accepted 12 and 13.
    QTest::newRow("11 digits") << "JAN-45260181590"
                               << "11 桁";
    QTest::newRow("14 digits") << "JAN-45260181590811"
                               << "14 桁";
    QTest::newRow("empty") << "JAN-"
                           << "空";
    // Blanks are trimmed only at the ends; anything inside, or digits outside ASCII, is refused.
    QTest::newRow("line break") << "JAN-4526018159081\r\n123"
                                << "数字以外";
    QTest::newRow("blank inside") << "JAN-452601 8159081"
                                  << "数字以外";
    QTest::newRow("full-width digits") << "JAN-４５２６０１８１５９０８１"
                                       << "数字以外";
    QTest::newRow("no prefix") << "4526018159081"
                               << "JAN";
}

void TestBarcode::refuses() {
    QFETCH(QString, text);
    QFETCH(QString, why);
    const Result<BarcodeImage> r = BarcodeCopy(text, 5, 25, 1);
    QVERIFY(!r.ok());
    QVERIFY2(r.error().contains(why), qPrintable(r.error()));
    // The message names the code it could not make.
    const QString code = text.startsWith(JanPrefix) ? text.mid(JanPrefix.size()) : text;
    QVERIFY2(r.error().contains(QStringLiteral("「%1」").arg(code)), qPrintable(r.error()));
}

void TestBarcode::labelProportions() {
    // Drawn 32 mm wide at Y0 + 14 the barcode ends above the code digits at Y0 + 21.
    const Result<BarcodeImage> r = BarcodeCopy("JAN-4526018159081", 5, 25, 1);
    QVERIFY(r.ok());
    // 14 + 6.25 = 20.25 mm, which is below the digits at 21.
    QVERIFY(14 + r->naturalHeightMm() < 21);
    QCOMPARE(r->naturalHeightMm(), 6.25);
    // 32 / 97 ≈ 0.330 mm per module.
    const double module = 32.0 / r->modules;
    QVERIFY(module >= BarcodeImage::MinimumModuleMm);
    QVERIFY(std::fabs(module - BarcodeImage::NominalModuleMm) < 0.01);
}

void TestBarcode::layoutOnDevice_data() {
    QTest::addColumn<double>("dpi");
    QTest::addColumn<double>("x");
    QTest::addColumn<bool>("uniformDots"); // every module the same whole number of dots
    QTest::newRow("unknown resolution") << 0.0 << 1.0 << false;
    QTest::newRow("203 dpi") << 203.0 << 1.0 << true;
    QTest::newRow("300 dpi") << 300.0 << 1.0 << true;
    QTest::newRow("600 dpi") << 600.0 << 1.0 << true;
    QTest::newRow("1200 dpi, fractional offset") << 1200.0 << 2.37 << true;
    QTest::newRow("300 dpi, negative offset") << 300.0 << -1.5 << true;
}

void TestBarcode::layoutOnDevice() {
    QFETCH(double, dpi);
    QFETCH(double, x);
    QFETCH(bool, uniformDots);
    const Result<BarcodeImage> r = BarcodeCopy("JAN-4526018159081", 5, 25, 1);
    QVERIFY(r.ok());
    const QList<QRectF> rects = BarcodeRects(r.value(), x, 14, 32, dpi);
    QCOMPARE(rects.size(), r->bars.size());
    // A dot is 25.4 / dpi mm, for example 0.0847 at 300 dpi; 0 marks an unknown resolution.
    const double dot = dpi > 0 ? 25.4 / dpi : 0;
    // True when a length is a whole number of dots within 1e-6.
    const auto onDot = [&](double mm) { return std::fabs(mm / dot - std::round(mm / dot)) < 1e-6; };
    double narrowest = 1e9;
    // Wider than the box only where no whole-dot module both fits it and is wide enough.
    const double module = BarcodeModuleMm(r.value(), 32, dpi);
    const double width = r->modules * module;
    // At 203 dpi a dot is 0.125 mm and 32 / 97 mm is 2.64 dots, so two dots would fit. Only if two
    // dots fall below the minimum module may three (97 × 0.375 ≈ 36.4 mm) pass 32 mm, and they
    // still stay under the 36.8 mm allowed below.
    QVERIFY(width <= 32 + 1e-9 ||
            (dpi > 0 && std::floor(32.0 / r->modules / dot) * dot < BarcodeImage::MinimumModuleMm));
    QVERIFY(width <= 32 * 1.15);
    for (int i = 0; i < rects.size(); ++i) {
        const QRectF& b = rects[i];
        // Snapping the left edge onto the dot grid may move it back by up to one dot, as with x =
        // 2.37 at 1200 dpi.
        QVERIFY2(b.left() >= x - dot - 1e-9 && b.right() <= x + width + 1e-9, qPrintable(QString::number(i)));
        if (i > 0)
            QVERIFY(b.left() > rects[i - 1].right() - 1e-9); // bars never touch or overlap
        narrowest = std::min(narrowest, b.width());
        // Only with a known resolution: at 0 dpi the dot is 0 and onDot would divide by it.
        if (dpi > 0) {
            QVERIFY2(onDot(b.left()) && onDot(b.right()), qPrintable(QString::number(i)));
        }
        if (uniformDots) {
            // The dots per module come from the first bar: its width divided by its module count.
            const double module = rects[0].width() / r->bars[0].width;
            QVERIFY(onDot(module));
            QVERIFY(std::fabs(b.width() - r->bars[i].width * module) < 1e-6);
        }
        // Guard bars reach the full 6.25 mm of naturalHeightMm, and the others stop at 5 mm.
        QCOMPARE(b.height(), r->bars[i].guard ? 6.25 : 5.0);
    }
    QVERIFY2(narrowest >= BarcodeImage::MinimumModuleMm - 1e-9, qPrintable(QString::number(narrowest)));
}

void TestBarcode::previewDrawsBarsOrError() {
    QImage image(300, 80, QImage::Format_RGB32);
    QPainter painter(&image);
    const QRect box(0, 0, 300, 80);
    // All-zero sizes are accepted, and the 12-digit code gets its check digit.
    QVERIFY(BarcodeDisplay2("JAN-123456789012", 0, 0, 0, 0, 0, painter, box).ok());
    QVERIFY(BarcodeDisplay2("JAN-123456789012", 0, 0, 5, 25, 1, painter, box).ok());
    // Module of 3 pixels: the first bar starts after one light module.
    QVERIFY(BarcodeDisplay2("JAN-123456789012", 3, 60, 5, 25, 1, painter, box).ok());
    // Row 10 lies within the bars; pixel 1 is in the light module's pixels 0–2, and pixel 4 is in
    // the first bar, which starts at pixel 3.
    QCOMPARE(image.pixelColor(1, 10), QColor(Qt::white));
    QCOMPARE(image.pixelColor(4, 10), QColor(Qt::black));
    QCOMPARE(image.pixelColor(4, 70), QColor(Qt::white)); // below the 60-pixel bars
    // Five digits is no JAN length, so the preview reports a failure.
    QVERIFY(!BarcodeDisplay2("JAN-12345", 0, 0, 0, 0, 0, painter, box).ok());
}

QTEST_MAIN(TestBarcode)
#include "test_barcode.moc"
