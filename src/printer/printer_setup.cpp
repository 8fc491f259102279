/*
 * Puts the print-setup dialog's choices onto the printer system, and applies, saves and restores a
 * printer with its paper size, orientation and bin. Every printer is looked up by a
 * case-insensitive name in the installed list, and made current by its index there.
 * RestorePrinterSettings replays what SavePrinterSettings stored, through SelectPrinter.
 */
#include "printer/printer_setup.h"

namespace {

// Printer names are compared upper-cased; the first installed printer that matches wins.
int FindPrinter(PrinterSystem& printers, const QString& name) {
    const QString wanted = name.toUpper();
    const QStringList installed = printers.installedPrinters();
    // The index is a position in installedPrinters(), which is what makeCurrent() takes.
    for (int i = 0; i < installed.size(); ++i)
        if (installed[i].toUpper() == wanted)
            return i;
    return -1;
}

} // namespace

PrintSetupOutcome ShowPrintSetupDialog(const Platform& platform, quint32 flags) {
    PrinterSystem& printers = *platform.printers;
    PrintSetupOutcome outcome;
    // With no printer installed, the dialog is not shown; only the warning is returned,
    // unconfirmed.
    if (printers.installedPrinters().isEmpty()) {
        outcome.messages.append(
            {PrinterSetupTexts::NoPrinter, PrinterSetupTexts::Title, MessageIcon::Warning});
        return outcome;
    }
    PrinterSelection selection = printers.selection();
    // The dialog edits a copy of the current selection. Cancelled, the outcome stays unconfirmed
    // with no messages.
    if (!platform.printSetupDialog->exec(flags, selection))
        return outcome;

    // A chosen printer that is not installed leaves the current one to take the settings.
    const int index = FindPrinter(printers, selection.queue);
    if (index >= 0)
        printers.makeCurrent(index);
    // The printer is chosen only by makeCurrent() above, so select() is given no queue name and
    // applies only the settings.
    selection.queue.clear();
    if (!printers.select(selection))
        outcome.messages.append(
            {PrinterSetupTexts::PaperRefused, PrinterSetupTexts::Title, MessageIcon::None});
    outcome.confirmed = true;
    return outcome;
}

bool SelectPrinter(const Platform& platform, const QString& deviceName, int paperSize, int orientation,
                   int paperBin) {
    PrinterSystem& printers = *platform.printers;
    const int index = FindPrinter(printers, deviceName);
    if (index >= 0)
        printers.makeCurrent(index);
    // The properties are set on whichever printer is current, even when the name matched none.
    printers.setProperty(PrinterProperty::PaperSize, paperSize);
    printers.setProperty(PrinterProperty::Orientation, orientation);
    printers.setProperty(PrinterProperty::PaperBin, paperBin);
    // An empty name never counts as selected, whatever printer is current.
    return printers.currentPrinter().toUpper() == deviceName.toUpper() && !deviceName.isEmpty();
}

void SavePrinterSettings(const Platform& platform) {
    PrinterSystem& printers = *platform.printers;
    // A property the printer does not report is saved as 0.
    printers.setSavedSettings({printers.currentPrinter(),
                               printers.property(PrinterProperty::PaperSize).value_or(0),
                               printers.property(PrinterProperty::Orientation).value_or(0),
                               printers.property(PrinterProperty::PaperBin).value_or(0)});
}

bool RestorePrinterSettings(const Platform& platform) {
    const PrinterSettingsRecord saved = platform.printers->savedSettings();
    return SelectPrinter(platform, saved.deviceName, saved.paperSize, saved.orientation, saved.paperBin);
}
