/*
 * Turns decoded settings text into fields in two ways. SequentialSettingsReader keeps a whole
 * file's text and a cursor: readFields calls nextField repeatedly, and each call takes one quoted
 * or unquoted field and moves the cursor past its delimiter through skipDelimiter, so fields run
 * on across line ends. ParseSettingsText instead splits the text into lines of fields in a single
 * pass. QuerySettingsFile and IsCompleteSettingsRecord build on that parse, taking the first line
 * as the header and the second as the record, and SettingsRow looks values up by column name
 * regardless of case.
 */
#include "settings/settings_reader.h"

#include "settings/settings_files.h"

namespace {
bool isBlank(QChar c) {
    return c == u' ' || c == u'\t';
}
bool isLineEnd(QChar c) {
    return c == u'\r' || c == u'\n';
}

QString noMoreFields(const QString& fileName) {
    return QStringLiteral(
               "設定ファイル %1 の項目が足りません。ファイルの終わりを越えて読み込もうとしました。")
        .arg(fileName);
}
QString unclosedQuote(const QString& fileName) {
    return QStringLiteral("設定ファイル %1 の引用符が閉じていません。").arg(fileName);
}

// Skips one delimiter after a field: a comma, or one line end (CR LF, CR or LF).
qsizetype skipDelimiter(const QString& text, qsizetype pos) {
    // Called with pos just past a field; blanks before the delimiter are skipped, and reaching the
    // end returns the text's size.
    while (pos < text.size() && isBlank(text[pos]))
        ++pos;
    if (pos >= text.size())
        return pos;
    if (text[pos] == u',')
        return pos + 1;
    // CR LF counts as one delimiter, so a line break never yields an empty field: after the field
    // a in "a" CR LF "b", the cursor lands on the opening quote of b.
    if (text[pos] == u'\r')
        return (pos + 1 < text.size() && text[pos + 1] == u'\n') ? pos + 2 : pos + 1;
    if (text[pos] == u'\n')
        return pos + 1;
    // Stray characters after a closing quote belong to nothing; skip them up to the delimiter.
    while (pos < text.size() && text[pos] != u',' && !isLineEnd(text[pos]))
        ++pos;
    return skipDelimiter(text, pos);
}
} // namespace

Status SequentialSettingsReader::open(const QString& dir, const QString& fileName) {
    // Closing first means a failed open leaves the reader closed rather than still holding the
    // previous file.
    close();
    Result<QString> text = LoadSettingsText(dir, fileName);
    if (!text)
        return Status::failure(text.error());
    m_fileName = fileName;
    m_text = text.value();
    m_pos = 0;
    m_open = true;
    return {};
}

void SequentialSettingsReader::close() {
    m_open = false;
    m_text.clear();
    m_pos = 0;
}

Result<QString> SequentialSettingsReader::nextField() {
    qsizetype pos = m_pos;
    while (pos < m_text.size() && isBlank(m_text[pos]))
        ++pos;
    if (pos >= m_text.size())
        return Result<QString>::failure(noMoreFields(m_fileName));

    QString value;
    if (m_text[pos] == u'"') {
        ++pos;
        for (;;) {
            if (pos >= m_text.size())
                return Result<QString>::failure(unclosedQuote(m_fileName));
            if (m_text[pos] == u'"') {
                // A doubled quote reads as one quote: "a""b" gives a"b.
                if (pos + 1 < m_text.size() && m_text[pos + 1] == u'"') {
                    value += u'"';
                    pos += 2;
                    continue;
                }
                ++pos;
                break;
            }
            value += m_text[pos++];
        }
    } else {
        // An unquoted field ends at a comma or a line end, and any quote inside it is kept as
        // text; a line end straight away gives an empty field.
        const qsizetype start = pos;
        while (pos < m_text.size() && m_text[pos] != u',' && !isLineEnd(m_text[pos]))
            ++pos;
        value = m_text.mid(start, pos - start).trimmed();
    }
    m_pos = skipDelimiter(m_text, pos);
    return value;
}

Result<QStringList> SequentialSettingsReader::readFields(int count) {
    if (!m_open)
        return Result<QStringList>::failure(QStringLiteral("設定ファイルが開かれていません。"));
    QStringList fields;
    fields.reserve(count);
    for (int i = 0; i < count; ++i) {
        Result<QString> field = nextField();
        if (!field)
            return Result<QStringList>::failure(field.error());
        fields << field.value();
    }
    return fields;
}

Result<QStringList> ReadSettingsLines(const QString& dir, const QString& fileName, int fieldCount) {
    SequentialSettingsReader reader;
    if (Status opened = reader.open(dir, fileName); !opened)
        return Result<QStringList>::failure(opened.error());
    // The header fields only advance the cursor and are then dropped; since the cursor ignores
    // line ends, the record pass starts wherever the header pass stopped.
    Result<QStringList> header = reader.readFields(fieldCount);
    if (!header)
        return header;
    return reader.readFields(fieldCount);
}

