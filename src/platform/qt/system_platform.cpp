/*
 * Builds the platform from Qt-backed services. Each call of the print surface factory makes a new
 * PerLabel surface on the one shared system QPrinter.
 */
#include "platform/platform.h"

#include "platform/qt/qt_message_box.h"
#include "platform/qt/qt_os_version.h"
#include "platform/qt/qt_print_setup_dialog.h"
#include "platform/qt/qt_print_surface.h"
#include "platform/qt/qt_printer_system.h"
#include "platform/qt/qt_shell.h"
#include "platform/system_printer.h"

Platform Platform::system() {
    Platform p;
    p.messages = std::make_shared<QtMessageBoxService>();
    p.shell = std::make_shared<QtShellService>();
    p.os = std::make_shared<QtOsVersionService>();
    p.printers = std::make_shared<QtPrinterSystem>();
    p.printSetupDialog = std::make_shared<QtPrintSetupDialog>();
    p.printSurface = [] { return std::make_unique<QtPrintSurface>(SystemPrintObject()); };
    return p;
}
