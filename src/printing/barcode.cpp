#include "printing/barcode.h"

#include "common/record_code.h"
#include "common/units.h"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <memory>
#include <zint.h>

namespace {

// Owns one zint symbol for the length of an encoding.
class ZintSymbol {
public:
    ZintSymbol() : m_symbol(ZBarcode_Create(), &ZBarcode_Delete) {}
    zint_symbol* get() const { return m_symbol.get(); }
    bool valid() const { return m_symbol != nullptr; }
    QString errorText() const { return QString::fromLatin1(m_symbol->errtxt).trimmed(); }

private:
    std::unique_ptr<zint_symbol, decltype(&ZBarcode_Delete)> m_symbol;
};

QString Failure(const QString& code, const QString& why) {
    return QStringLiteral("バーコードを作成できません。コード「%1」: %2").arg(code, why);
}

int CheckDigit(const QString& digitsWithoutCheck) {
    // Weights 3 and 1 alternate from the rightmost digit.
    int sum = 0;
    const int n = int(digitsWithoutCheck.size());
    for (int i = 0; i < n; ++i)
        sum += (digitsWithoutCheck[n - 1 - i].unicode() - '0') * (i % 2 == 0 ? 3 : 1);
    return (10 - sum % 10) % 10;
}

// The bars as zint lays them out in its vector output, in modules from the symbol's left edge: guard bars
// are the ones zint draws taller. False when the layout is not one of whole modules.
bool BarsFromVector(zint_symbol* s, int quiet, QList<BarcodeBar>& bars) {
    if (ZBarcode_Buffer_Vector(s, 0) >= ZINT_ERROR || !s->vector || !s->vector->rectangles || s->width <= 0)
        return false;
    float left = s->vector->rectangles->x;
    float right = left;
    float shortest = s->vector->rectangles->height;
    for (const zint_vector_rect* r = s->vector->rectangles; r; r = r->next) {
        left = std::min(left, r->x);
        right = std::max(right, r->x + r->width);
        shortest = std::min(shortest, r->height);
    }
    // The first bar starts at module 0 and the last ends at the symbol's width.
    const double module = double(right - left) / s->width;
    if (!(module > 0))
        return false;
    const auto modules = [&](double length, int& whole) {
        whole = int(std::lround(length / module));
        return std::fabs(length / module - whole) < 0.01;
    };
    for (const zint_vector_rect* r = s->vector->rectangles; r; r = r->next) {
        int start = 0;
        int width = 0;
        if (!modules(r->x - left, start) || !modules(r->width, width) || width < 1)
            return false;
        bars.append({quiet + start, width, r->height > shortest + module / 2});
    }
    std::sort(bars.begin(), bars.end(),
              [](const BarcodeBar& a, const BarcodeBar& b) { return a.start < b.start; });
    return true;
}

} // namespace

Result<BarcodeImage> BarcodeCopy(const QString& text, short barParam3, short barParam4, short barParam5) {
    if (!text.startsWith(JanPrefix))
        return Result<BarcodeImage>::failure(
            Failure(text, QStringLiteral("JAN 以外の種類には対応していません。")));
    const QString given = text.mid(JanPrefix.size());
    // Fixed-width character columns pad codes with blanks; the blanks are not part of the code.
    const QString code = WithoutPadding(given);
    if (code.isEmpty())
        return Result<BarcodeImage>::failure(Failure(code, QStringLiteral("コードが空です。")));
    for (const QChar c : code) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return Result<BarcodeImage>::failure(
                Failure(code, QStringLiteral("数字以外の文字が含まれています。")));
    }
    const int n = int(code.size());
    if (n != 7 && n != 8 && n != 12 && n != 13) {
        return Result<BarcodeImage>::failure(Failure(
            code,
            QStringLiteral("桁数が %1 桁です。JAN は 12 桁か 13 桁（短縮形は 7 桁か 8 桁）です。").arg(n)));
    }
    const bool hasCheck = n == 8 || n == 13;
    const QString body = hasCheck ? code.left(n - 1) : code;
    const int check = CheckDigit(body);
    if (hasCheck && code.back().unicode() - '0' != check) {
        return Result<BarcodeImage>::failure(
            Failure(code, QStringLiteral("チェックデジットが正しくありません（正しくは %1）。").arg(check)));
    }
    if (barParam3 <= 0 || barParam4 < 0 || barParam5 < 0) {
        return Result<BarcodeImage>::failure(
            Failure(code, QStringLiteral("バーコードの寸法指定が正しくありません。")));
    }

    ZintSymbol symbol;
    if (!symbol.valid())
        return Result<BarcodeImage>::failure(Failure(code, QStringLiteral("メモリが足りません。")));
    zint_symbol* s = symbol.get();
    s->symbology = BARCODE_EANX;
    s->show_hrt = 0;
    const QByteArray data = body.toLatin1();
    const int rc =
        ZBarcode_Encode(s, reinterpret_cast<const unsigned char*>(data.constData()), int(data.size()));
    if (rc >= ZINT_ERROR)
        return Result<BarcodeImage>::failure(Failure(code, symbol.errorText()));
    const int expectedWidth = n >= 12 ? 95 : 67;
    if (s->rows < 1 || s->width != expectedWidth)
        return Result<BarcodeImage>::failure(Failure(code, QStringLiteral("符号化の結果が不正です。")));

    BarcodeImage image;
    image.code = given;
    image.digits = body + QString::number(check);
    const int quiet = barParam5;
    image.modules = s->width + 2 * quiet;
    image.barHeightMm = barParam3;
    image.guardMm = barParam3 * barParam4 / 100.0;
    if (!BarsFromVector(s, quiet, image.bars))
        return Result<BarcodeImage>::failure(Failure(code, QStringLiteral("符号化の結果が不正です。")));
    return image;
}

