/*
 * Opens the run journal for a window's print and reports any notice it gives. It then either hands
 * a resumed plan to JournaledRun::goOn, or builds a start record and begins a new run. The new
 * start record takes the current printer, the settings directory, a digest of the database and
 * statement, and whether jobs are named.
 */
#include "ui/printing/window_run_journal.h"

#include "datasource/record_source.h"
#include "journal/journal.h"
#include "platform/app_context.h"
#include "platform/printer_system.h"
#include "printing/print_surface.h"
#include "printing/run_resume.h"
#include "ui/printing/window_thread.h"

Result<std::unique_ptr<JournaledRun>> StartWindowRun(const AppContext& context, RunOrigin origin,
                                                     const QString& database, const RecordSource& records,
                                                     const PrintSurface& surface, const PrintRunSetup& setup,
                                                     const ResumePlan* goingOn,
                                                     const std::function<void(const QString&)>& notice) {
    using Started = Result<std::unique_ptr<JournaledRun>>;
    Result<OpenedJournal> opened = Journal::open(JournalPath());
    // If the journal cannot be opened, its error is returned and no run is begun.
    if (!opened)
        return Started::failure(opened.error());
    // Without a notice callback, the notice is dropped.
    if (!opened->notice.isEmpty() && notice)
        notice(opened->notice);
    auto journal = std::make_unique<Journal>(std::move(opened.value().journal));
    // When going on with a run, no new start record is built here.
    if (goingOn)
        return JournaledRun::goOn(std::move(journal), *goingOn);
    // The printer system belongs to the window thread.
    QString printer;
    // With no printer system, printer stays empty when it is passed to RunStartOn.
    if (context.platform.printers)
        OnWindowThread([&] { printer = context.platform.printers->currentPrinter(); });
    RunStart start = RunStartOn(surface, printer, setup, origin);
    start.settingsDir = context.settingsDir;
    start.statementDigest = StatementDigest(database, records.statement());
    // Every label of a window's run is a job of its own, named after its code where the platform can.
    start.jobsNamed = bool(context.platform.nameLabelJob);
    return JournaledRun::begin(std::move(journal), start);
}
