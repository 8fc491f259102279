#pragma once

#include "common/user_message.h"
#include "platform/platform.h"

#include <QList>
#include <QString>

namespace PrinterSetupTexts {
inline const QString Title = PrintSetupDialogTitle;
inline const QString PaperRefused = QStringLiteral("指定された用紙サイズが不正です");
inline const QString NoPrinter = QStringLiteral(
    "プリンターがインストールされていません。プリンターを追加してから、もう一度お試しください。");
} // namespace PrinterSetupTexts

// What came of the print-setup dialog: whether the user confirmed it, and what the caller tells the
// user, in order.
struct PrintSetupOutcome {
    bool confirmed = false;
    QList<UserMessage> messages;
};

// Opens the print-setup dialog on the current printer's settings. Confirmed, the chosen printer becomes
// current (when it is installed) and the chosen settings are applied to it; a refused paper size is
// reported and the rest still applied. Not confirmed when cancelled, or when no printer is installed
// (reported).
PrintSetupOutcome ShowPrintSetupDialog(const Platform& platform, quint32 flags);

// Makes the first installed printer whose name matches (ignoring case) current and sets the paper size,
// orientation and bin on whichever printer is current, skipping refused steps. True when the named
// printer is current afterwards.
bool SelectPrinter(const Platform& platform, const QString& deviceName, int paperSize, int orientation,
                   int paperBin);

// Remembers the current printer, its paper size, orientation and bin in the printer system, and makes
// the remembered printer current again with those settings.
void SavePrinterSettings(const Platform& platform);
bool RestorePrinterSettings(const Platform& platform);
