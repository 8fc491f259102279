#include "printing/label_renderer.h"

#include "common/record_code.h"
#include "common/shop_locale.h"

#include <QLocale>
#include <QScopeGuard>
#include <cmath>
#include <optional>

namespace Module1 {

int RoundHalfEven(double value) {
    return int(std::nearbyint(value));
}

QLocale PriceLocale(const QLocale& process) {
    // Under C or POSIX there is no currency at all: the shop's own Japanese format is meant.
    return ShopLocale(process);
}

QString PriceText(double price) {
    // The symbol and its place follow the locale, but a negative price carries a plain minus sign in
    // front ("-￥1,980"): some locales' negative pattern is the accounting "(￥1,980)", which on a label
    // reads as a note rather than a price.
    const QLocale locale = PriceLocale(QLocale());
    const double magnitude = std::fabs(price);
    const bool whole = magnitude == std::trunc(magnitude);
    QString text = whole ? locale.toCurrencyString(qlonglong(magnitude)) : locale.toCurrencyString(magnitude);
    // A negative amount too small for the currency's digits shows as zero, without a sign.
    const QString zero = whole ? locale.toCurrencyString(qlonglong(0)) : locale.toCurrencyString(0.0);
    if (price < 0 && text != zero)
        return locale.negativeSign() + text;
    return text;
}

QString CodeDigits(const QString& code) {
    const QString two = QStringLiteral("  ");
    return code.left(1) + two + code.mid(1, 6) + two + code.mid(7, 6);
}

namespace {

// The label's one design. Positions are millimetres right of X0 and below Y0, font sizes points added to A.

// Where a text of the label goes and how it is set.
struct TextPlace {
    LabelElement element;
    double xMm;
    double yMm;
    double fontStep;
    bool bold;
    bool italic;
};

// The header: title line 1 a twentieth of LineHeight below Y0, over the rule one LineHeight below Y0.
constexpr double Title1XMm = 9;
constexpr double Title1DropDivisor = 20;
constexpr double Title1FontStep = 8;
// In dots of a 300 dpi printer.
constexpr int RuleLineWidth = 3;
// The rule runs past the printable width, which cuts it off there.
constexpr double RuleLengthInWidthLimits = 1.5;

// The label items, in the order they are drawn.
constexpr TextPlace Field1Place{LabelElement::Text1, 3, 4, 7, true, false};
constexpr TextPlace Field2Place{LabelElement::Text2, 3, 6.5, 8, false, false};
constexpr TextPlace PricePlace{LabelElement::Price, 13, 9.7, 11, true, true};
// The smallest text on the label.
constexpr TextPlace Title2Place{LabelElement::Title2, 1, 11, SmallestLabelFontStep, true, true};
// The barcode's top-left corner; it is LabelBarcodeWidthMm wide at its own height.
constexpr double BarcodeXMm = 1;
constexpr double BarcodeYMm = 14;
constexpr TextPlace CodeDigitsPlace{LabelElement::CodeDigits, 4, 21, 8, true, false};

// The holder's default font, which sets the line height of the label.
const QString BaseFontFamily = QStringLiteral("ＭＳ Ｐゴシック");
constexpr double BaseFontSize = 9;

// WidthLimit is the printable width less this.
constexpr double WidthLimitMarginMm = 10;
// A line of the code (the text before a line break) starts this far right of X0, and its width is counted
// from there against WidthLimit.
constexpr double CodeLineIndentMm = 10;
constexpr double CodeLineFontStep = 8;
// Where the part of the code cut off at WidthLimit would start; it is not printed.
constexpr double CutPartIndentMm = 5;
// A pass whose line would start within the page's last PageEndLines lines goes to a new page, where the
// lines start NewPageTopLines lines below Y0.
constexpr int PageEndLines = 4;
constexpr double NewPageTopLines = 4;
// The progress text is this many squares once the whole code is done.
constexpr int ProgressSquares = 25;
constexpr QChar ProgressSquare = u'\u25A0'; // ■

} // namespace

Status CheckLabelContent(LabelJob& job) {
    const LabelContent& content = job.content;
    job.offsetX = content.adjustments.offsetX;
    job.offsetY = content.adjustments.offsetY;
    job.fontAdjust = content.adjustments.fontStep;
    // Adjustments that did not come from ParsePrintAdjustments are checked all the same.
    if (!std::isfinite(job.offsetX) || !std::isfinite(job.offsetY) || !std::isfinite(job.fontAdjust) ||
        job.fontAdjust + Title2Place.fontStep <= 0)
        return Status::failure(QStringLiteral("印刷位置の調整値が正しくありません。"));
    const QString& code = content.record.code;
    if (!code.isEmpty()) {
        if (!content.record.price)
            return Status::failure(QStringLiteral("コード「%1」の価格がありません。").arg(code));
        // A label never carries a barcode made for another record.
        if (content.barcode.isEmpty() || content.barcode.code != code) {
            return Status::failure(
                QStringLiteral(
                    "コード「%"
                    "1」のバーコードがありません。バーコードを作成できなかったため印刷を中止しました。")
                    .arg(code));
        }
    }
    return {};
}

void PrepareLabelPrinter(LabelJob& job) {
    PrintSurface& surface = job.surface;
    surface.setFontName(BaseFontFamily);
    surface.setFontSize(BaseFontSize);
    // A line height of 0 would leave no lines on the page.
    job.lineHeight = std::max(1, RoundHalfEven(surface.textHeight(QStringLiteral("5"))));
    job.linesPerPage = int(std::floor(surface.printableHeight() / job.lineHeight));
    job.widthLimit = RoundHalfEven(surface.printableWidth() - WidthLimitMarginMm);
}

void PrintLabelHeader(LabelJob& job) {
    PrintSurface& surface = job.surface;
    surface.setFontBold(true);
    surface.setFontItalic(true);
    surface.setFontSize(job.fontAdjust + Title1FontStep);
    surface.setLineWidth(RuleLineWidth);
    surface.setCurrentX(job.offsetX + Title1XMm);
    surface.setCurrentY(job.offsetY + job.lineHeight / Title1DropDivisor);
    surface.setElement(LabelElement::Title1);
    surface.printText(job.content.titles.title1);
    const double ruleY = job.offsetY + job.lineHeight;
    surface.setElement(LabelElement::Rule);
    surface.drawLine(job.offsetX, ruleY, job.offsetX + RuleLengthInWidthLimits * job.widthLimit, ruleY);
    surface.setFontBold(false);
    surface.setFontItalic(false);
    surface.setElement(LabelElement::Other);
}

namespace {

void PrintItem(LabelJob& job, const TextPlace& place, const QString& text) {
    PrintSurface& surface = job.surface;
    surface.setFontSize(job.fontAdjust + place.fontStep);
    surface.setFontBold(place.bold);
    surface.setFontItalic(place.italic);
    surface.setCurrentX(job.offsetX + place.xMm);
    surface.setCurrentY(job.offsetY + place.yMm);
    surface.setElement(place.element);
    surface.printText(text);
    surface.setElement(LabelElement::Other);
}

// A barcode cut by the edge of the printable area or covered by a text or the rule does not scan: such a
// label is refused, naming the adjustment that moved it there.
Status CheckBarcodeClear(const LabelJob& job) {
    const PrintAdjustments& adjustments = job.content.adjustments;
    using Clearance = PrintSurface::BarcodeClearance;
    const QString review = QStringLiteral("印刷位置・文字サイズの調整を見直してください。");
    switch (job.surface.barcodeClearance()) {
    case Clearance::Clear:
        return {};
    case Clearance::CutAcross:
        return Status::failure(
            QStringLiteral("%1「%2」ではバーコードが印刷範囲からはみ出すため、印刷しません。")
                .arg(AdjustmentName(Adjustment::OffsetX), QString::number(adjustments.offsetX)) +
            review);
    case Clearance::CutAlong:
        return Status::failure(
            QStringLiteral("%1「%2」ではバーコードが印刷範囲からはみ出すため、印刷しません。")
                .arg(AdjustmentName(Adjustment::OffsetY), QString::number(adjustments.offsetY)) +
            review);
    case Clearance::CoveredByText:
        return Status::failure(
            QStringLiteral("%1「%2」では文字がバーコードに重なるため、印刷しません。")
                .arg(AdjustmentName(Adjustment::FontStep), QString::number(adjustments.fontStep)) +
            review);
    case Clearance::CoveredByLine:
        return Status::failure(
            QStringLiteral("%1「%2」では罫線がバーコードに重なるため、印刷しません。")
                .arg(AdjustmentName(Adjustment::OffsetY), QString::number(adjustments.offsetY)) +
            review);
    }
    return {};
}

Status PrintLabelItems(LabelJob& job, const QString& priceText, const QString& codeDigits) {
    const LabelContent& content = job.content;
    PrintItem(job, Field1Place, content.record.text1);
    PrintItem(job, Field2Place, content.record.text2);
    PrintItem(job, PricePlace, priceText);
    PrintItem(job, Title2Place, content.titles.title2);
    job.surface.setElement(LabelElement::Barcode);
    job.surface.drawPicture(content.barcode, job.offsetX + BarcodeXMm, job.offsetY + BarcodeYMm,
                            LabelBarcodeWidthMm);
    job.surface.setElement(LabelElement::Other);
    PrintItem(job, CodeDigitsPlace, codeDigits);
    if (Status clear = CheckBarcodeClear(job); !clear)
        return clear;
    return job.surface.endDocument();
}

// One pass of the body over what is left of the code. When a line break comes before the text reaches
// WidthLimit, the line before it is printed and taken off with the break; when the text reaches the limit
// first, it is cut before the character that passed it (at least one character goes, so the body ends) and
// the part cut off is dropped. Returns the index the scan stopped at: the old rest's length when it ran to
// the end.
qsizetype TakeCodeLine(LabelJob& job, QString& rest) {
    PrintSurface& surface = job.surface;
    // A text is never narrower than a part of it: when the whole rest fits, no shorter part can reach the
    // limit, and one measurement stands for one per character.
    const bool restFits = surface.textWidth(rest) + CodeLineIndentMm <= job.widthLimit;
    for (qsizetype index = 0; index < rest.size(); ++index) {
        if (rest.mid(index, 2) == QLatin1String("\r\n")) {
            surface.setCurrentX(job.offsetX + CodeLineIndentMm);
            surface.setFontSize(job.fontAdjust + CodeLineFontStep);
            surface.printText(rest.left(index));
            rest = rest.mid(index + 2);
            return index;
        }
        if (!restFits && surface.textWidth(rest.left(index + 1)) + CodeLineIndentMm > job.widthLimit) {
            surface.setCurrentX(job.offsetX + CutPartIndentMm);
            surface.setFontSize(job.fontAdjust + CodeLineFontStep);
            rest = rest.mid(std::max<qsizetype>(index, 1));
            return index;
        }
    }
    return rest.size();
}

// A label the printer did not take. The run's message names its record; a failure that the user's cancel
// brought about ends the run as a cancel does.
Result<LabelOutcome> NotPrinted(const LabelContent& content, const Status& ended,
                                const LabelProgress& progress) {
    if (progress.cancelled())
        return LabelOutcome::Cancelled;
    return Result<LabelOutcome>::failure(
        QStringLiteral("コード「%1」のラベル：%2").arg(content.record.code, ended.error()));
}

} // namespace

Result<LabelOutcome> PrintLabelBody(LabelJob& job) {
    PrintSurface& surface = job.surface;
    const LabelRecord& record = job.content.record;
    QString rest = record.code;
    const qsizetype codeLength = rest.size();
    const QString priceText = record.price ? PriceText(*record.price) : QString();
    // Blanks padding a code from a fixed-width column would shift the digits printed under the bars.
    const QString codeDigits = CodeDigits(WithoutPadding(record.code));
    // The code's lines start under the rule.
    surface.setCurrentY(job.offsetY + job.lineHeight);
    while (!rest.isEmpty()) {
        job.progress.passStarting();
        if (job.progress.cancelled()) {
            surface.abortDocument();
            return LabelOutcome::Cancelled;
        }
        if (surface.currentY() > double(job.linesPerPage - PageEndLines) * job.lineHeight) {
            surface.newPage();
            surface.setCurrentY(job.offsetY + NewPageTopLines * job.lineHeight);
        }
        // The items come once the scan has stopped at or past the end of what is left: it ran to the end,
        // or a line or a cut left no more than the index it stopped at (the rest is then never printed).
        const qsizetype stoppedAt = TakeCodeLine(job, rest);
        if (stoppedAt >= rest.size()) {
            const Status ended = PrintLabelItems(job, priceText, codeDigits);
            if (!ended.ok())
                return NotPrinted(job.content, ended, job.progress);
            rest.clear();
        }
        const int squares =
            int(std::floor(double(codeLength - rest.size()) / double(codeLength) * ProgressSquares));
        job.progress.setProgressText(QString(squares, ProgressSquare));
    }
    return LabelOutcome::Printed;
}

Result<LabelOutcome> RenderLabel(PrintSurface& surface, const LabelContent& content,
                                 LabelProgress& progress) {
    // The cancel also ends a wait for the printer to take the label; the check lives as long as the label.
    surface.setCancelCheck([&progress] { return progress.cancelled(); });
    const auto forgetCancel = qScopeGuard([&surface] { surface.setCancelCheck({}); });
    LabelJob job{surface, content, progress};
    Result<LabelOutcome> outcome = LabelOutcome::Printed;
    if (const Status checked = CheckLabelContent(job); !checked.ok()) {
        outcome = Result<LabelOutcome>::failure(checked.error());
    } else {
        PrepareLabelPrinter(job);
        PrintLabelHeader(job);
        outcome = PrintLabelBody(job);
    }
    if (!outcome.ok()) {
        surface.abortDocument();
        return outcome;
    }
    if (const Status ended = surface.endDocument(); !ended.ok())
        return NotPrinted(content, ended, progress);
    return outcome;
}

} // namespace Module1
