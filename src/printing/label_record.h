#pragma once

#include "common/result.h"

#include <QString>
#include <QStringList>
#include <optional>

// One record as its label shows it, read and checked once: the code as the database holds it, the two
// texts and the price.
struct LabelRecord {
    QString code;
    QString text1;
    QString text2;
    // Unset for a record without a code: its label shows only the header, so no price is read.
    std::optional<double> price;
};

// The record's fields (code, two texts, price) as a label record. A price that is not a number, or too
// large to be shown exactly, is refused naming it.
Result<LabelRecord> LabelRecordFromFields(const QStringList& fields);

namespace Module1 {
// A number typed by the user, read the way the user's locale writes it (or plainly).
Result<double> ParseUserNumber(const QString& text, const QString& what);
// The price a record holds; one too large to be shown exactly is refused.
Result<double> ParsePrice(const QString& priceSource);
} // namespace Module1
