#include "support/sample_label.h"

#include "printing/barcode.h"

Module1::LabelContent SampleLabel(const QString& code, const PrintAdjustments& adjustments,
                                  const QString& price) {
    Module1::LabelContent c;
    c.inputs.code = code;
    c.inputs.codeCopy = code;
    c.inputs.field1 = QStringLiteral("緑茶ペットボトル");
    c.inputs.field2 = QStringLiteral("国産茶葉 500ml");
    c.inputs.priceSource = price;
    c.inputs.adjustments = adjustments;
    if (const Result<BarcodeImage> b = BarcodeCopy(JanPrefix + code, 5, 25, 1); b.ok())
        c.inputs.barcode = b.value();
    c.title1 = QStringLiteral("東京食品 商品ラベル");
    c.title2 = QStringLiteral("税込価格");
    return c;
}
