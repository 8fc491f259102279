/*
 * Turns a record's text fields into a LabelRecord. A record with an empty code keeps no price, and
 * its price field is never parsed. Otherwise the price is read in the user's locale, then plainly,
 * and refused when it is not finite or is 1e15 or more in magnitude.
 */
#include "printing/label_record.h"

#include <QLocale>
#include <cmath>

namespace Module1 {

Result<double> ParseUserNumber(const QString& text, const QString& what) {
    const QString t = text.trimmed();
    bool ok = false;
    double v = QLocale().toDouble(t, &ok);
    // A price written with a period decimal, such as "1.5", is still read where the user's locale
    // expects a comma.
    if (!ok)
        v = QLocale::c().toDouble(t, &ok);
    if (!ok || !std::isfinite(v))
        return Result<double>::failure(QStringLiteral("%1「%2」が数値ではありません。").arg(what, text));
    return v;
}

Result<double> ParsePrice(const QString& priceSource) {
    Result<double> v = ParseUserNumber(priceSource, QStringLiteral("価格"));
    if (!v.ok())
        return v;
    // Beyond 15 digits a double no longer holds every whole number, so the label would show another
    // price than the record's.
    if (std::fabs(v.value()) >= 1e15)
        return Result<double>::failure(
            QStringLiteral("価格「%1」は大きすぎて正しく印刷できません。").arg(priceSource));
    return v;
}

} // namespace Module1

Result<LabelRecord> LabelRecordFromFields(const QStringList& fields) {
    // A missing field reads as an empty string, so a short list gives an empty code and no price.
    LabelRecord record{fields.value(0), fields.value(1), fields.value(2), std::nullopt};
    if (record.code.isEmpty())
        return record;
    const Result<double> price = Module1::ParsePrice(fields.value(3));
    if (!price)
        return Result<LabelRecord>::failure(price.error());
    record.price = price.value();
    return record;
}
