#include "printing/run_preparation.h"

#include "printer/printer_setup.h"
#include "printing/label_renderer.h"

#include <QRectF>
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

namespace {
// "3枚目", or "3枚目から5枚目".
QString LabelSpan(const std::vector<int>& labels) {
    const auto [low, high] = std::minmax_element(labels.begin(), labels.end());
    return *low == *high ? QStringLiteral("%1枚目").arg(*low)
                         : QStringLiteral("%1枚目から%2枚目").arg(*low).arg(*high);
}
} // namespace

QString SendDoubtsText(const PrintSurface::SendDoubts& doubts) {
    QString text;
    if (!doubts.lostLabels.empty())
        text += QStringLiteral(
                    "この印刷で送ったラベルのうち%1枚（最初は%2枚目）は、印刷スケジューラーが受け付けた"
                    "後に失ったため印刷されていません。")
                    .arg(doubts.lostLabels.size())
                    .arg(*std::min_element(doubts.lostLabels.begin(), doubts.lostLabels.end()));
    if (!doubts.possiblyPrintedLabels.empty())
        text +=
            QStringLiteral("この印刷で送ったラベルのうち%1枚（%2）は、印刷スケジューラーが受け付けた後に"
                           "失いましたが、その前にプリンターが受け取った可能性があるため、印刷されたかどうか"
                           "分かりません。プリンターで確かめてください。")
                .arg(doubts.possiblyPrintedLabels.size())
                .arg(LabelSpan(doubts.possiblyPrintedLabels));
    if (!doubts.unconfirmedLabels.empty())
        text +=
            QStringLiteral("この印刷で送ったラベルのうち%1枚（%2）は、印刷スケジューラーに確認できないため、"
                           "印刷されるかどうか分かりません。プリンターで確かめてください。")
                .arg(doubts.unconfirmedLabels.size())
                .arg(LabelSpan(doubts.unconfirmedLabels));
    return text;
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

Status CheckPaperHoldsLabel(double printableWidth, double printableHeight, double dotsPerInch,
                            const QString& paper) {
    // Any valid 13-digit code: every one has the same bars' extent.
    const Result<BarcodeImage> sample =
        MakeLabelBarcode(QStringLiteral("4901234567894"), BarcodeParams::label());
    if (!sample)
        return Status::failure(sample.error());
    QRectF bars;
    for (const QRectF& bar : BarcodeRects(sample.value(), 0, 0, Module1::LabelBarcodeWidthMm, dotsPerInch))
        bars = bars.united(bar);
    constexpr double Slack = 1e-6;
    if (printableWidth + Slack >= bars.width() && printableHeight + Slack >= bars.height())
        return {};
    return Status::failure(
        QStringLiteral("用紙「%1」はラベルには小さすぎます（印刷範囲 %2 x %3 mm、バーコードだけで"
                       "幅 %4 mm、高さ %5 mm が必要です）。もっと大きい用紙を指定してください。")
            .arg(paper)
            .arg(printableWidth, 0, 'g', 4)
            .arg(printableHeight, 0, 'g', 4)
            .arg(bars.width(), 0, 'g', 4)
            .arg(bars.height(), 0, 'g', 4));
}
