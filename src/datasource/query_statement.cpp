/*
 * Decides whether a record statement may be sent. SingleStatement first cuts it to one statement.
 * Each of the three dialects then reads that statement in turn, and it passes only if, under every
 * dialect, it starts with a query word and holds none of the writing words outside quotes and
 * comments. Reading it once per dialect means that text one database takes as a comment or quote
 * still counts where another would run it. A fresh WordScanner is made for each pass, since a
 * scanner keeps its position.
 */
#include "datasource/query_statement.h"

#include "datasource/connection_string.h"

#include <QList>
#include <array>

namespace {
// The ways of reading quotes and comments that the supported databases use between them.
enum class Dialect {
    Postgres,  // '' and "" doubled, $tag$ quotes, nested /* */ comments
    Backslash, // backslash escapes in quotes, `names`, # comments, /*! */ read as code
    Brackets,  // [names] and `names`, comments that do not nest (SQLite, ODBC sources)
};
// The first dialect that refuses the statement supplies the message.
constexpr std::array AllDialects{Dialect::Postgres, Dialect::Backslash, Dialect::Brackets};

// upper is the word in upper case; position is its offset from zero.
struct Word {
    QString upper;
    qsizetype position = 0;
};

// The words of the statement that stand outside quotes and comments, as one dialect reads it.
class WordScanner {
public:
    WordScanner(const QString& text, Dialect dialect) : m_text(text), m_dialect(dialect) {}

    QList<Word> words() {
        QList<Word> out;
        while (m_i < m_text.size()) {
            const QChar c = m_text[m_i];
            // '#' opens a comment only under Backslash; elsewhere it is passed as a single
            // character.
            if (startsWith("--") || (c == u'#' && m_dialect == Dialect::Backslash)) {
                skipLine();
            } else if (startsWith("/*") && !(m_dialect == Dialect::Backslash && startsWith("/*!"))) {
                skipBlockComment();
            } else if (c == u'\'' || c == u'"') {
                skipQuoted(c, m_dialect == Dialect::Backslash);
            } else if (c == u'`' && m_dialect != Dialect::Postgres) {
                skipQuoted(c, false);
            } else if (c == u'[' && m_dialect == Dialect::Brackets) {
                skipQuoted(u']', false);
            } else if (c == u'$' && m_dialect == Dialect::Postgres && skipDollarQuoted()) {
                // skipped
            } else if (c.isLetter() || c == u'_') {
                const qsizetype start = m_i;
                // After its first letter, a word takes digits, '_' and '$', so "a$b1" is one word.
                while (m_i < m_text.size() && isWordChar(m_text[m_i]))
                    ++m_i;
                out.append({m_text.mid(start, m_i - start).toUpper(), start});
            } else {
                // A digit stands alone: "1into" is a number and a word to some databases.
                ++m_i;
            }
        }
        return out;
    }

    // The first thing after blanks, comments and opening brackets: a word, or the character found there.
    QString firstWord() {
        while (m_i < m_text.size()) {
            const QChar c = m_text[m_i];
            if (c.isSpace() || c == u'(')
                ++m_i;
            else if (startsWith("--") || (c == u'#' && m_dialect == Dialect::Backslash))
                skipLine();
            else if (startsWith("/*") && !(m_dialect == Dialect::Backslash && startsWith("/*!")))
                skipBlockComment();
            else
                break;
        }
        if (m_i >= m_text.size())
            return {};
        if (!m_text[m_i].isLetter() && m_text[m_i] != u'_')
            return m_text.mid(m_i, 1);
        const qsizetype start = m_i;
        while (m_i < m_text.size() && isWordChar(m_text[m_i]))
            ++m_i;
        return m_text.mid(start, m_i - start).toUpper();
    }

private:
    static bool isWordChar(QChar c) { return c.isLetterOrNumber() || c == u'_' || c == u'$'; }

    bool startsWith(const char* marker) const {
        return QStringView(m_text).mid(m_i).startsWith(QLatin1String(marker));
    }

    void skipLine() {
        while (m_i < m_text.size() && m_text[m_i] != u'\n')
            ++m_i;
    }

