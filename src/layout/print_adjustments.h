#pragma once

#include "common/result.h"

#include <QString>

// How far every printed element is moved and how much larger its text is (SIZE1..SIZE3), read once for a
// whole run.
struct PrintAdjustments {
    double offsetX = 0;  // mm, to the right
    double offsetY = 0;  // mm, down
    double fontStep = 0; // points added to every text size
    bool operator==(const PrintAdjustments&) const = default;
};

// SIZE1..SIZE3 as messages name them: "印刷位置の横調整（SIZE1）", "印刷位置の縦調整（SIZE2）",
// "文字サイズ調整（SIZE3）".
enum class Adjustment { OffsetX, OffsetY, FontStep };
QString AdjustmentName(Adjustment adjustment);

// The smallest text of the label is this many points above the font step.
inline constexpr double SmallestLabelFontStep = 6.5;

// SIZE1..SIZE3 as the user typed them: numbers in the user's locale (or plainly) within the print
// position record's adjustment range, with a font step that leaves the smallest text above 0 points. A
// value out of the range, of whatever size, is refused naming the adjustment.
Result<PrintAdjustments> ParsePrintAdjustments(const QString& size1, const QString& size2,
                                               const QString& size3);
