#pragma once

#include "printing/print_run.h"
#include "printing/print_surface.h"

#include <QList>
#include <QString>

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

// The message shown after a run that passed over records: each row and why, at most `shown` of them,
// then how many more. `rowOffset` is taken from each row, for a run whose rows the user counts from
// another record.
QString PassedOverText(const QList<PassedOverRecord>& records, qint64 rowOffset = 0, int shown = 20);
