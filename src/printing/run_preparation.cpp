/*
 * Reads what a print window and a run need from the settings directory, and turns the typed row
 * range into numbers. Each reader stops at the first read that fails and passes that error on
 * unchanged, so the caller sees a single message.
 */
#include "printing/run_preparation.h"

#include "layout/print_adjustments.h"

Result<PrintWindowSettings> ReadPrintWindowSettings(const QString& settingsDir) {
    Result<PrintPositionRecord> positions = ReadPrintPositionRecord(settingsDir);
    if (!positions)
        return Result<PrintWindowSettings>::failure(positions.error());
    Result<DatabaseSettings> database = ReadDatabaseSettings(settingsDir);
    if (!database)
        return Result<PrintWindowSettings>::failure(database.error());
    // The adjustments stay a Result inside the settings, so a SIZE value that cannot be used does
    // not fail this read; the raw texts are kept beside them for the windows to show.
    return PrintWindowSettings{
        positions->size1(), positions->size2(), positions->size3(),
        ParsePrintAdjustments(positions->size1(), positions->size2(), positions->size3()), database.value()};
}

Result<LabelTitles> ReadRunTitles(const QString& settingsDir) {
    Result<OutputSettings> output = QueryOutputSettings(settingsDir);
    if (!output)
        return Result<LabelTitles>::failure(output.error());
    return LabelTitlesFromRecord(output.value());
}

Result<RowRange> ParseRowRange(const QString& fromRow, const QString& toRow) {
    bool fromOk = false;
    bool toOk = false;
    const qlonglong from = fromRow.trimmed().toLongLong(&fromOk);
    const qlonglong to = toRow.trimmed().toLongLong(&toOk);
    // Both texts are trimmed first, so " 5 " reads as 5, while "5a" or blank text fails with a
    // message that quotes both texts as typed.
    if (!fromOk || !toOk)
        return Result<RowRange>::failure(
            QStringLiteral("印刷行「%1」～「%2」は数値ではありません。").arg(fromRow, toRow));
    return RowRange{from, to};
}