    void skipBlockComment() {
        const bool nests = m_dialect == Dialect::Postgres;
        int depth = 0;
        while (m_i < m_text.size()) {
            if (startsWith("/*") && (nests || depth == 0)) {
                ++depth;
                m_i += 2;
            } else if (startsWith("*/")) {
                m_i += 2;
                if (--depth == 0)
                    return;
            } else {
                ++m_i;
            }
        }
    }

    // From an opening quote to its close; a doubled closing quote stands for itself.
    void skipQuoted(QChar close, bool backslashEscapes) {
        ++m_i;
        while (m_i < m_text.size()) {
            const QChar c = m_text[m_i];
            // A backslash takes the next character with it, so \' does not close the quote.
            if (backslashEscapes && c == u'\\') {
                m_i += 2;
            } else if (c == close) {
                ++m_i;
                // A doubled close is a literal, and the quote goes on: 'it''s' is one string, as
                // is [a]]b].
                if (m_i < m_text.size() && m_text[m_i] == close)
                    ++m_i;
                else
                    return;
            } else {
                ++m_i;
            }
        }
    }

    // $tag$ ... $tag$, where the tag is empty or a name that does not start with a digit.
    bool skipDollarQuoted() {
        qsizetype j = m_i + 1;
        while (j < m_text.size() && (m_text[j].isLetterOrNumber() || m_text[j] == u'_'))
            ++j;
        // "$1" is a parameter, not a quote: a tag starting with a digit, or one with no closing
        // '$', leaves the '$' to be passed as a single character.
        if (j >= m_text.size() || m_text[j] != u'$' || (j > m_i + 1 && m_text[m_i + 1].isDigit()))
            return false;
        const QString tag = m_text.mid(m_i, j - m_i + 1);
        const qsizetype close = m_text.indexOf(tag, j + 1);
        // With no closing tag, the rest of the text counts as quoted, and none of its words are
        // checked.
        m_i = close < 0 ? m_text.size() : close + tag.size();
        return true;
    }

    // Held by reference: the scanner must not outlive the text it reads.
    const QString& m_text;
    Dialect m_dialect;
    qsizetype m_i = 0;
};

const QString NotSent =
    QStringLiteral("データベースを変更するおそれがあるため、データベースに送らずに止めました。"
                   "select 文でレコードを読み取るだけの構文にしてください。");
} // namespace

Result<QString> QueryStatement(const QString& statement) {
    Result<QString> single = SingleStatement(statement);
    if (!single)
        return single;
    const QString& text = single.value();
    static const QStringList queries{QStringLiteral("SELECT"), QStringLiteral("WITH"),
                                     QStringLiteral("VALUES"), QStringLiteral("TABLE")};
    // INTO is listed so that select ... into, which creates a table in some databases, is refused
    // too.
    static const QStringList writing{QStringLiteral("INSERT"), QStringLiteral("UPDATE"),
                                     QStringLiteral("DELETE"), QStringLiteral("MERGE"),
                                     QStringLiteral("INTO")};
    for (const Dialect dialect : AllDialects) {
        const QString first = WordScanner(text, dialect).firstWord();
        // Empty when only blanks, comments and opening brackets remain.
        if (first.isEmpty())
            return Result<QString>::failure(QStringLiteral("SQL構文が空です。[設定]-[ﾃﾞｰﾀﾍﾞｰｽ]で select "
                                                           "文を指定してください。"));
        // The quoted start is cut to 40 characters so a long token cannot swamp the message.
        if (!queries.contains(first))
            return Result<QString>::failure(
                QStringLiteral("SQL構文が select 文ではありません（「%1」で始まっています）。")
                    .arg(first.left(40)) +
                NotSent);
        // A second scanner starts again from the beginning, since firstWord moved the first one
        // along.
        for (const Word& word : WordScanner(text, dialect).words())
            if (writing.contains(word.upper))
                return Result<QString>::failure(
                    QStringLiteral("SQL構文に「%1」が含まれています（%2文字目）。")
                        .arg(word.upper)
                        .arg(word.position + 1) +
                    NotSent);
    }
    // The statement sent is the one SingleStatement returned, with any single trailing ';' already
    // dropped.
    return single;
}
