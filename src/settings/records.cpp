/*
 * Maps three settings files onto structs. Each struct fixes its column names, builds itself from
 * values by position, and gives its values back in that order for writing. Reads come in two
 * forms: ReadSettingsLines takes positional lines, while QuerySettingsFile takes a row matched
 * against the struct's columns. Every write rewrites the whole file with the struct's columns.
 */
#include "settings/records.h"

#include "settings/settings_files.h"
#include "settings/settings_reader.h"
#include "settings/settings_writer.h"

namespace {
// An index past the end gives an empty string, so a short list leaves the missing fields empty
// instead of failing.
QString at(const QStringList& values, int i) {
    return i < values.size() ? values[i] : QString();
}
} // namespace

// Built once. Its order is the order that fromValues reads and values() writes.
const QStringList& DatabaseSettings::columns() {
    static const QStringList c{"DB", "USER", "PASS", "TABLE", "KENSAKU"};
    return c;
}

DatabaseSettings DatabaseSettings::fromValues(const QStringList& v) {
    return {at(v, 0), at(v, 1), at(v, 2), at(v, 3), at(v, 4)};
}

QStringList DatabaseSettings::values() const {
    return {db, user, pass, table, kensaku};
}

const QString OutputSettings::SlipLayoutMarker = QStringLiteral("ｶｽﾀﾏｲｽﾞ5255使用中");

const QStringList& OutputSettings::columns() {
    static const QStringList c{"TITLE1", "TITLE2", "YOSHI", "PRINTER"};
    return c;
}

OutputSettings OutputSettings::fromValues(const QStringList& v) {
    return {at(v, 0), at(v, 1), at(v, 2), at(v, 3)};
}

QStringList OutputSettings::values() const {
    return {title1, title2, yoshi, printer};
}

const QStringList& PrintPositionRecord::columns() {
    // Six named columns, then "2" to "90" (89 names), then four more: 6 + 89 + 4 = 99, which is
    // FieldCount.
    static const QStringList c = [] {
        QStringList names{"DB1", "DB2", "SIZE1", "SIZE2", "SIZE3", "D1"};
        for (int n = 2; n <= 90; ++n)
            names << QString::number(n);
        names << "NA"
              << "YU"
              << "JYU"
              << "TEL";
        return names;
    }();
    return c;
}

PrintPositionRecord PrintPositionRecord::fromValues(const QStringList& values) {
    PrintPositionRecord r;
    // Only the first FieldCount values are used; extra values are dropped and missing ones read as
    // empty.
    for (int i = 0; i < FieldCount; ++i)
        r.fields[i] = at(values, i);
    return r;
}

Result<DatabaseSettings> ReadDatabaseSettings(const QString& dir) {
    Result<QStringList> v = ReadSettingsLines(dir, SettingsFiles::Database, 5);
    if (!v)
        return Result<DatabaseSettings>::failure(v.error());
    return DatabaseSettings::fromValues(v.value());
}

Status WriteDatabaseSettings(const QString& dir, const DatabaseSettings& s) {
    return RewriteSettingsFile(dir, SettingsFiles::Database, DatabaseSettings::columns(), s.values());
}

Result<OutputSettings> QueryOutputSettings(const QString& dir) {
    // A record line shorter than its header has lost values: the columns after the cut would read as
    // empty titles, paper or connection type.
    Result<SettingsRow> row =
        QuerySettingsFile(dir, SettingsFiles::Output, OutputSettings::columns(), RecordLine::Complete);
    if (!row)
        return Result<OutputSettings>::failure(row.error());
    return OutputSettings::fromValues(row->values());
}

Status WriteOutputSettings(const QString& dir, const OutputSettings& s) {
    return RewriteSettingsFile(dir, SettingsFiles::Output, OutputSettings::columns(), s.values());
}

Result<PrintPositionRecord> ReadPrintPositionRecord(const QString& dir) {
    Result<QStringList> v = ReadSettingsLines(dir, SettingsFiles::Position, PrintPositionRecord::FieldCount);
    if (!v)
        return Result<PrintPositionRecord>::failure(v.error());
    return PrintPositionRecord::fromValues(v.value());
}

Result<PrintPositionRecord> QueryPrintPositionRecord(const QString& dir) {
    // Unlike the output settings, this query passes no RecordLine requirement, so a short record
    // line is left to the reader's default handling.
    Result<SettingsRow> row = QuerySettingsFile(dir, SettingsFiles::Position, PrintPositionRecord::columns());
    if (!row)
        return Result<PrintPositionRecord>::failure(row.error());
    return PrintPositionRecord::fromValues(row->values());
}

Status WritePrintPositionRecord(const QString& dir, const PrintPositionRecord& r) {
    // Writes the fields list as it stands, one value per column.
    return RewriteSettingsFile(dir, SettingsFiles::Position, PrintPositionRecord::columns(), r.fields);
}
