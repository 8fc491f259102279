#include "adapters/qt/qt_print_setup_dialog.h"

#include "adapters/qt/qt_printer_system.h"

#include <QApplication>
#include <QPrintDialog>
#include <QPrinter>

bool QtPrintSetupDialog::exec(quint32, DeviceMode& mode, DeviceNames& names) {
    QPrinter printer(QPrinter::HighResolution);
    QtPrinterSystem system(printer);
    const QStringList installed = system.installedPrinters();
    const qsizetype index = installed.indexOf(names.device());
    if (index >= 0)
        system.makeCurrent(static_cast<int>(index));
    ApplyDeviceMode(system, mode);

    QPrintDialog dialog(&printer, QApplication::activeWindow());
    dialog.setWindowTitle(PrintSetupDialogTitle);
    // Only the printer and its settings are chosen here: no page range, no selection, no file output.
    dialog.setOptions(QAbstractPrintDialog::PrintShowPageSize);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    mode = GatherDeviceMode(system);
    names = GatherDeviceNames(system);
    return true;
}
