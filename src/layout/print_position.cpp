/*
 * Loads the print position file for the adjustment window, putting damage right instead of
 * failing. It reads the three adjustment columns and then the whole record, fills the fields
 * column by column, and reports missing columns and a short record line. Each adjustment that
 * ParseAdjustment refuses is reported and set to the neutral value. The problems are gathered in
 * order, and a closing note is added when there are any.
 */
#include "layout/print_position.h"

#include "settings/settings_files.h"
#include "settings/settings_reader.h"

#include <QRegularExpression>

namespace {
QString ListColumns(const QStringList& names) {
    // Shows at most ten names; with thirteen missing, it shows ten names and then "ほか 3 項目".
    constexpr qsizetype shown = 10;
    if (names.size() <= shown)
        return names.join(QStringLiteral(", "));
    return QStringLiteral("%1 ほか %2 項目")
        .arg(names.first(shown).join(QStringLiteral(", ")))
        .arg(names.size() - shown);
}
} // namespace

std::optional<int> ParseAdjustment(const QString& text) {
    // The text is trimmed first, and at most nine digits are allowed, so toInt cannot overflow
    // before the range check. " -3 " and "+5" pass, while "1.0" and "" do not.
    static const QRegularExpression wholeNumber(QStringLiteral("^[+-]?[0-9]{1,9}$"));
    const QString trimmed = text.trimmed();
    if (!wholeNumber.match(trimmed).hasMatch())
        return std::nullopt;
    const int value = trimmed.toInt();
    if (value < PrintAdjustment::Minimum || value > PrintAdjustment::Maximum)
        return std::nullopt;
    return value;
}

Result<PrintPositionEdit> LoadPrintPositionEdit(const QString& dir) {
    const QString& file = SettingsFiles::Position;
    const QStringList& columns = PrintPositionRecord::columns();
    const int sizeIndex[] = {PrintPositionRecord::Size1Index, PrintPositionRecord::Size2Index,
                             PrintPositionRecord::Size3Index};
    QStringList sizeColumns;
    for (int i : sizeIndex)
        sizeColumns << columns[i];

    // The adjustments are read on their own first; when one is missing the whole-record read below
    // names it among the missing columns.
    const Result<SettingsRow> sizes = QuerySettingsFile(dir, file, sizeColumns);
    // Only a failure of this whole-record read ends the load. If the adjustment-only read fails,
    // the adjustments keep what this read gave.
    const Result<SettingsRow> all = QuerySettingsFile(dir, file);
    if (!all)
        return Result<PrintPositionEdit>::failure(all.error());

    PrintPositionEdit edit;
    QStringList missing;
    for (int i = 0; i < PrintPositionRecord::FieldCount; ++i) {
        // Column names match without regard to case.
        if (all->names().contains(columns[i], Qt::CaseInsensitive))
            edit.record.fields[i] = all->value(columns[i]);
        else
            missing << columns[i];
    }
    // When not one column name matches, the file is taken for some other settings file.
    if (missing.size() == PrintPositionRecord::FieldCount)
        return Result<PrintPositionEdit>::failure(
            QStringLiteral("設定ファイル %1 は印刷位置の設定ではありません（項目名が一つも合いません）。")
                .arg(file));
    if (sizes) {
        for (int k = 0; k < 3; ++k)
            edit.record.fields[sizeIndex[k]] = sizes->value(sizeColumns[k]);
    }

    if (!missing.isEmpty())
        edit.problems << QStringLiteral("設定ファイル %1 に項目 %2 がありません。空欄として開きます。")
                             .arg(file, ListColumns(missing));
    const qsizetype header = all->names().size();
    const qsizetype filled = all->recordFieldCount();
    // A record line with fewer values than the header has names, such as 95 values under 99 names,
    // is reported.
    if (filled < header)
        edit.problems << QStringLiteral(
                             "設定ファイル %1 のレコードは %2 項目しかありません（見出しは %3 項目）。"
                             "足りない項目は空欄として開きます。")
                             .arg(file)
                             .arg(filled)
                             .arg(header);

    for (int k = 0; k < 3; ++k) {
        QString& field = edit.record.fields[sizeIndex[k]];
        // A missing column was already reported, so only a present but bad value gets its own
        // message; the repair below covers both cases.
        if (!missing.contains(sizeColumns[k]) && !ParseAdjustment(field))
            edit.problems << QStringLiteral(
                                 "%1 の値 %2 は -20 から 20 までの整数ではありません。0 として開きます。")
                                 .arg(sizeColumns[k], field.isEmpty() ? QStringLiteral("（空欄）")
                                                                      : QStringLiteral("「%1」").arg(field));
        if (!ParseAdjustment(field))
            field = QString::number(PrintAdjustment::Neutral);
    }
    if (!edit.problems.isEmpty())
        edit.problems << QStringLiteral("保存すると、この内容で 99 項目すべてを書き直します。");
    return edit;
}
