/*
 * Checks on label images for the printing tests: reading barcodes with zbarimg, testing that bars
 * fall on whole dots, rendering PDF pages to black-and-white dots with pdftoppm, and comparing a
 * printed label with its page dot by dot. Throughout, images are handled as Format_Grayscale8,
 * with values below 128 counting as dark. EachRowOnce drives LabelPrinterOfKind::waitForLabels and
 * Scan. WholeDotBarsProblem and BarcodeRows both rely on DarkLightRuns for the runs along a row.
 */
#include "support/label_dots.h"

#include "common/units.h"
#include "printing/label_renderer.h"
#include "support/fixtures.h"
#include "support/label_queues.h"
#include "support/print_run_fixture.h"
#include "support/zpl_decoder.h"

#include <QTest>
#include <cmath>

// Alternates each bar's width with the gap before the next bar, the next start minus the end of
// the previous bar: bars (start 0, width 1) and (start 3, width 2) give 1, 2, 2.
QList<int> NominalRuns(const BarcodeImage& image) {
    QList<int> runs;
    for (qsizetype i = 0; i < image.bars.size(); ++i) {
        if (i > 0)
            runs.append(image.bars[i].start - image.bars[i - 1].start - image.bars[i - 1].width);
        runs.append(image.bars[i].width);
    }
    return runs;
}

QString Scan(const QImage& image, const QString& file) {
    // zbar wants a light margin around the symbol, which the label's edge may not give.
    QImage framed(image.width() + 40, image.height() + 40, QImage::Format_Grayscale8);
    framed.fill(255);
    const QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
    // The label is copied in at (20, 20), leaving 20 white dots on every side of the 40-dot-larger
    // frame.
    for (int y = 0; y < gray.height(); ++y)
        std::copy_n(gray.constScanLine(y), gray.width(), framed.scanLine(y + 20) + 20);
    if (!framed.save(file))
        return QStringLiteral("could not save %1").arg(file);
    // --quiet keeps zbarimg's summary off standard output, leaving lines such as EAN-13:<digits>
    // for EachRowOnce to compare.
    return RunTool("zbarimg", {"--quiet", file}).trimmed();
}

QString WholeDotBarsProblem(const QImage& image, const BarcodeImage& barcode, double dpi) {
    // Module width in dots is millimetres times dpi over millimetres per inch: a 0.254 mm module
    // at 300 dpi is 3 dots.
    const double module =
        BarcodeModuleMm(barcode, Module1::LabelBarcodeWidthMm, dpi) * dpi / MillimetresPerInch;
    // A module that is not a whole number of dots cannot put every bar on whole dots, so no row is
    // checked at all.
    if (std::fabs(module - std::round(module)) > 1e-6)
        return QStringLiteral("a module of %1 dots").arg(module);
    const QList<int> nominal = NominalRuns(barcode);
    const QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
    QString closest = QStringLiteral("no row crosses %1 bars and spaces").arg(nominal.size());
    // Only rows with exactly as many runs as the nominal pattern are compared; each run must be
    // its module count times the module in dots, so a 2-module bar at 3 dots per module must be 6
    // dots.
    for (int row = 0; row < gray.height(); ++row) {
        const QList<int> runs = DarkLightRuns(gray, row);
        if (runs.size() != nominal.size())
            continue;
        QStringList wrong;
        for (qsizetype k = 0; k < runs.size(); ++k)
            if (runs[k] != nominal[k] * int(std::round(module)))
                wrong << QStringLiteral("element %1: %2 dots, not %3")
                             .arg(k)
                             .arg(runs[k])
                             .arg(nominal[k] * int(std::round(module)));
        if (wrong.isEmpty())
            return {};
        // Each failing row overwrites the message, so the text returned comes from the latest row
        // that had the right number of runs.
        closest = QStringLiteral("row %1: %2").arg(row).arg(wrong.join(QStringLiteral("; ")));
    }
    return closest;
}

QString EachRowOnce(const LabelPrinterOfKind& queue, const QList<SampleRow>& rows, const QString& scans) {
    const int count = int(rows.size());
    // The first wait returns once count labels have arrived, or after 60 s; the one-second pause
    // then gives extra labels time to arrive, for the second wait to see them.
    const QList<QImage> labels = queue.waitForLabels(count);
    QTest::qWait(1000);
    QStringList scanned;
    for (qsizetype i = 0; i < labels.size(); ++i)
        scanned << Scan(labels[i], QStringLiteral("%1-%2.png").arg(scans).arg(i));
    // Sorting both lists lets labels arrive in any order, while a row printed twice or missed
    // still makes the lists differ.
    scanned.sort();
    QStringList expected;
    for (const SampleRow& row : rows)
        expected << "EAN-13:" + row.code;
    expected.sort();
    if (scanned != expected)
        return QStringLiteral("scanned %1 labels:\n%2").arg(scanned.size()).arg(scanned.join(u'\n'));
    // Counting again after the pause makes a late extra label fail the check even when every scan
    // matched.
    const qsizetype late = queue.waitForLabels(count).size();
    return late == count ? QString() : QStringLiteral("%1 labels in the end").arg(late);
}

