// The label printers the tests print on, proved without Tagmill: a PDF with a black rectangle of known
// size and place goes to each kind of queue with lp, and what its printer (a listener of the test)
// receives decodes to pages of the label's size in dots with the rectangle in its place.
#include "support/brother_raster.h"
#include "support/label_queues.h"
#include "support/zpl_decoder.h"
#include "support/zpl_listener.h"

#include <QElapsedTimer>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <functional>

namespace {

// A PDF of `pages` pages of `page` points, each black in `rect` (points from the top left) alone.
bool WriteRectanglePdf(const QString& file, QSizeF page, QRectF rect, int pages = 1) {
    QPdfWriter pdf(file);
    pdf.setResolution(72);
    if (!pdf.setPageSize(QPageSize(page, QPageSize::Point, {}, QPageSize::ExactMatch)) ||
        !pdf.setPageMargins(QMarginsF(0, 0, 0, 0)))
        return false;
    QPainter painter;
    if (!painter.begin(&pdf))
        return false;
    for (int i = 0; i < pages; ++i) {
        if (i > 0 && !pdf.newPage())
            return false;
        painter.fillRect(rect, Qt::black);
    }
    return painter.end();
}

QString Submit(const QString& queue, const QString& file) {
    QProcess lp;
    lp.start("lp", {"-d", queue, file});
    if (!lp.waitForFinished(30000) || lp.exitStatus() != QProcess::NormalExit || lp.exitCode() != 0)
        return "lp: " + QString::fromLocal8Bit(lp.readAllStandardError()).trimmed();
    return {};
}

// Waits (up to 60 s) until the listeners' jobs decode to `count` pages; the pages decoded by then.
template <typename Page>
QList<Page> WaitForPages(const QList<const ZplListener*>& listeners, int count,
                         const std::function<QList<Page>(const QByteArray&)>& decode) {
    QElapsedTimer timer;
    timer.start();
    QList<Page> pages;
    while (true) {
        pages.clear();
        for (const ZplListener* listener : listeners)
            for (const QByteArray& job : listener->jobs())
                pages += decode(job);
        if (pages.size() >= count || timer.elapsed() > 60000)
            return pages;
        QTest::qWait(100);
    }
}

// The smallest rectangle holding every black dot.
QRect DarkBounds(const QImage& image) {
    QRect bounds;
    for (int y = 0; y < image.height(); ++y) {
        const uchar* line = image.constScanLine(y);
        for (int x = 0; x < image.width(); ++x)
            if (line[x] == 0)
                bounds |= QRect(x, y, 1, 1);
    }
    return bounds;
}

// `rect` (points) in dots at `dpi`, moved by `offset` dots.
QRect InDots(QRectF rect, int dpi, QPoint offset = {}) {
    const double k = dpi / 72.0;
    return QRect(QPoint(qRound(rect.left() * k), qRound(rect.top() * k)) - offset,
                 QPoint(qRound(rect.right() * k) - 1, qRound(rect.bottom() * k) - 1) - offset);
}

bool Near(QRect actual, QRect expected, int dots = 2) {
    return std::abs(actual.left() - expected.left()) <= dots &&
           std::abs(actual.top() - expected.top()) <= dots &&
           std::abs(actual.right() - expected.right()) <= dots &&
           std::abs(actual.bottom() - expected.bottom()) <= dots;
}

QString Describe(QRect r) {
    return QStringLiteral("(%1,%2)-(%3,%4)").arg(r.left()).arg(r.top()).arg(r.right()).arg(r.bottom());
}

// 2.25 x 1.25 in labels, with a rectangle clear of every edge.
const QSizeF ZplLabelPoints(162, 90);
const QRectF ZplRect(36, 18, 72, 36);

} // namespace

class TestLabelPrinterQueues : public QObject {
    Q_OBJECT
private slots:
    void brotherQl_data();
    void brotherQl();
    void driverlessZpl();
    void zplClass();
    void compressedBrotherLines();

private:
    QTemporaryDir m_dir;
};

void TestLabelPrinterQueues::brotherQl_data() {
    QTest::addColumn<int>("pages");
    QTest::newRow("one page") << 1;
    QTest::newRow("two pages") << 2;
}

void TestLabelPrinterQueues::brotherQl() {
    QFETCH(int, pages);
    ZplListener printer;
    QVERIFY(printer.listening());
    const BrotherQlQueue queue(printer.port());
    QVERIFY2(queue.created, qPrintable(queue.problem));

    // The driver's 62 x 29 mm paper, in its own points.
    const QSizeF paper(176, 82);
    const QRectF rect(30, 20, 60, 30);
    const QString pdf = m_dir.filePath(QStringLiteral("ql-%1.pdf").arg(pages));
    QVERIFY(WriteRectanglePdf(pdf, paper, rect, pages));
    const QString refused = Submit(queue.name, pdf);
    QVERIFY2(refused.isEmpty(), qPrintable(refused));

    const QList<BrotherPage> received = WaitForPages<BrotherPage>(
        {&printer}, pages, [](const QByteArray& job) { return DecodeBrotherRaster(job); });
    QCOMPARE(received.size(), pages);
    const int pageDots = qRound(paper.width() * BrotherQlQueue::Dpi / 72);
    for (int i = 0; i < pages; ++i) {
        const BrotherPage& page = received[i];
        // The QL's 720-dot head on 62 mm continuous tape; the driver's 8.4 pt margins are fed, not sent.
        QCOMPARE(page.dotsPerLine, 720);
        QCOMPARE(page.mediaType, 0x0a);
        QCOMPARE(page.mediaWidthMm, 62);
        QCOMPARE(page.marginDots, 35);
        QCOMPARE(page.rasterLines, page.image.height());
        QCOMPARE(page.image.height(),
                 qRound(paper.height() * BrotherQlQueue::Dpi / 72) - 2 * page.marginDots);
        QCOMPARE(page.lastPage, i == pages - 1);
        // Right-aligned on the head: the page's leftmost dots are past the tape's edge.
        const QRect expected = InDots(rect, BrotherQlQueue::Dpi, QPoint(pageDots - 720, page.marginDots));
        const QRect bounds = DarkBounds(page.image);
        QVERIFY2(
            Near(bounds, expected),
            qPrintable(
                QStringLiteral("page %1: %2, not %3").arg(i + 1).arg(Describe(bounds), Describe(expected))));
    }
}

