#include "adapters/qt/qt_print_setup_dialog.h"

#include "adapters/qt/qt_printer_system.h"

#include <QApplication>
#include <QPrintDialog>
#include <QPrinter>

bool QtPrintSetupDialog::exec(quint32, PrinterSelection& selection) {
    QPrinter printer(QPrinter::HighResolution);
    // The dialog opens on the current choice; a queue that cannot be read still opens it on Qt's own.
    (void)ApplyPrinterSelection(printer, selection);
    QPrintDialog dialog(&printer, QApplication::activeWindow());
    dialog.setWindowTitle(PrintSetupDialogTitle);
    // Only the printer and its settings are chosen here: no page range, no selection, no file output.
    dialog.setOptions(QAbstractPrintDialog::PrintShowPageSize);
    // Qt's dialog shows the queue's own default paper whatever the printer had; confirmed, the paper it
    // showed is the one chosen.
    if (dialog.exec() != QDialog::Accepted)
        return false;
    selection = SelectionOf(printer);
    return true;
}
