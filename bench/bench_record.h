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
    c.record = {code, QStringLiteral("商品 %1").arg(i), QStringLiteral("規格 %1g").arg(100 + i % 900),
                double(100 + (i * 37) % 9900)};
    c.adjustments = adjustments;
    if (barcode.ok())
        c.barcode = barcode.value();
    c.titles = {QStringLiteral("Tagmill 商品ラベル"), QStringLiteral("税込価格")};
    return c;
}
