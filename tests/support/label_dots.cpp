#include "support/label_dots.h"

#include "common/units.h"
#include "printing/label_renderer.h"
#include "support/fixtures.h"
#include "support/label_queues.h"
#include "support/print_run_fixture.h"
#include "support/zpl_decoder.h"

#include <QTest>
#include <cmath>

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
    for (int y = 0; y < gray.height(); ++y)
        std::copy_n(gray.constScanLine(y), gray.width(), framed.scanLine(y + 20) + 20);
    if (!framed.save(file))
        return QStringLiteral("could not save %1").arg(file);
    return RunTool("zbarimg", {"--quiet", file}).trimmed();
}

QString WholeDotBarsProblem(const QImage& image, const BarcodeImage& barcode, double dpi) {
    const double module =
        BarcodeModuleMm(barcode, Module1::LabelBarcodeWidthMm, dpi) * dpi / MillimetresPerInch;
    if (std::fabs(module - std::round(module)) > 1e-6)
        return QStringLiteral("a module of %1 dots").arg(module);
    const QList<int> nominal = NominalRuns(barcode);
    const QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
    QString closest = QStringLiteral("no row crosses %1 bars and spaces").arg(nominal.size());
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
        closest = QStringLiteral("row %1: %2").arg(row).arg(wrong.join(QStringLiteral("; ")));
    }
    return closest;
}

QString EachRowOnce(const LabelPrinterOfKind& queue, const QList<SampleRow>& rows, const QString& scans) {
    const int count = int(rows.size());
    const QList<QImage> labels = queue.waitForLabels(count);
    QTest::qWait(1000);
    QStringList scanned;
    for (qsizetype i = 0; i < labels.size(); ++i)
        scanned << Scan(labels[i], QStringLiteral("%1-%2.png").arg(scans).arg(i));
    scanned.sort();
    QStringList expected;
    for (const SampleRow& row : rows)
        expected << "EAN-13:" + row.code;
    expected.sort();
    if (scanned != expected)
        return QStringLiteral("scanned %1 labels:\n%2").arg(scanned.size()).arg(scanned.join(u'\n'));
    const qsizetype late = queue.waitForLabels(count).size();
    return late == count ? QString() : QStringLiteral("%1 labels in the end").arg(late);
}
