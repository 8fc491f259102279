#pragma once

#include "common/result.h"

#include <QHash>
#include <QString>
#include <QStringList>

// Sequential reading of a settings file: fields are taken one after another across line ends,
// separated by commas or line ends, with their enclosing quotes removed. Blanks inside quotes are
// kept, a doubled quote inside quotes is one quote, and a line break inside quotes belongs to the value.
class SequentialSettingsReader {
public:
    Status open(const QString& dir, const QString& fileName);
    bool isOpen() const { return m_open; }
    // Reads the next `count` fields; running past the end of the file is an error.
    Result<QStringList> readFields(int count);
    void close();

private:
    Result<QString> nextField();

    QString m_fileName;
    QString m_text;
    qsizetype m_pos = 0;
    bool m_open = false;
};

// Reads the header pass and the record pass of `fieldCount` fields each and returns the record's values.
Result<QStringList> ReadSettingsLines(const QString& dir, const QString& fileName, int fieldCount);

// One settings record addressed by column name, as the text driver presents it.
class SettingsRow {
public:
    SettingsRow(QStringList names, QStringList values);
    // The value of a column; an empty field reads as empty text.
    QString value(const QString& column) const;
    QString operator[](const QString& column) const { return value(column); }
    const QStringList& names() const { return m_names; }
    // The values in column order, a short record line padded with empty values.
    QStringList values() const;
    // How many values the record line itself holds.
    qsizetype recordFieldCount() const { return m_values.size(); }

private:
    QStringList m_names;
    QStringList m_values;
    QHash<QString, qsizetype> m_index;
};

// Whether a record line with fewer values than its header is read (the missing ones as empty text) or
// refused.
enum class RecordLine { MayBeShort, Complete };

// Reads the record of a settings file by column name. `columns` empty means every column ("Select *");
// naming a column the file does not have is an error, as is a file without a record line.
Result<SettingsRow> QuerySettingsFile(const QString& dir, const QString& fileName,
                                      const QStringList& columns = {},
                                      RecordLine recordLine = RecordLine::MayBeShort);

// Splits a settings text into lines of fields (quotes honoured); exposed for tests and the writer.
Result<QList<QStringList>> ParseSettingsText(const QString& text, const QString& fileName);

// The bytes hold a header line and a record line with a value for every column: a settings file worth
// keeping, as opposed to an empty, cut or undecodable one.
bool IsCompleteSettingsRecord(const QByteArray& bytes);
