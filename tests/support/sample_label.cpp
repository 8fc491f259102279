#include "support/sample_label.h"

#include "printing/barcode.h"

Module1::LabelContent SampleLabel(const QString& code, const PrintAdjustments& adjustments,
                                  const QString& price) {
    Module1::LabelContent c;
    c.record.code = code;
    c.record.text1 = QStringLiteral("緑茶ペットボトル");
    c.record.text2 = QStringLiteral("国産茶葉 500ml");
    // A price that is no number leaves the label without one, which the renderer refuses.
    if (const Result<double> parsed = Module1::ParsePrice(price); parsed.ok())
        c.record.price = parsed.value();
    c.adjustments = adjustments;
    if (const Result<BarcodeImage> b = BarcodeCopy(JanPrefix + code, 5, 25, 1); b.ok())
        c.barcode = b.value();
    c.titles = {QStringLiteral("東京食品 商品ラベル"), QStringLiteral("税込価格")};
    return c;
}
