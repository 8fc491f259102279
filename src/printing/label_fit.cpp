#include "printing/label_fit.h"

#include "printing/label_barcode.h"
#include "printing/label_renderer.h"
#include "settings/records.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

// Ink this little past an edge is a glyph's outline rounded, not a part lost.
constexpr double Slack = 0.05;
// Adjustments are suggested in tenths, as the position window shows them.
constexpr double Step = 0.1;

// Lays the label out to the end, whatever its barcode's clearance: the first label is judged for that.
class FitSurface : public ScreenSurface {
public:
    using ScreenSurface::ScreenSurface;
    BarcodeClearance barcodeClearance() const override { return BarcodeClearance::Clear; }
};

// Where the parts of a label with the run's titles and a sample record have ink; nothing when the label
// cannot be laid out at all (the renderer's own refusal tells why at the first label).
std::optional<QList<ElementInk>> SampleInks(const PaperGeometry& paper, const PrintAdjustments& adjustments,
                                            const LabelTitles& titles) {
    Module1::LabelContent content;
    // A kanji for the tallest glyphs and a descender for the lowest.
    content.record = {QStringLiteral("4901234567894"), QStringLiteral("品名Ag"), QStringLiteral("名称Ag"),
                      1980};
    // Made once: a refused label is laid out again for each adjustment tried.
    static const Result<BarcodeImage> barcode = MakeLabelBarcode(content.record.code, BarcodeParams::label());
    if (!barcode)
        return std::nullopt;
    content.barcode = barcode.value();
    content.adjustments = adjustments;
    content.titles = titles;
    FitSurface surface(paper);
    Module1::LabelProgress quiet;
    if (!Module1::RenderLabel(surface, content, quiet))
        return std::nullopt;
    return surface.labelInks();
}

// The extent of the inks that must lie inside: across, the rule is left out.
struct Extent {
    double left = 0, top = 0, right = 0, bottom = 0;
    double width() const { return right - left; }
    double height() const { return bottom - top; }
};

Extent ExtentOf(const QList<ElementInk>& inks) {
    Extent e{1e9, 1e9, -1e9, -1e9};
    for (const ElementInk& ink : inks) {
        e.top = std::min(e.top, ink.rect.top());
        e.bottom = std::max(e.bottom, ink.rect.bottom());
        if (ink.element == LabelElement::Rule)
            continue;
        e.left = std::min(e.left, ink.rect.left());
        e.right = std::max(e.right, ink.rect.right());
    }
    if (e.left > e.right) // only a rule
        e.left = e.right = 0;
    return e;
}

// The shift (mm) that brings [from, to] inside [0, size], 0 when it is inside; nothing when it is longer.
std::optional<double> ShiftInto(double from, double to, double size) {
    if (to - from > size + Slack)
        return std::nullopt;
    if (from < -Slack)
        return -from;
    if (to > size + Slack)
        return size - to;
    return 0.0;
}

// The adjustment moved by `shift`, rounded to a tenth away from the edge it leaves; nothing when that is
// beyond what the position window allows.
std::optional<double> Moved(double value, double shift) {
    if (shift == 0)
        return value;
    const double moved = shift > 0 ? std::ceil((value + shift) / Step - 1e-9) * Step
                                   : std::floor((value + shift) / Step + 1e-9) * Step;
    if (moved < PrintPositionRecord::AdjustmentMinimum || moved > PrintPositionRecord::AdjustmentMaximum)
        return std::nullopt;
    return moved;
}

// Adjustments at the font step of `tried` under which the label lies whole on the printable area.
std::optional<PrintAdjustments> PlacedInside(const PaperGeometry& paper, const PrintAdjustments& tried,
                                             const LabelTitles& titles) {
    const std::optional<QList<ElementInk>> inks = SampleInks(paper, tried, titles);
    if (!inks)
        return std::nullopt;
    const Extent e = ExtentOf(*inks);
    const std::optional<double> dx = ShiftInto(e.left, e.right, paper.printableWidth);
    const std::optional<double> dy = ShiftInto(e.top, e.bottom, paper.printableHeight);
    if (!dx || !dy)
        return std::nullopt;
    const std::optional<double> x = Moved(tried.offsetX, *dx);
    const std::optional<double> y = Moved(tried.offsetY, *dy);
    if (!x || !y)
        return std::nullopt;
    const PrintAdjustments placed{*x, *y, tried.fontStep};
    // Laid out again: a page break or a rounding may still leave something outside.
    const std::optional<QList<ElementInk>> again = SampleInks(paper, placed, titles);
    if (!again || !ElementsOutside(*again, paper.printableWidth, paper.printableHeight).isEmpty())
        return std::nullopt;
    return placed;
}

QString Mm(double value) {
    return QString::number(std::ceil(value * 10 - 1e-9) / 10, 'f', 1);
}

QString Value(double value) {
    return QString::number(std::round(value * 10) / 10, 'g', 4);
}

