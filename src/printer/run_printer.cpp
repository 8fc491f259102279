/*
 * Reads the run's PRINTER setting. When it is "1", this restores the saved printer, asks through
 * the print-setup dialog, and saves the confirmed choice, so that ReapplyRunPrinter can restore it
 * before each label.
 */
#include "printer/run_printer.h"

#include "printer/printer_setup.h"
#include "settings/records.h"

Result<RunPrinter> PrepareRunPrinter(const AppContext& context) {
    Result<OutputSettings> output = QueryOutputSettings(context.settingsDir);
    if (!output)
        return Result<RunPrinter>::failure(output.error());
    // Confirmed by default, so a run whose PRINTER is not "1" goes ahead without a dialog.
    RunPrinter run{output->printer, output->yoshi, true, {}};
    if (run.printer == QLatin1String("1")) {
        // Restored first, so the dialog opens on the saved printer. The choice is saved only when
        // it is confirmed.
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
    // Restoring, then saving, puts the printer chosen at the start back in place before each
    // label.
    RestorePrinterSettings(context.platform);
    SavePrinterSettings(context.platform);
}
