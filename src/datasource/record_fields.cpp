/*
 * Turns the current record of a query into a label's fields as text. FieldDecoder::fields reads
 * columns 0..n-1 and refuses a missing column or a NULL. The first column, the code, goes through
 * code(); the others go through fieldText. code() picks either the value's own text or
 * codeFromNumber, using the driver flags set in the constructor to judge whether the value came
 * from a numeric column.
 */
#include "datasource/record_fields.h"

#include <QRegularExpression>
#include <QSqlField>
#include <QSqlRecord>
#include <cmath>

namespace {
// A double shown as the digits it holds, never in exponent form; empty when it is not a whole number
// that a double holds exactly.
QString wholeNumberText(double d) {
    // Every whole number up to 2^53 in magnitude is held exactly by a double. A larger value, a
    // NaN, an infinity or a fraction such as 2.5 gives an empty result, and the caller then falls
    // back or refuses.
    if (!std::isfinite(d) || d != std::floor(d) || std::fabs(d) > 9007199254740992.0)
        return {};
    // Format 'f' with no decimals writes 4901234567890.0 as 4901234567890, where Qt's default form
    // would give 4.90123e+12.
    return QString::number(d, 'f', 0);
}

bool isNumeric(int type) {
    switch (type) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

// A code read from a numeric column has lost its leading zeros: only a number of all 13 digits is
// certainly the code that was stored.
Result<QString> codeFromNumber(const QVariant& v, int rowNumber, const QString& column) {
    const int type = v.metaType().id();
    QString digits;
    if (type == QMetaType::Double || type == QMetaType::Float) {
        digits = wholeNumberText(v.toDouble());
        if (digits.isEmpty())
            return Result<QString>::failure(
                QStringLiteral(
                    "%1行目のコード(%2)"
                    "が整数ではないため、正しく読み取れません。コードは文字列型の列にしてください。")
                    .arg(rowNumber)
                    .arg(column));
    } else {
        digits = v.toString().trimmed();
        // Drivers that hand decimals over as text may add a zero fraction.
        static const QRegularExpression zeroFraction(QStringLiteral("^([0-9]+)\\.0*$"));
        // For example, "4901234567890.000" becomes "4901234567890", while "12.50" stays as it is
        // and then fails the 13-digit test below.
        if (const QRegularExpressionMatch m = zeroFraction.match(digits); m.hasMatch())
            digits = m.captured(1);
    }
    static const QRegularExpression thirteenDigits(QStringLiteral("^[0-9]{13}$"));
    // A code stored as 0123456789012 and read as the number 123456789012 has 12 digits here and is
    // refused. The value quoted in the message is cut to 40 characters.
    if (!thirteenDigits.match(digits).hasMatch())
        return Result<QString>::failure(
            QStringLiteral("%1行目のコード(%2)は数値型の列から読み込まれたため、先頭の0が失われています"
                           "（読み込んだ値 %3）。13桁でない数値はコードとして使えません。"
                           "コードは文字列型の列にしてください。")
                .arg(rowNumber)
                .arg(column, digits.left(40)));
    return digits;
}

// Any other field: a whole double without its exponent form, the rest as Qt writes it.
QString fieldText(const QVariant& v) {
    const int type = v.metaType().id();
    if (type == QMetaType::Double || type == QMetaType::Float) {
        QString text = wholeNumberText(v.toDouble());
        // A double that is not whole, or is too large, keeps Qt's own text, which may use exponent
        // form.
        return text.isEmpty() ? v.toString() : text;
    }
    return v.toString();
}

QString nullText(int rowNumber, int i, const QString& column) {
    return QStringLiteral("%1行目の%2番目の項目(%3)が空(NULL)です。").arg(rowNumber).arg(i + 1).arg(column);
}
} // namespace

FieldDecoder::FieldDecoder(const QString& driver)
    : m_intsMayBeCut(driver == QStringLiteral("QODBC")),
      m_typeFromValue(driver == QStringLiteral("QSQLITE")) {}

Result<QString> FieldDecoder::code(const QVariant& v, const QSqlRecord& record, int rowNumber) const {
    const QString column = record.fieldName(0);
    const int type = v.metaType().id();
    // This test runs first, so a 32-bit value from ODBC is refused even when its digits would pass
    // the 13-digit test.
    if (m_intsMayBeCut && (type == QMetaType::Int || type == QMetaType::UInt))
        return Result<QString>::failure(
            QStringLiteral("%1行目のコード(%2)"
                           "はODBCドライバが32ビット整数として返すため、値が変わるおそれがあります。"
                           "コードは文字列型(TEXT)の列にしてください。")
                .arg(rowNumber)
                .arg(column));
    // On SQLite only the value's own type counts, since the column's type reflects just its first
    // value. On other drivers, a numeric column sends even a value of another type through the
    // number check.
    if (isNumeric(type) || (!m_typeFromValue && isNumeric(record.field(0).metaType().id())))
        return codeFromNumber(v, rowNumber, column);
    return v.toString();
}

Result<QStringList> FieldDecoder::fields(const QSqlQuery& query, int n, int rowNumber) const {
    using R = Result<QStringList>;
    const QSqlRecord record = query.record();
    QStringList out;
    out.reserve(n);
    for (int i = 0; i < n; ++i) {
        // The record may hold fewer columns than asked for, and the first missing one fails the
        // row with its position counted from 1.
        if (i >= record.count())
            return R::failure(QStringLiteral("SQL構文に%1番目の項目がありません。ﾊﾞｰｺｰﾄﾞ,品名,名称,"
                                             "税込価格の順番で項目を4つ指定してください。")
                                  .arg(i + 1));
        const QVariant v = query.value(i);
        if (v.isNull())
            return R::failure(nullText(rowNumber, i, record.fieldName(i)));
        // Only field 0, the code, goes through the stricter check below.
        if (i > 0) {
            out << fieldText(v);
            continue;
        }
        const Result<QString> c = code(v, record, rowNumber);
        if (!c)
            return R::failure(c.error());
        out << c.value();
    }
    return out;
}
