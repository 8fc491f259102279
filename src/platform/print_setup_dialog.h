#pragma once

#include "platform/printer_system.h"

#include <QString>
#include <QtGlobal>

// The print-setup dialog's flags as the callers pass them. Qt's dialog always shows the printer setup
// form; the values still travel, so the choice each caller makes stays visible and testable.
namespace PrintDialogFlags {
inline constexpr quint32 NoSelection = 0x4;
inline constexpr quint32 NoPageNumbers = 0x8;
inline constexpr quint32 PrintSetup = 0x40;
inline constexpr quint32 UseDevModeCopiesAndCollate = 0x40000;
inline constexpr quint32 HidePrintToFile = 0x100000;
// A print run asks for the printer with the plain print-setup form.
inline constexpr quint32 RunSetup = PrintSetup;
// The paper selection window's printer button: no selection, no page numbers, copies and collation by
// the driver, no print to file.
inline constexpr quint32 PrinterButton =
    PrintSetup | NoSelection | NoPageNumbers | UseDevModeCopiesAndCollate | HidePrintToFile;
} // namespace PrintDialogFlags

// The dialog's caption, also the title of the boxes that report on it.
inline const QString PrintSetupDialogTitle = QStringLiteral("プリンタの設定");

// The platform's print-setup dialog, modal to the window the user works in. It starts from the selection
// and, when the user confirms, writes the chosen printer, paper, resolution, copies and orientation back
// into it and returns true; cancelled, it returns false and leaves the selection as it was.
class PrintSetupDialogService {
public:
    virtual ~PrintSetupDialogService() = default;
    virtual bool exec(quint32 flags, PrinterSelection& selection) = 0;
};
