/*
 * Ties a print run's journal record to its JournalRecorder. begin writes a new run and numbers its
 * labels from 1, while goOn adopts an existing run and continues at the plan's next number. The
 * overloads that take ownership of a Journal keep it inside the run only when starting succeeds.
 * RunStartOn and JournalPaperName fill the run's start record from the surface and the setup.
 */
#include "printing/journaled_run.h"

#include "journal/journal.h"
#include "printing/run_resume.h"

namespace {
using Started = Result<std::unique_ptr<JournaledRun>>;
} // namespace

JournaledRun::JournaledRun(Journal& journal, qint64 runId, qint64 nextNumber)
    : m_recorder(journal, runId, nextNumber) {}

JournaledRun::~JournaledRun() = default;

Started JournaledRun::begin(Journal& journal, const RunStart& start) {
    const Result<qint64> runId = journal.beginRun(start);
    if (!runId)
        return Started::failure(runId.error());
    return std::unique_ptr<JournaledRun>(new JournaledRun(journal, runId.value(), 1));
}

Started JournaledRun::goOn(Journal& journal, const ResumePlan& plan) {
    if (Status adopted = journal.adoptRun(plan.runId); !adopted)
        return Started::failure(adopted.error());
    return std::unique_ptr<JournaledRun>(new JournaledRun(journal, plan.runId, plan.nextNumber));
}

Started JournaledRun::begin(std::unique_ptr<Journal> journal, const RunStart& start) {
    Started run = begin(*journal, start);
    if (run)
        run.value()->m_owned = std::move(journal);
    return run;
}

Started JournaledRun::goOn(std::unique_ptr<Journal> journal, const ResumePlan& plan) {
    Started run = goOn(*journal, plan);
    if (run)
        run.value()->m_owned = std::move(journal);
    return run;
}

Status JournaledRun::finish(const PrintRunEnd& end, const PrintSurface::SendDoubts& doubts,
                            const Status& runJobSent, const std::optional<PrintSurface::SentJob>& runJob) {
    // The recorder takes its arguments in another order, with the doubts last.
    return m_recorder.finish(end, runJobSent, runJob, doubts);
}

QString JournalPaperName(const PrintSurface& surface) {
    const QRectF paper = surface.paperRect();
    // One decimal each: a 62 by 29 mm paper gives "62.0x29.0mm".
    return QStringLiteral("%1x%2mm").arg(paper.width(), 0, 'f', 1).arg(paper.height(), 0, 'f', 1);
}

RunStart RunStartOn(const PrintSurface& surface, const QString& printer, const PrintRunSetup& setup,
                    RunOrigin origin) {
    RunStart start;
    start.printer = printer;
    start.paper = JournalPaperName(surface);
    start.dpi = int(surface.resolution());
    start.from = setup.rows.from;
    start.to = setup.rows.to;
    // Left at its default when the setup has no budget.
    if (setup.labelBudget)
        start.budget = *setup.labelBudget;
    start.origin = origin;
    return start;
}
