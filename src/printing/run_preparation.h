#pragma once

#include "printing/print_surface.h"

#include "common/result.h"
#include "common/user_message.h"
#include "platform/app_context.h"
#include "printing/barcode.h"
#include "printing/print_run.h"
#include "settings/records.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <vector>

// Texts and limits shared by the continuous and the partial print windows.
namespace PrintRunTexts {
inline const QString Printing = QStringLiteral("※ただ今印刷処理中!!");
inline const QString Spooling = QStringLiteral("※ただ今印刷スプール中!!");
inline const QString Finished = QStringLiteral("※印刷処理終了!!");
inline const QString EndMessage = QStringLiteral("印刷終了。ﾃﾞｰﾀﾍﾞｰｽと接続解除しました。");
inline const QString EndTitle = QStringLiteral("処理終了");
inline const QString ErrorTitle = QStringLiteral("ERROR");
inline const QString PrinterErrorTitle = QStringLiteral("プリンターエラー");
inline const QString BudgetUsed = QStringLiteral("※印刷上限の300枚に達しました");
inline const QString Cancelled = QStringLiteral("※印刷を中止しました");
inline const QString InvalidRows = QStringLiteral("行数が無効です");
} // namespace PrintRunTexts

// Labels one opening of the continuous window, or one partial run, may print.
inline constexpr int MaxLabelsPerRun = 300;

// The message shown when the printer did not take a label: what the printer (or its scheduler) said, with
// what is left to do; the settings are not to blame.
QString PrinterFailureText(const QString& description);

// The message shown when a run stops on an error.
QString RunErrorText(const QString& description);

// The message for labels of a run that the printer's scheduler accepted and then lost, or that it could
// not be asked about; labels are numbered in the run, from 1. Empty when there are none.
QString SendDoubtsText(const PrintSurface::SendDoubts& doubts);

// What a print window reads when it opens: the print adjustments and the database settings.
struct PrintWindowSettings {
    QString size1;
    QString size2;
    QString size3;
    DatabaseSettings database;
};
Result<PrintWindowSettings> ReadPrintWindowSettings(const QString& settingsDir);
// The window's print adjustments as numbers, read once for a run; one outside the position window's range
// is refused, naming it, before any label.
Result<PrintAdjustments> RunAdjustments(const PrintWindowSettings& settings);
// The two title lines of the output settings, as a run prints them.
Result<LabelTitles> ReadRunTitles(const QString& settingsDir);

// The message shown after a run that passed over records: each row and why, at most `shown` of them,
// then how many more. `rowOffset` is taken from each row, for a run whose rows the user counts from
// another record.
QString PassedOverText(const QList<PassedOverRecord>& records, qint64 rowOffset = 0, int shown = 20);

// The printer part of a run's start: reads PRINTER (and YOSHI) of the output settings and, when PRINTER
// is "1", re-selects the saved printer and asks for the printer in the print-setup dialog.
struct RunPrinter {
    QString printer; // PRINTER, as the window keeps it in Text999
    QString yoshi;
    bool confirmed = true;       // false when the user cancelled the dialog: the run ends silently
    QList<UserMessage> messages; // what the dialog had to tell the user, for the window to show
};
Result<RunPrinter> PrepareRunPrinter(const AppContext& context);

// Before each label of a run whose PRINTER is "1": the printer chosen at the start applies again.
void ReapplyRunPrinter(const AppContext& context, const RunPrinter& printer);

// The most characters the label data holder's text boxes keep (a line edit's default maximum length).
inline constexpr int HolderTextLimit = 32767;

// The record's barcode for the label. An error names the record's code and what is wrong with it. A code is
// refused before it reaches the holder when it is longer than the holder keeps, or longer than 13
// characters once the blanks padding it are removed.
Result<BarcodeImage> MakeLabelBarcode(const QString& code, const BarcodeParams& params);

// The from-row .. to-row range typed by the user (rows counted from 1). Empty boxes are refused by the
// caller before this; text that is not a whole number is an error.
Result<RowRange> ParseRowRange(const QString& fromRow, const QString& toRow);

// Refuses a paper whose printable area (millimetres) cannot hold the bars of a label's JAN barcode, as
// the label draws them at `dotsPerInch` (0: unknown), wherever the adjustments put them: no label with a
// barcode could print on it. `paper` names it in the message.
Status CheckPaperHoldsLabel(double printableWidth, double printableHeight, double dotsPerInch,
                            const QString& paper);
