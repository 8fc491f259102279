#include "printing/label_renderer.h"

#include <QLocale>
#include <QScopeGuard>
#include <cmath>

namespace Module1 {

int RoundHalfEven(double value) {
    return int(std::nearbyint(value));
}

Result<double> ParseUserNumber(const QString& text, const QString& what) {
    const QString t = text.trimmed();
    bool ok = false;
    double v = QLocale().toDouble(t, &ok);
    if (!ok)
        v = QLocale::c().toDouble(t, &ok);
    if (!ok || !std::isfinite(v))
        return Result<double>::failure(QStringLiteral("%1「%2」が数値ではありません。").arg(what, text));
    return v;
}

QLocale PriceLocale(const QLocale& process) {
    // Under C or POSIX (cron, service units, bare SSH sessions) there is no currency at all: the shop's
    // own Japanese format is meant.
    if (process.language() == QLocale::C)
        return QLocale(QLocale::Japanese, QLocale::Japan);
    return process;
}

Result<QString> PriceText(const QString& priceSource) {
    const Result<double> v = ParseUserNumber(priceSource, QStringLiteral("価格"));
    if (!v.ok())
        return Result<QString>::failure(v.error());
    // The symbol and its place follow the locale, but a negative price carries a plain minus sign in
    // front ("-￥1,980"): some locales' negative pattern is the accounting "(￥1,980)", which on a label
    // reads as a note rather than a price.
    const QLocale locale = PriceLocale(QLocale());
    const double value = v.value();
    const double magnitude = std::fabs(value);
    // Beyond 15 digits a double no longer holds every whole number, so the label would show another
    // price than the record's.
    if (magnitude >= 1e15)
        return Result<QString>::failure(
            QStringLiteral("価格「%1」は大きすぎて正しく印刷できません。").arg(priceSource));
    const bool whole = magnitude == std::trunc(magnitude);
    const QString text =
        whole ? locale.toCurrencyString(qlonglong(magnitude)) : locale.toCurrencyString(magnitude);
    // A negative amount too small for the currency's digits shows as zero, without a sign.
    const QString zero = whole ? locale.toCurrencyString(qlonglong(0)) : locale.toCurrencyString(0.0);
    if (value < 0 && text != zero)
        return locale.negativeSign() + text;
    return text;
}

QString CodeDigits(const QString& codeCopy) {
    const QString two = QStringLiteral("  ");
    return codeCopy.left(1) + two + codeCopy.mid(1, 6) + two + codeCopy.mid(7, 6);
}

Result<PrintAdjustments> ParsePrintAdjustments(const QString& size1, const QString& size2,
                                               const QString& size3) {
    using R = Result<PrintAdjustments>;
    const Result<double> x0 = ParseUserNumber(size1, QStringLiteral("印刷位置の横調整（SIZE1）"));
    if (!x0.ok())
        return R::failure(x0.error());
    const Result<double> y0 = ParseUserNumber(size2, QStringLiteral("印刷位置の縦調整（SIZE2）"));
    if (!y0.ok())
        return R::failure(y0.error());
    const Result<double> a = ParseUserNumber(size3, QStringLiteral("文字サイズ調整（SIZE3）"));
    if (!a.ok())
        return R::failure(a.error());
    // The smallest text on the label is the adjustment + 6.5 points.
    if (a.value() + 6.5 <= 0)
        return R::failure(
            QStringLiteral("文字サイズ調整（SIZE3）「%1」では文字が小さすぎて印刷できません。").arg(size3));
    return PrintAdjustments{x0.value(), y0.value(), a.value()};
}

Status CheckLabelInputs(LabelJob& job) {
    const LabelInputs& in = job.content.inputs;
    job.offsetX = in.adjustments.offsetX;
    job.offsetY = in.adjustments.offsetY;
    job.fontAdjust = in.adjustments.fontStep;
    // Adjustments that did not come from ParsePrintAdjustments are checked all the same.
    if (!std::isfinite(job.offsetX) || !std::isfinite(job.offsetY) || !std::isfinite(job.fontAdjust) ||
        job.fontAdjust + 6.5 <= 0)
        return Status::failure(QStringLiteral("印刷位置の調整値が正しくありません。"));
    if (!in.code.isEmpty()) {
        const Result<QString> price = PriceText(in.priceSource);
        if (!price.ok())
            return Status::failure(price.error());
        // A label never carries a barcode made for another record.
        if (in.barcode.isEmpty() || in.barcode.code != in.code) {
            return Status::failure(
                QStringLiteral(
                    "コード「%"
                    "1」のバーコードがありません。バーコードを作成できなかったため印刷を中止しました。")
                    .arg(in.code));
        }
    }
    return {};
}

void PrepareLabelPrinter(LabelJob& job) {
    PrintSurface& s = job.surface;
    s.setFontName(job.content.inputs.baseFontFamily);
    s.setFontSize(job.content.inputs.baseFontSize);
    // A line height of 0 would leave no lines on the page.
    job.lineHeight = std::max(1, RoundHalfEven(s.textHeight(QStringLiteral("5"))));
    job.linesPerPage = int(std::floor(s.printableHeight() / job.lineHeight));
    job.widthLimit = RoundHalfEven(s.printableWidth() - 10);
}

void PrintLabelHeader(LabelJob& job) {
    PrintSurface& s = job.surface;
    s.setFontBold(true);
    s.setFontItalic(true);
    s.setFontSize(job.fontAdjust + 8);
    s.setLineWidth(3);
    s.setCurrentX(job.offsetX + 9);
    s.setCurrentY(job.offsetY + job.lineHeight / 20.0);
    s.printText(job.content.title1);
    s.drawLine(job.offsetX, job.offsetY + job.lineHeight, job.offsetX + 1.5 * job.widthLimit,
               job.offsetY + job.lineHeight);
    s.setFontBold(false);
    s.setFontItalic(false);
}

namespace {

void PrintItem(PrintSurface& s, double x, double y, double size, bool bold, bool italic,
               const QString& text) {
    s.setFontSize(size);
    s.setFontBold(bold);
    s.setFontItalic(italic);
    s.setCurrentX(x);
    s.setCurrentY(y);
    s.printText(text);
}

// A barcode cut by the edge of the printable area or covered by a text or the rule does not scan: such a
// label is refused, naming the adjustment that moved it there.
Status CheckBarcodeClear(const LabelJob& job) {
    const LabelInputs& in = job.content.inputs;
    using Clearance = PrintSurface::BarcodeClearance;
    const QString review = QStringLiteral("印刷位置・文字サイズの調整を見直してください。");
    switch (job.surface.barcodeClearance()) {
    case Clearance::Clear:
        return {};
    case Clearance::CutAcross:
        return Status::failure(
            QStringLiteral(
                "印刷位置の横調整（SIZE1）「%1」ではバーコードが印刷範囲からはみ出すため、印刷しません。")
                .arg(QString::number(in.adjustments.offsetX)) +
            review);
    case Clearance::CutAlong:
        return Status::failure(
            QStringLiteral(
                "印刷位置の縦調整（SIZE2）「%1」ではバーコードが印刷範囲からはみ出すため、印刷しません。")
                .arg(QString::number(in.adjustments.offsetY)) +
            review);
    case Clearance::CoveredByText:
        return Status::failure(
            QStringLiteral("文字サイズ調整（SIZE3）「%1」では文字がバーコードに重なるため、印刷しません。")
                .arg(QString::number(in.adjustments.fontStep)) +
            review);
    case Clearance::CoveredByLine:
        return Status::failure(
            QStringLiteral("印刷位置の縦調整（SIZE2）「%1」では罫線がバーコードに重なるため、印刷しません。")
                .arg(QString::number(in.adjustments.offsetY)) +
            review);
    }
    return {};
}

Status PrintLabelItems(LabelJob& job, const QString& priceText, const QString& codeDigits) {
    PrintSurface& s = job.surface;
    const LabelContent& c = job.content;
    const double x = job.offsetX;
    const double y = job.offsetY;
    const double a = job.fontAdjust;
    PrintItem(s, x + 3, y + 4, a + 7, true, false, c.inputs.field1);
    PrintItem(s, x + 3, y + 6.5, a + 8, false, false, c.inputs.field2);
    PrintItem(s, x + 13, y + 9.7, a + 11, true, true, priceText);
    PrintItem(s, x + 1, y + 11, a + 6.5, true, true, c.title2);
    s.drawPicture(c.inputs.barcode, x + 1, y + 14, 32);
    PrintItem(s, x + 4, y + 21, a + 8, true, false, codeDigits);
    if (Status clear = CheckBarcodeClear(job); !clear)
        return clear;
    return s.endDocument();
}

// A label the printer did not take. The run's message names its record; a failure that the user's cancel
// brought about ends the run as a cancel does.
Result<LabelOutcome> NotPrinted(const LabelContent& content, const Status& ended,
                                const LabelProgress& progress) {
    if (progress.cancelled())
        return LabelOutcome::Cancelled;
    return Result<LabelOutcome>::failure(
        QStringLiteral("コード「%1」のラベル：%2").arg(content.inputs.code, ended.error()));
}

} // namespace

Result<LabelOutcome> PrintLabelBody(LabelJob& job) {
    PrintSurface& s = job.surface;
    QString r = job.content.inputs.code;
    const qsizetype t = r.size();
    const Result<QString> price =
        r.isEmpty() ? Result<QString>(QString()) : PriceText(job.content.inputs.priceSource);
    if (!price.ok())
        return Result<LabelOutcome>::failure(price.error());
    const QString digits = CodeDigits(job.content.inputs.codeCopy);
    s.setCurrentY(job.offsetY + job.lineHeight);
    while (!r.isEmpty()) {
        job.progress.processEvents();
        if (job.progress.cancelled()) {
            s.abortDocument();
            return LabelOutcome::Cancelled;
        }
        if (s.currentY() > double(job.linesPerPage - 4) * job.lineHeight) {
            s.newPage();
            s.setCurrentY(job.offsetY + 4.0 * job.lineHeight);
        }
        // A text is never narrower than a part of it: when the whole rest fits, no shorter part can reach the
        // limit, and one measurement stands for one per character.
        const bool restFits = s.textWidth(r) + 10 <= job.widthLimit;
        // i counts characters from 1; a scan that runs to the end leaves it one past the length.
        qsizetype i = 1;
        for (; i <= r.size(); ++i) {
            if (r.mid(i - 1, 2) == QLatin1String("\r\n")) {
                s.setCurrentX(job.offsetX + 10);
                s.setFontSize(job.fontAdjust + 8);
                s.printText(r.left(i - 1));
                r = r.mid(i + 1);
                break;
            }
            if (!restFits && s.textWidth(r.left(i)) + 10 > job.widthLimit) {
                // The cut-off part is not printed. At least one character goes, or the loop would never end.
                const qsizetype cut = std::max<qsizetype>(i, 2);
                s.setCurrentX(job.offsetX + 5);
                s.setFontSize(job.fontAdjust + 8);
                r = r.mid(cut - 1);
                break;
            }
        }
        if (i > r.size()) {
            const Status ended = PrintLabelItems(job, price.value(), digits);
            if (!ended.ok())
                return NotPrinted(job.content, ended, job.progress);
            r.clear();
        }
        const int squares = int(std::floor(double(t - r.size()) / double(t) * 25));
        job.progress.setProgressText(QString(squares, QChar(0x25A0)));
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
    if (const Status checked = CheckLabelInputs(job); !checked.ok()) {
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
