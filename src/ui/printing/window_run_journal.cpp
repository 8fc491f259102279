#include "ui/printing/window_run_journal.h"

#include "datasource/record_source.h"
#include "platform/app_context.h"
#include "platform/printer_system.h"
#include "printing/print_surface.h"
#include "printing/run_resume.h"

namespace {
using Opened = Result<std::unique_ptr<WindowRunJournal>>;

Result<std::unique_ptr<Journal>> OpenJournal(const std::function<void(const QString&)>& notice) {
    using R = Result<std::unique_ptr<Journal>>;
    Result<OpenedJournal> opened = Journal::open(JournalPath());
    if (!opened)
        return R::failure(opened.error());
    if (!opened->notice.isEmpty() && notice)
        notice(opened->notice);
    return std::make_unique<Journal>(std::move(opened.value().journal));
}
} // namespace

Opened WindowRunJournal::begin(const AppContext& context, RunOrigin origin, const QString& database,
                               const RecordSource& records, const PrintSurface& surface,
                               const PrintRunSetup& setup,
                               const std::function<void(const QString&)>& notice) {
    Result<std::unique_ptr<Journal>> journal = OpenJournal(notice);
    if (!journal)
        return Opened::failure(journal.error());
    const QRectF paper = surface.paperRect();
    RunStart start;
    start.settingsDir = context.settingsDir;
    start.statementDigest = StatementDigest(database, records.statement());
    start.printer = context.platform.printers ? context.platform.printers->currentPrinter() : QString();
    start.paper = QStringLiteral("%1x%2mm").arg(paper.width(), 0, 'f', 1).arg(paper.height(), 0, 'f', 1);
    start.dpi = int(surface.resolution());
    start.from = setup.rows.from;
    start.to = setup.rows.to;
    if (setup.labelBudget)
        start.budget = *setup.labelBudget;
    start.origin = origin;
    // Every label of a window's run is a job of its own, named after its code where the platform can.
    start.jobsNamed = bool(context.platform.nameLabelJob);
    const Result<qint64> runId = journal.value()->beginRun(start);
    if (!runId)
        return Opened::failure(runId.error());
    return std::unique_ptr<WindowRunJournal>(
        new WindowRunJournal(std::move(journal.value()), runId.value(), 1));
}

Opened WindowRunJournal::goOn(const ResumePlan& plan, const std::function<void(const QString&)>& notice) {
    Result<std::unique_ptr<Journal>> journal = OpenJournal(notice);
    if (!journal)
        return Opened::failure(journal.error());
    if (Status adopted = journal.value()->adoptRun(plan.runId); !adopted)
        return Opened::failure(adopted.error());
    return std::unique_ptr<WindowRunJournal>(
        new WindowRunJournal(std::move(journal.value()), plan.runId, plan.nextNumber));
}

Status WindowRunJournal::finish(const PrintRunEnd& end, const PrintSurface::SendDoubts& doubts) {
    return m_recorder.finish(end, Status{}, std::nullopt, doubts);
}