double BarcodeModuleMm(const BarcodeImage& image, double widthMm, double dotsPerInch) {
    if (image.modules <= 0 || widthMm <= 0)
        return 0;
    const double fit = widthMm / image.modules;
    if (dotsPerInch <= 0)
        return fit;
    const double dotMm = MillimetresPerInch / dotsPerInch;
    // The widest whole-dot module that fits the box, if it is wide enough to be read; otherwise the
    // narrowest whole-dot module that is, and the barcode grows beyond the box. A module of whole dots is
    // what keeps every bar and space at its nominal width once the print head has placed it.
    const double fitting = std::floor(fit / dotMm + 1e-9);
    if (fitting >= 1 && fitting * dotMm >= BarcodeImage::MinimumModuleMm - 1e-9)
        return fitting * dotMm;
    return std::max(1.0, std::ceil(BarcodeImage::MinimumModuleMm / dotMm - 1e-9)) * dotMm;
}

QRectF BarcodeArea(const BarcodeImage& image, double x, double y, double widthMm, double dotsPerInch) {
    const double module = BarcodeModuleMm(image, widthMm, dotsPerInch);
    const double dotMm = dotsPerInch > 0 ? MillimetresPerInch / dotsPerInch : 0;
    const double originX = dotsPerInch > 0 ? std::floor(x / dotMm + 1e-9) * dotMm : x;
    return {originX, y, image.modules * module, image.naturalHeightMm()};
}

QList<QRectF> BarcodeRects(const BarcodeImage& image, double x, double y, double widthMm,
                           double dotsPerInch) {
    QList<QRectF> rects;
    if (image.isEmpty() || image.modules <= 0 || widthMm <= 0)
        return rects;
    const double module = BarcodeModuleMm(image, widthMm, dotsPerInch);
    // The whole image starts on a dot too, whatever the offsets are.
    const double originX = BarcodeArea(image, x, y, widthMm, dotsPerInch).x();
    for (const BarcodeBar& bar : image.bars) {
        const double height = image.barHeightMm + (bar.guard ? image.guardMm : 0);
        rects.append(QRectF(originX + bar.start * module, y, bar.width * module, height));
    }
    return rects;
}

Result<BarcodeImage> BarcodeDisplay2(const QString& text, short barParam1, short barParam2, short barParam3,
                                     short barParam4, short barParam5, QPainter& painter, const QRect& box) {
    // The preview works before a run has set the parameters: zeros take the label's proportions.
    const BarcodeParams label = BarcodeParams::label();
    Result<BarcodeImage> made =
        BarcodeCopy(text, barParam3 > 0 ? barParam3 : label.BarParam3,
                    barParam4 > 0 ? barParam4 : label.BarParam4, barParam5 > 0 ? barParam5 : label.BarParam5);
    painter.save();
    painter.fillRect(box, Qt::white);
    if (!made.ok()) {
        painter.setPen(Qt::black);
        painter.drawText(box, Qt::AlignCenter | Qt::TextWordWrap, made.error());
        painter.restore();
        return made;
    }
    const BarcodeImage& image = made.value();
    const int module = barParam1 > 0 ? barParam1 : std::max(1, box.width() / image.modules);
    const int total = barParam2 > 0 ? barParam2 : box.height();
    const double guardShare = image.guardMm / image.naturalHeightMm();
    const int guardPx = int(std::lround(total * guardShare));
    for (const BarcodeBar& bar : image.bars) {
        const int h = bar.guard ? total : total - guardPx;
        painter.fillRect(box.left() + bar.start * module, box.top(), bar.width * module, h, Qt::black);
    }
    painter.restore();
    return made;
}
