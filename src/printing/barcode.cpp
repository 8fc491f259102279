#include "printing/barcode.h"

#include "common/units.h"

#include <QPainter>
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

bool IsModuleSet(const zint_symbol* s, int row, int column) {
    return (s->encoded_data[row][column / 8] >> (column % 8)) & 1;
}

bool IsGuardModule(int module, int symbolWidth) {
    const int centre = symbolWidth / 2;
    return module < 3 || module >= symbolWidth - 3 || (module >= centre - 2 && module <= centre + 2);
}

} // namespace

QString WithoutPadding(const QString& code) {
    qsizetype first = 0;
    qsizetype last = code.size();
    while (first < last && code[first] == u' ')
        ++first;
    while (last > first && code[last - 1] == u' ')
        --last;
    return code.mid(first, last - first);
}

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
    for (int m = 0; m < s->width;) {
        if (!IsModuleSet(s, 0, m)) {
            ++m;
            continue;
        }
        int end = m;
        while (end < s->width && IsModuleSet(s, 0, end))
            ++end;
        image.bars.append({quiet + m, end - m, IsGuardModule(m, s->width)});
        m = end;
    }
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