Result<QList<QStringList>> ParseSettingsText(const QString& text, const QString& fileName) {
    QList<QStringList> lines;
    QStringList fields;
    QString field;
    bool inQuotes = false;
    bool wasQuoted = false; // the current field had quotes: keep its blanks, ignore what follows them
    // The unquoted field holds more than blanks. Kept as a flag: trimming the growing field at every
    // quote made a long line quadratic.
    bool fieldHasContent = false;
    // Set by a comma or an opening quote on the line; together with the two field flags, it
    // decides whether the line is emitted.
    bool lineHasContent = false;
    auto endField = [&] {
        fields << (wasQuoted ? field : field.trimmed());
        field.clear();
        wasQuoted = false;
        fieldHasContent = false;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (inQuotes) {
            if (c == u'"' && i + 1 < text.size() && text[i + 1] == u'"') {
                field += u'"';
                ++i;
            } else if (c == u'"') {
                inQuotes = false;
            } else {
                field += c;
            }
            continue;
        }
        if (c == u',') {
            endField();
            lineHasContent = true;
        } else if (isLineEnd(c)) {
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
            // Empty lines and lines of only blanks produce no entry, so two empty lines give an
            // empty list, while a lone comma gives one line of two empty fields.
            if (lineHasContent || wasQuoted || fieldHasContent) {
                endField();
                lines << fields;
            }
            fields.clear();
            field.clear();
            wasQuoted = false;
            fieldHasContent = false;
            lineHasContent = false;
        } else if (c == u'"' && !wasQuoted && !fieldHasContent) {
            inQuotes = true;
            wasQuoted = true;
            field.clear();
            lineHasContent = true;
        } else if (!wasQuoted) {
            field += c;
            if (!c.isSpace()) // what trimmed() would keep
                fieldHasContent = true;
        }
    }
    if (inQuotes)
        return Result<QList<QStringList>>::failure(unclosedQuote(fileName));
    if (lineHasContent || wasQuoted || fieldHasContent) {
        endField();
        lines << fields;
    }
    return lines;
}

bool IsCompleteSettingsRecord(const QByteArray& bytes) {
    const Result<QString> text = DecodeSettingsText(bytes, QString());
    if (!text)
        return false;
    const Result<QList<QStringList>> lines = ParseSettingsText(text.value(), QString());
    // Needs a header and a record with at least as many fields: a 3-field header over a 2-field
    // record returns false, and lines after the second are ignored.
    return lines && lines->size() >= 2 && !lines->at(0).isEmpty() &&
           lines->at(1).size() >= lines->at(0).size();
}

SettingsRow::SettingsRow(QStringList names, QStringList values)
    : m_names(std::move(names)), m_values(std::move(values)) {
    for (qsizetype i = 0; i < m_names.size(); ++i)
        m_index.insert(m_names[i].toUpper(), i);
}

QString SettingsRow::value(const QString& column) const {
    const qsizetype i = m_index.value(column.toUpper(), -1);
    // An unknown column and a column past the end of a short record both give empty text.
    return (i >= 0 && i < m_values.size()) ? m_values[i] : QString();
}

QStringList SettingsRow::values() const {
    QStringList out;
    for (qsizetype i = 0; i < m_names.size(); ++i)
        out << (i < m_values.size() ? m_values[i] : QString());
    return out;
}

Result<SettingsRow> QuerySettingsFile(const QString& dir, const QString& fileName, const QStringList& columns,
                                      RecordLine recordLine) {
    Result<QString> text = LoadSettingsText(dir, fileName);
    if (!text)
        return Result<SettingsRow>::failure(text.error());
    Result<QList<QStringList>> lines = ParseSettingsText(text.value(), fileName);
    if (!lines)
        return Result<SettingsRow>::failure(lines.error());
    if (lines->size() < 2)
        return Result<SettingsRow>::failure(
            QStringLiteral("設定ファイル %1 にレコードがありません。").arg(fileName));
    SettingsRow all(lines->at(0), lines->at(1));
    if (recordLine == RecordLine::Complete && all.recordFieldCount() < all.names().size())
        return Result<SettingsRow>::failure(
            QStringLiteral("設定ファイル %1 のレコードは %2 項目しかありません（見出しは %3 項目）。")
                .arg(fileName)
                .arg(all.recordFieldCount())
                .arg(all.names().size()));
    if (columns.isEmpty())
        return all;
    QStringList values;
    for (const QString& column : columns) {
        if (!all.names().contains(column, Qt::CaseInsensitive))
            return Result<SettingsRow>::failure(
                QStringLiteral("設定ファイル %1 に項目 %2 がありません。").arg(fileName, column));
        values << all.value(column);
    }
    // The new row carries the caller's spelling and order of columns, so its values() follow
    // `columns`.
    return SettingsRow(columns, values);
}
