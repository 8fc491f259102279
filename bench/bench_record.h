#pragma once

#include "printing/barcode.h"
#include "printing/label_renderer.h"

#include <QString>

// The benchmarks' i-th label: a JAN code, a name, a size and a price that change with i, as a shop's
// records do, shifted by `adjustments`.
inline Module1::LabelContent BenchRecord(int i, const PrintAdjustments& adjustments = {}) {
    Module1::LabelContent c;
    const QString code = QStringLiteral("49%1").arg(100000000 + i, 10, 10, QLatin1Char('0'));
    const Result<BarcodeImage> barcode = BarcodeCopy(JanPrefix + code, 5, 25, 1);
    c.inputs.code = c.inputs.codeCopy = code;
    c.inputs.field1 = QStringLiteral("商品 %1").arg(i);
    c.inputs.field2 = QStringLiteral("規格 %1g").arg(100 + i % 900);
    c.inputs.priceSource = QString::number(100 + (i * 37) % 9900);
    c.inputs.adjustments = adjustments;
    if (barcode.ok())
        c.inputs.barcode = barcode.value();
    c.title1 = QStringLiteral("Tagmill 商品ラベル");
    c.title2 = QStringLiteral("税込価格");
    return c;
}
