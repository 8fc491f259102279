#include "platform/platform.h"

#include "adapters/qt/qt_message_box.h"
#include "adapters/qt/qt_os_version.h"
#include "adapters/qt/qt_print_output.h"
#include "adapters/qt/qt_print_setup_dialog.h"
#include "adapters/qt/qt_printer_system.h"
#include "adapters/qt/qt_shell.h"
#include "adapters/qt/unfinished_runs.h"

#include <QPrinter>

Platform Platform::system() {
    Platform p;
    p.messages = std::make_shared<QtMessageBoxService>();
    p.shell = std::make_shared<QtShellService>();
    p.os = std::make_shared<QtOsVersionService>();
    // The system print object: one printer, on the system's default printer at first. The printer
    // system chooses and configures it and every print surface prints on it, so a printer made current
    // stays current for every later print until changed again.
    auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
    p.printers = std::make_shared<QtPrinterSystem>(printer);
    p.printSetupDialog = std::make_shared<QtPrintSetupDialog>();
    p.printSurface = [printer] { return std::make_unique<QtPrintOutput>(*printer); };
    p.nameLabelJob = [printer](const QString& code) { printer->setDocName(LabelJobName(code)); };
    p.unfinishedRuns = [](Journal& journal) { return FindUnfinishedRuns(journal, std::chrono::seconds(10)); };
    return p;
}
