#include "printing/label_barcode.h"

#include "common/record_code.h"
#include "printing/label_renderer.h"

#include <QRectF>

Result<BarcodeImage> MakeLabelBarcode(const QString& code, const BarcodeParams& params) {
    // Blanks padding the code are not part of it, as the barcode engine reads it.
    const QString trimmed = WithoutPadding(code);
    const qsizetype length = trimmed.size();
    const QString shown = trimmed.left(40) + (length > 40 ? QStringLiteral("…") : QString());
    if (length > 13)
        return Result<BarcodeImage>::failure(
            QStringLiteral("コード「%1」は%2文字あります。JANのコードは13桁までです。")
                .arg(shown, QString::number(length)));
    // The holder's boxes keep at most HolderTextLimit characters: a longer code would be cut there and
    // the label would carry the barcode of what was left of it.
    if (code.size() > HolderTextLimit)
        return Result<BarcodeImage>::failure(
            QStringLiteral("コード「%1」は前後の空白を含めて%2文字あり、長すぎます（%3文字まで）。")
                .arg(shown, QString::number(code.size()), QString::number(HolderTextLimit)));
    return BarcodeCopy(JanPrefix + code, params.BarParam3, params.BarParam4, params.BarParam5);
}

Status CheckPaperHoldsLabel(double printableWidth, double printableHeight, double dotsPerInch,
                            const QString& paper) {
    // Any valid 13-digit code: every one has the same bars' extent.
    const Result<BarcodeImage> sample =
        MakeLabelBarcode(QStringLiteral("4901234567894"), BarcodeParams::label());
    if (!sample)
        return Status::failure(sample.error());
    QRectF bars;
    for (const QRectF& bar : BarcodeRects(sample.value(), 0, 0, Module1::LabelBarcodeWidthMm, dotsPerInch))
        bars = bars.united(bar);
    constexpr double Slack = 1e-6;
    if (printableWidth + Slack >= bars.width() && printableHeight + Slack >= bars.height())
        return {};
    return Status::failure(
        QStringLiteral("用紙「%1」はラベルには小さすぎます（印刷範囲 %2 x %3 mm、バーコードだけで"
                       "幅 %4 mm、高さ %5 mm が必要です）。もっと大きい用紙を指定してください。")
            .arg(paper)
            .arg(printableWidth, 0, 'g', 4)
            .arg(printableHeight, 0, 'g', 4)
            .arg(bars.width(), 0, 'g', 4)
            .arg(bars.height(), 0, 'g', 4));
}
