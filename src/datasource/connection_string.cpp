/*
 * Builds and reads "key=value;" connection strings, and checks record queries. A built value is
 * quoted by the same rules the parser undoes. SingleStatement lets one SQL statement through and
 * refuses text whose quoting it cannot judge. ReportConnectionError turns a driver's description
 * into the text, title and icon a given caller shows.
 */
#include "datasource/connection_string.h"

namespace {
const QString MalformedText = QStringLiteral("接続文字列の書式が正しくありません（%1）。");

bool needsQuotes(const QString& value) {
    if (value.isEmpty())
        return false;
    // An empty value stays bare; a value holding ';' or '"', or starting or ending with white
    // space, needs quotes.
    return value.contains(u';') || value.contains(u'"') || value.front().isSpace() || value.back().isSpace();
}

QString quoted(const QString& value) {
    if (!needsQuotes(value))
        return value;
    QString inner = value;
    // Inner quotes are doubled, so a"b;c becomes "a""b;c".
    inner.replace(u'"', QStringLiteral("\"\""));
    return u'"' + inner + u'"';
}
} // namespace

QString BuildOracleConnectionString(const QString& pass, const QString& user, const QString& db) {
    return QStringLiteral("Provider=OraOLEDB.Oracle.1;") + QStringLiteral("Password=") + quoted(pass) +
           QStringLiteral(";Persist Security Info=True;") + QStringLiteral("User ID=") + quoted(user) +
           QStringLiteral(";Data Source=") + quoted(db);
}

// The two texts are joined with nothing between them.
QString BuildRecordQuery(const QString& kensaku, const QString& table) {
    return kensaku + table;
}

namespace {
// Characters and markers after which databases disagree on where a quoted text or a comment ends.
bool QuotingDependsOnDatabase(const QString& statement) {
    for (const QChar c : statement)
        if (c == u'\\' || c == u'$' || c == u'#' || c == u'[' || c == u'`')
            return true;
    return statement.contains(QStringLiteral("--")) || statement.contains(QStringLiteral("/*"));
}
} // namespace

Result<QString> SingleStatement(const QString& statement) {
    QString text = statement;
    qsizetype end = text.size();
    // Trailing white space and then one final ';' are removed: "select 1;  " becomes "select 1".
    while (end > 0 && text[end - 1].isSpace())
        --end;
    if (end > 0 && text[end - 1] == u';')
        text.truncate(end - 1);
    if (!text.contains(u';'))
        return text;
    // Only text that still holds a ';' is checked further.
    if (QuotingDependsOnDatabase(text))
        return Result<QString>::failure(QStringLiteral(
            "SQL構文に「;」があり、コメントや記号（\\ $ # [ ` -- /*）と一緒に使われているため、"
            "文が1つだけか確かめられません。「;」を使わずに select 文を1つだけ指定してください。"));
    QChar quote; // the quote that opened the text being read, or none
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (!quote.isNull()) {
            if (c == quote) {
                // Inside quotes, a ';' is text: "select 'a;b'" passes. A quote left open ends the
                // scan without a failure.
                if (i + 1 < text.size() && text[i + 1] == quote)
                    ++i; // a doubled quote stands for itself
                else
                    quote = QChar();
            }
        } else if (c == u'\'' || c == u'"') {
            quote = c;
        } else if (c == u';') {
            // The position is counted from 1 in the text after its final ';' was removed.
            return Result<QString>::failure(
                QStringLiteral("SQL構文に「;」で区切られた複数の文が含まれています（%1文字目）。"
                               "データベースを変更しないよう、select 文を1つだけ指定してください。")
                    .arg(i + 1));
        }
    }
    return text;
}

Result<QHash<QString, QString>> ParseConnectionString(const QString& text) {
    using Map = QHash<QString, QString>;
    Map pairs;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        const qsizetype eq = text.indexOf(u'=', i);
        const qsizetype semi = text.indexOf(u';', i);
        // Empty pieces such as the one in "a=1;;b=2" are skipped, while "a=1;x" fails.
        if (eq < 0 || (semi >= 0 && semi < eq)) {
            // A piece without "=" carries nothing; only blanks may stand there.
            const QString piece = text.mid(i, (semi < 0 ? n : semi) - i);
            if (!piece.trimmed().isEmpty())
                return Result<Map>::failure(MalformedText.arg(piece));
            i = semi < 0 ? n : semi + 1;
            continue;
        }
        // Keys are compared without case or surrounding blanks.
        const QString key = text.mid(i, eq - i).trimmed().toLower();
        i = eq + 1;
        // Only spaces before a value are skipped; an unquoted value keeps its trailing blanks and
        // may hold '='.
        while (i < n && text[i] == u' ')
            ++i;
        QString value;
        if (i < n && text[i] == u'"') {
            ++i;
            bool closed = false;
            while (i < n) {
                if (text[i] == u'"') {
                    // A doubled quote is one quote: "a;b""c" reads as a;b"c.
                    if (i + 1 < n && text[i + 1] == u'"') {
                        value += u'"';
                        i += 2;
                        continue;
                    }
                    closed = true;
                    ++i;
                    break;
                }
                value += text[i++];
            }
            if (!closed)
                return Result<Map>::failure(
                    QStringLiteral("接続文字列の引用符が閉じていません（%1）。").arg(key));
            while (i < n && text[i] == u' ')
                ++i;
            // After a closing quote only spaces may come before ';' or the end.
            if (i < n && text[i] != u';')
                return Result<Map>::failure(MalformedText.arg(key));
            ++i;
        } else {
            const qsizetype end = semi < 0 ? n : semi;
            value = text.mid(i, end - i);
            i = end + 1;
        }
        // A repeated key keeps its last value.
        pairs.insert(key, value);
    }
    return pairs;
}

ConnectionErrorBox ReportConnectionError(ConnectionCaller caller, const QString& description) {
    const QString& jobTitle = CannotConnectTitle;
    switch (caller) {
    case ConnectionCaller::ContinuousJob:
        return {description, jobTitle, MessageIcon::None};
    case ConnectionCaller::PartialJob:
        // This one driver text is swapped for a fixed message of its own; any other description is
        // shown as it is.
        if (description == QStringLiteral("ODBC ドライバは要求されたプロパティをサポートしていません。"))
            return {QStringLiteral("ﾃﾞｰﾀﾍﾞｰｽまたは読み取りﾌｧｲﾙのﾊﾟｽが無効です。ﾃﾞｰﾀﾍﾞｰｽ設定またはﾌｧｲﾙの存在を"
                                   "確認してください。"),
                    jobTitle, MessageIcon::None};
        return {description, jobTitle, MessageIcon::None};
    case ConnectionCaller::RecordCount:
        // Whatever the description, a record count shows this fixed warning.
        return {QStringLiteral("DBの設定が不正です。設定し直して下さい[設定]-[ﾃﾞｰﾀﾍﾞｰｽ]より設定できます。"),
                QStringLiteral("ERROR"), MessageIcon::Warning};
    case ConnectionCaller::ConnectionTest:
        return {description, QStringLiteral("設定エラー"), MessageIcon::None};
    }
    // Reached only by a caller value that no case names.
    return {description, QStringLiteral("設定エラー"), MessageIcon::None};
}
