#pragma once

#include "common/result.h"
#include "common/user_message.h"
#include "platform/app_context.h"

#include <QList>
#include <QString>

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