QImage PdfPageDots(const QString& pdf, int page, int dpi) {
    const QString prefix = pdf + QStringLiteral(".page%1").arg(page);
    const QString n = QString::number(page);
    // -aa no and -aaVector no turn off smoothing so edges fall on whole dots; -singlefile writes
    // prefix.pgm with no page number added.
    RunTool("pdftoppm", {"-gray", "-r", QString::number(dpi), "-aa", "no", "-aaVector", "no", "-f", n, "-l",
                         n, "-singlefile", pdf, prefix});
    QImage image(prefix + ".pgm");
    // pdftoppm's own output is not kept, so a null image is the only sign that rendering failed.
    if (image.isNull())
        return image;
    image = image.convertToFormat(QImage::Format_Grayscale8);
    for (int y = 0; y < image.height(); ++y) {
        uchar* line = image.scanLine(y);
        for (int x = 0; x < image.width(); ++x)
            line[x] = line[x] < 128 ? 0 : 255;
    }
    return image;
}

namespace {

bool DarkAt(const QImage& image, int x, int y) {
    return x >= 0 && y >= 0 && x < image.width() && y < image.height() && image.constScanLine(y)[x] < 128;
}

// Checks the 3 × 3 block around (x, y), so a dot one step off in any direction, diagonals
// included, still counts as matched.
bool DarkNear(const QImage& image, int x, int y) {
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            if (DarkAt(image, x + dx, y + dy))
                return true;
    return false;
}

// Rows of the page that cross the barcode: many dark runs side by side.
QList<bool> BarcodeRows(const QImage& page) {
    QList<bool> rows(page.height(), false);
    for (int y = 0; y < page.height(); ++y)
        rows[y] = DarkLightRuns(page, y).size() >= 40;
    return rows;
}

} // namespace

DotsMatch CompareDots(const QImage& printed, const QImage& page, QPoint offset) {
    const QImage p = printed.convertToFormat(QImage::Format_Grayscale8);
    const QImage g = page.convertToFormat(QImage::Format_Grayscale8);
    // Barcode rows are found on the page only and applied to the printed side through the offset.
    const QList<bool> barcode = BarcodeRows(g);
    struct Count {
        qint64 dark = 0, matched = 0, darkText = 0, matchedText = 0;
        // A side with no dark dot counts as fully matched (1), so a blank image cannot fail these
        // shares; darkRatio catches it instead.
        double share() const { return dark ? double(matched) / double(dark) : 1; }
        double shareText() const { return darkText ? double(matchedText) / double(darkText) : 1; }
    } fromPrinted, fromPage;
    for (int y = 0; y < p.height(); ++y)
        for (int x = 0; x < p.width(); ++x) {
            if (!DarkAt(p, x, y))
                continue;
            const int py = y + offset.y();
            // A printed dot falling above or below the page counts as text, since no barcode row
            // lies there.
            const bool text = py < 0 || py >= g.height() || !barcode[py];
            // Printed (x, y) is looked up on the page at (x + offset.x, y + offset.y).
            const bool near = DarkNear(g, x + offset.x(), py);
            ++fromPrinted.dark;
            fromPrinted.matched += near;
            fromPrinted.darkText += text;
            fromPrinted.matchedText += text && near;
        }
    for (int y = 0; y < g.height(); ++y)
        for (int x = 0; x < g.width(); ++x) {
            if (!DarkAt(g, x, y))
                continue;
            const bool text = !barcode[y];
            // This pass walks the page and maps back by subtracting the offset, so page dots the
            // printer never received count as unmatched.
            const bool near = DarkNear(p, x - offset.x(), y - offset.y());
            ++fromPage.dark;
            fromPage.matched += near;
            fromPage.darkText += text;
            fromPage.matchedText += text && near;
        }
    // darkRatio is 0 when the page has no dark dot, which close() rejects.
    return {fromPrinted.share(), fromPage.share(), fromPrinted.shareText(), fromPage.shareText(),
            fromPage.dark ? double(fromPrinted.dark) / double(fromPage.dark) : 0};
}

bool DotsMatch::close() const {
    // For example, 1000 printed dark dots against 900 on the page give a ratio of about 1.11,
    // inside the 0.8 to 1.25 band.
    return printed >= 0.95 && page >= 0.95 && printedText >= 0.90 && pageText >= 0.90 && darkRatio >= 0.8 &&
           darkRatio <= 1.25;
}

QString DotsMatch::describe() const {
    // Each share and the ratio are printed with three decimals.
    return QStringLiteral("printed dots near the page's %1, page's near the printed %2; outside the barcode "
                          "%3 and %4; dark dots %5 times the page's")
        .arg(printed, 0, 'f', 3)
        .arg(page, 0, 'f', 3)
        .arg(printedText, 0, 'f', 3)
        .arg(pageText, 0, 'f', 3)
        .arg(darkRatio, 0, 'f', 3);
}
