#pragma once

#include "common/result.h"
#include "platform/message_box.h"
#include "platform/os_version.h"
#include "platform/print_setup_dialog.h"
#include "platform/printer_system.h"
#include "platform/shell.h"

#include <QList>
#include <functional>
#include <memory>

class PrintSurface;   // printing/print_surface.h
class Journal;        // journal/journal.h
struct UnfinishedRun; // printing/run_resume.h

// The operating-system services the application uses, each behind an interface so that tests can
// replace it. One set exists per application context.
struct Platform {
    std::shared_ptr<MessageBoxService> messages;
    std::shared_ptr<ShellService> shell;
    std::shared_ptr<OsVersionService> os;
    std::shared_ptr<PrinterSystem> printers;
    std::shared_ptr<PrintSetupDialogService> printSetupDialog;
    // A print surface over the printer the printer system controls; one per label.
    std::function<std::unique_ptr<PrintSurface>()> printSurface;
    // Names the print job of the next label after its code, as the command line names its jobs, so that
    // after a crash a label written down but never noted as taken is found among the queue's jobs. Unset
    // where the print surfaces' jobs cannot be named.
    std::function<void(const QString& code)> nameLabelJob;
    // The journal's runs that ended abnormally, with what the print scheduler says of their labels now.
    std::function<Result<QList<UnfinishedRun>>(Journal&)> unfinishedRuns;

    // The real services of this system (the Qt adapters of tagmill_platform).
    static Platform system();
};
