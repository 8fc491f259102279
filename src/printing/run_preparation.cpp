#include "printing/run_preparation.h"

#include "printer/printer_setup.h"

#include <algorithm>

QString RunErrorText(const QString& description) {
    return QStringLiteral(
               "印刷設定又はDB設定/SQL構文のﾌｨｰﾙﾄﾞ順序が不正です。設定しなおしてください Error_Message:") +
           description;
}

QString PrinterFailureText(const QString& description) {
    return QStringLiteral(
               "ラベルを印刷できませんでした。%1\nプリンターの状態を確かめてから、もう一度印刷してください。")
        .arg(description);
}

QString LostLabelsText(const std::vector<int>& lostLabels) {
    if (lostLabels.empty())
        return {};
    return QStringLiteral("この印刷で送ったラベルのうち%1枚（最初は%2枚目）は、印刷スケジューラーが受け付けた"
                          "後に失ったため印刷されていません。")
        .arg(lostLabels.size())
        .arg(*std::min_element(lostLabels.begin(), lostLabels.end()));
}

Result<PrintWindowSettings> ReadPrintWindowSettings(const QString& settingsDir) {
    Result<PrintPositionRecord> positions = ReadPrintPositionRecord(settingsDir);
    if (!positions)
        return Result<PrintWindowSettings>::failure(positions.error());
    Result<DatabaseSettings> database = ReadDatabaseSettings(settingsDir);
    if (!database)
        return Result<PrintWindowSettings>::failure(database.error());
    return PrintWindowSettings{positions->size1(), positions->size2(), positions->size3(), database.value()};
}

Result<PrintAdjustments> RunAdjustments(const PrintWindowSettings& settings) {
    return Module1::ParsePrintAdjustments(settings.size1, settings.size2, settings.size3);
}

Result<LabelTitles> ReadRunTitles(const QString& settingsDir) {
    Result<OutputSettings> output = QueryOutputSettings(settingsDir);
    if (!output)
        return Result<LabelTitles>::failure(output.error());
    return LabelTitlesFromRecord(output.value());
}

QString PassedOverText(const QList<PassedOverRecord>& records, qint64 rowOffset, int shown) {
    QString text =
        QStringLiteral("バーコードを作成できないため、次の%1件は印刷しませんでした。").arg(records.size());
    for (qsizetype i = 0; i < records.size() && i < shown; ++i)
        text += QStringLiteral("\n%1行目: %2").arg(records[i].row - rowOffset).arg(records[i].reason);
    if (records.size() > shown)
        text += QStringLiteral("\nほか%1件").arg(records.size() - shown);
    return text;
}

Result<RunPrinter> PrepareRunPrinter(const AppContext& context) {
    Result<OutputSettings> output = QueryOutputSettings(context.settingsDir);
    if (!output)
        return Result<RunPrinter>::failure(output.error());
    RunPrinter run{output->printer, output->yoshi, true, {}};
    if (run.printer == QLatin1String("1")) {
        RestorePrinterSettings(context.platform);
        PrintSetupOutcome dialog = ShowPrintSetupDialog(context.platform, PrintDialogFlags::RunSetup);
        run.confirmed = dialog.confirmed;
        run.messages = std::move(dialog.messages);
        if (run.confirmed)
            SavePrinterSettings(context.platform);
    }
    return run;
}

void ReapplyRunPrinter(const AppContext& context, const RunPrinter& printer) {
    if (printer.printer != QLatin1String("1"))
        return;
    RestorePrinterSettings(context.platform);
    SavePrinterSettings(context.platform);
}

Result<BarcodeImage> MakeLabelBarcode(const QString& code, const BarcodeParams& params) {
    // Blanks padding the code are not part of it, as the barcode engine reads it.
    const QString trimmed = WithoutPadding(code);
    const qsizetype length = trimmed.size();
    const QString shown = trimmed.left(40) + (length > 40 ? QStringLiteral("…") : QString());
    if (length > 13)
        return Result<BarcodeImage>::failure(
            QStringLiteral("コード「%1」は%2文字あります。JANのコードは13桁までです。")
                .arg(shown, QString::number(length)));
    // The holder's boxes keep at most HolderTextLimit characters: a longer code would be cut there and
    // the label would carry the barcode of what was left of it.
    if (code.size() > HolderTextLimit)
        return Result<BarcodeImage>::failure(
            QStringLiteral("コード「%1」は前後の空白を含めて%2文字あり、長すぎます（%3文字まで）。")
                .arg(shown, QString::number(code.size()), QString::number(HolderTextLimit)));
    return BarcodeCopy(JanPrefix + code, params.BarParam3, params.BarParam4, params.BarParam5);
}

Result<RowRange> ParseRowRange(const QString& fromRow, const QString& toRow) {
    bool fromOk = false;
    bool toOk = false;
    const qlonglong from = fromRow.trimmed().toLongLong(&fromOk);
    const qlonglong to = toRow.trimmed().toLongLong(&toOk);
    if (!fromOk || !toOk)
        return Result<RowRange>::failure(
            QStringLiteral("印刷行「%1」～「%2」は数値ではありません。").arg(fromRow, toRow));
    return RowRange{from, to};
}
