#include "layout/print_adjustments.h"

#include "settings/records.h"

#include <QLocale>
#include <cmath>
#include <optional>

namespace {
// The adjustment's text as a message shows it: a long one is cut, so the message stays one line.
QString ShownAdjustment(const QString& text) {
    constexpr qsizetype Shown = 40;
    return text.size() > Shown ? text.left(Shown) + QStringLiteral("…") : text;
}

// An adjustment read the way the user's locale writes numbers (or plainly). A number too large for a
// double reads as an infinity of its sign: it is out of range like any other, not "no number".
std::optional<double> AdjustmentValue(const QString& text) {
    const QString t = text.trimmed();
    for (const QLocale& locale : {QLocale(), QLocale::c()}) {
        bool ok = false;
        const double v = locale.toDouble(t, &ok);
        if ((ok || std::isinf(v)) && !std::isnan(v))
            return v;
    }
    return std::nullopt;
}
} // namespace

QString AdjustmentName(Adjustment adjustment) {
    switch (adjustment) {
    case Adjustment::OffsetX:
        return QStringLiteral("印刷位置の横調整（SIZE1）");
    case Adjustment::OffsetY:
        return QStringLiteral("印刷位置の縦調整（SIZE2）");
    case Adjustment::FontStep:
        break;
    }
    return QStringLiteral("文字サイズ調整（SIZE3）");
}

Result<PrintAdjustments> ParsePrintAdjustments(const QString& size1, const QString& size2,
                                               const QString& size3) {
    using R = Result<PrintAdjustments>;
    const QString names[] = {AdjustmentName(Adjustment::OffsetX), AdjustmentName(Adjustment::OffsetY),
                             AdjustmentName(Adjustment::FontStep)};
    const QString* texts[] = {&size1, &size2, &size3};
    double values[3] = {};
    for (int i = 0; i < 3; ++i) {
        const QString shown = ShownAdjustment(*texts[i]);
        const std::optional<double> v = AdjustmentValue(*texts[i]);
        if (!v)
            return R::failure(QStringLiteral("%1「%2」が数値ではありません。").arg(names[i], shown));
        if (i == 2 && *v + SmallestLabelFontStep <= 0)
            return R::failure(
                QStringLiteral("%1「%2」では文字が小さすぎて印刷できません。").arg(names[i], shown));
        // Beyond what the position window sets, texts grow into shapes and the label leaves any paper.
        if (*v < PrintPositionRecord::AdjustmentMinimum || *v > PrintPositionRecord::AdjustmentMaximum)
            return R::failure(QStringLiteral("%1「%2」は %3 から %4 までの範囲にありません。"
                                             "[設定]-[印刷位置調整]で直してください。")
                                  .arg(names[i], shown)
                                  .arg(PrintPositionRecord::AdjustmentMinimum)
                                  .arg(PrintPositionRecord::AdjustmentMaximum));
        values[i] = *v;
    }
    return PrintAdjustments{values[0], values[1], values[2]};
}
