#pragma once

#include "common/result.h"
#include "settings/records.h"

#include <QString>
#include <QStringList>
#include <optional>

// The print adjustments are whole steps of a millimetre (offsets) or a point (font size).
namespace PrintAdjustment {
inline constexpr int Minimum = PrintPositionRecord::AdjustmentMinimum;
inline constexpr int Maximum = PrintPositionRecord::AdjustmentMaximum;
inline constexpr int Neutral = 0;
} // namespace PrintAdjustment

// The whole number an adjustment text stands for, when it is one within the allowed range.
std::optional<int> ParseAdjustment(const QString& text);

// The print position record as the adjustment window opens it: every field it will write back, and
// what it had to put right, worded for the user (empty when the file was sound).
struct PrintPositionEdit {
    PrintPositionRecord record;
    QStringList problems;
};

// Reads the adjustments first and then the whole record. An unreadable file is an error; missing
// columns, a short record line or an adjustment that is not a whole number from -20 to 20 are put
// right (empty text, or 0 for an adjustment) and reported in `problems`. Nothing is written.
Result<PrintPositionEdit> LoadPrintPositionEdit(const QString& dir);