void TestLabelPrinterQueues::driverlessZpl() {
    ZplListener printer;
    QVERIFY(printer.listening());
    const DriverlessZplQueue queue(printer.port());
    QVERIFY2(queue.created, qPrintable(queue.problem));

    const QString pdf = m_dir.filePath("driverless.pdf");
    QVERIFY(WriteRectanglePdf(pdf, ZplLabelPoints, ZplRect));
    const QString refused = Submit(queue.name, pdf);
    QVERIFY2(refused.isEmpty(), qPrintable(refused));

    const QList<ZplLabel> labels =
        WaitForPages<ZplLabel>({&printer}, 1, [](const QByteArray& job) { return DecodeZpl(job); });
    QCOMPARE(labels.size(), 1);
    // 2.25 x 1.25 in at 203 dpi, whole bytes across.
    QCOMPARE(labels[0].printWidth, 456);
    QCOMPARE(labels[0].image.width(), 456);
    QCOMPARE(labels[0].image.height(), 253);
    const QRect expected = InDots(ZplRect, DriverlessZplQueue::Dpi);
    const QRect bounds = DarkBounds(labels[0].image);
    QVERIFY2(Near(bounds, expected), qPrintable(Describe(bounds) + ", not " + Describe(expected)));
}

void TestLabelPrinterQueues::zplClass() {
    ZplListener first;
    ZplListener second;
    QVERIFY(first.listening() && second.listening());
    const ZplQueueClass queues(first.port(), second.port());
    QVERIFY2(queues.created, qPrintable(queues.problem));

    const QString pdf = m_dir.filePath("class.pdf");
    QVERIFY(WriteRectanglePdf(pdf, ZplLabelPoints, ZplRect));
    for (int job = 0; job < 2; ++job) {
        const QString refused = Submit(queues.name, pdf);
        QVERIFY2(refused.isEmpty(), qPrintable(refused));
    }

    const QList<ZplLabel> labels =
        WaitForPages<ZplLabel>({&first, &second}, 2, [](const QByteArray& job) { return DecodeZpl(job); });
    QCOMPARE(labels.size(), 2);
    QCOMPARE(first.jobs().size() + second.jobs().size(), 2);
    const QRect expected = InDots(ZplRect, ZplQueueClass::Dpi);
    for (const ZplLabel& label : labels) {
        QCOMPARE(label.image.height(), 254);
        const QRect bounds = DarkBounds(label.image);
        QVERIFY2(Near(bounds, expected), qPrintable(Describe(bounds) + ", not " + Describe(expected)));
    }
}

// The driver's queue sends its lines as they are; a printer told to take TIFF PackBits (M 2) gets G lines
// of packed bytes, and Z for a blank line.
void TestLabelPrinterQueues::compressedBrotherLines() {
    const QByteArray job = QByteArray(200, '\0') + "\x1b@" +
                           QByteArray("\x1biz\x46\x0b\x3e\x1d\x03\0\0\0\0\0", 13) +
                           QByteArray("M\x02G\x02\0\xff\x80Zg\0\x03\x01\x01\0\x1a", 15);
    const QList<BrotherPage> pages = DecodeBrotherRaster(job);
    QCOMPARE(pages.size(), 1);
    const BrotherPage& page = pages[0];
    QVERIFY(page.compressed && page.lastPage);
    QCOMPARE(page.mediaType, 0x0b);
    QCOMPARE(page.mediaWidthMm, 62);
    QCOMPARE(page.mediaLengthMm, 29);
    QCOMPARE(page.rasterLines, 3);
    QCOMPARE(page.dotsPerLine, 16);
    QCOMPARE(page.image.size(), QSize(16, 3));
    // Each line mirrored: its first dot is the image's last column.
    QCOMPARE(DarkBounds(page.image.copy(0, 0, 16, 1)), QRect(7, 0, 9, 1));
    QCOMPARE(page.image.pixelColor(15, 0), QColor(Qt::black));
    QCOMPARE(page.image.pixelColor(7, 0), QColor(Qt::black));
    QCOMPARE(page.image.pixelColor(8, 0), QColor(Qt::white));
    QVERIFY(DarkBounds(page.image.copy(0, 1, 16, 1)).isNull());
    QCOMPARE(DarkBounds(page.image.copy(0, 2, 16, 1)), QRect(8, 0, 1, 1));
    // A packed count past the end of its line, or an unknown command, is no job.
    QVERIFY(DecodeBrotherRaster(QByteArray("M\x02g\0\x02\x05\x01\x1a", 8)).isEmpty());
    QVERIFY(DecodeBrotherRaster("^XA^XZ").isEmpty());
}

QTEST_MAIN(TestLabelPrinterQueues)
#include "test_label_printer_queues.moc"