// Which adjustments bring the label in: the offsets at the same texts, else smaller texts too; or why
// none can.
QString WayIn(const PaperGeometry& paper, const PrintAdjustments& adjustments, const LabelTitles& titles,
              const QList<ElementInk>& inks) {
    const QString across = AdjustmentName(Adjustment::OffsetX);
    const QString down = AdjustmentName(Adjustment::OffsetY);
    const QString font = AdjustmentName(Adjustment::FontStep);
    const auto moves = [&](const PrintAdjustments& to) {
        QStringList changes;
        if (to.fontStep != adjustments.fontStep)
            changes << QStringLiteral("%1を%2").arg(font, Value(to.fontStep));
        if (to.offsetX != adjustments.offsetX)
            changes << QStringLiteral("%1を%2").arg(across, Value(to.offsetX));
        if (to.offsetY != adjustments.offsetY)
            changes << QStringLiteral("%1を%2").arg(down, Value(to.offsetY));
        return changes.join(QStringLiteral("、")) +
               QStringLiteral("にすると収まります（[設定]-[印刷位置調整]）。");
    };
    if (const std::optional<PrintAdjustments> placed = PlacedInside(paper, adjustments, titles))
        return moves(*placed);
    // Smaller texts take less room, down to the smallest the label allows.
    for (double step = adjustments.fontStep - 0.5;
         step + SmallestLabelFontStep > 0 && step >= PrintPositionRecord::AdjustmentMinimum; step -= 0.5) {
        if (const std::optional<PrintAdjustments> placed =
                PlacedInside(paper, {adjustments.offsetX, adjustments.offsetY, step}, titles))
            return moves(*placed);
    }
    const Extent e = ExtentOf(inks);
    QStringList needs;
    if (e.height() > paper.printableHeight + Slack)
        needs << QStringLiteral("高さ %1 mm に %2 mm").arg(Mm(paper.printableHeight), Mm(e.height()));
    if (e.width() > paper.printableWidth + Slack)
        needs << QStringLiteral("幅 %1 mm に %2 mm").arg(Mm(paper.printableWidth), Mm(e.width()));
    const QString room =
        needs.isEmpty() ? QString()
                        : QStringLiteral("（印刷範囲の%1が必要です）").arg(needs.join(QStringLiteral("、")));
    return QStringLiteral("どの調整でも収まりません%1。もっと大きいラベルを使ってください。").arg(room);
}

} // namespace

QList<ElementOutside> ElementsOutside(const QList<ElementInk>& inks, double width, double height) {
    QList<ElementOutside> outside;
    for (const ElementInk& ink : inks) {
        ElementOutside o{ink.element, ink.page, ink.rect};
        o.top = std::max(0.0, -ink.rect.top());
        o.bottom = std::max(0.0, ink.rect.bottom() - height);
        if (ink.element != LabelElement::Rule) {
            o.left = std::max(0.0, -ink.rect.left());
            o.right = std::max(0.0, ink.rect.right() - width);
        }
        if (std::max({o.left, o.top, o.right, o.bottom}) > Slack)
            outside.append(o);
    }
    return outside;
}

QString ElementName(LabelElement element) {
    switch (element) {
    case LabelElement::Title1:
        return QStringLiteral("タイトル1");
    case LabelElement::Rule:
        return QStringLiteral("罫線");
    case LabelElement::Text1:
        return QStringLiteral("品名");
    case LabelElement::Text2:
        return QStringLiteral("名称");
    case LabelElement::Price:
        return QStringLiteral("価格");
    case LabelElement::Title2:
        return QStringLiteral("タイトル2");
    case LabelElement::Barcode:
        return QStringLiteral("バーコード");
    case LabelElement::CodeDigits:
        return QStringLiteral("バーコードの数字");
    case LabelElement::Other:
        break;
    }
    return QStringLiteral("コード");
}

Status CheckLabelFits(const PaperGeometry& paper, const PrintAdjustments& adjustments,
                      const LabelTitles& titles) {
    const std::optional<QList<ElementInk>> inks = SampleInks(paper, adjustments, titles);
    if (!inks)
        return {};
    const QList<ElementOutside> outside = ElementsOutside(*inks, paper.printableWidth, paper.printableHeight);
    if (outside.isEmpty())
        return {};
    QStringList parts;
    for (const ElementOutside& o : outside) {
        QStringList edges;
        const std::pair<double, QString> beyond[] = {{o.top, QStringLiteral("上")},
                                                     {o.bottom, QStringLiteral("下")},
                                                     {o.left, QStringLiteral("左")},
                                                     {o.right, QStringLiteral("右")}};
        for (const auto& [mm, edge] : beyond)
            if (mm > Slack)
                edges << QStringLiteral("%1に%2 mm").arg(edge, Mm(mm));
        parts << QStringLiteral("%1（%2）").arg(ElementName(o.element), edges.join(QStringLiteral("、")));
    }
    return Status::failure(QStringLiteral("ラベルが印刷範囲（幅 %1 mm、高さ %2 mm）からはみ出すため、"
                                          "印刷しません。はみ出す部分：%3。")
                               .arg(QString::number(paper.printableWidth, 'f', 1),
                                    QString::number(paper.printableHeight, 'f', 1),
                                    parts.join(QStringLiteral("、"))) +
                           WayIn(paper, adjustments, titles, *inks));
}
