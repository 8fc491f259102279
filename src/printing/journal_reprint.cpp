#include "printing/journal_reprint.h"

#include "journal/journal.h"
#include "printing/journaled_run.h"
#include "printing/label_fit.h"
#include "printing/label_renderer.h"

#include <QScopeGuard>
#include <algorithm>

namespace {
// Nothing is shown while a label is drawn; a cancel is asked of the caller.
class Quiet : public Module1::LabelProgress {
public:
    explicit Quiet(const std::function<bool()>& cancelled) : m_cancelled(cancelled) {}
    bool cancelled() const override { return m_cancelled && m_cancelled(); }

private:
    const std::function<bool()>& m_cancelled;
};

// Each label comes out whole on this printer, or none is sent: each set of stored adjustments and titles
// is judged once, before the first label.
Status CheckStoredLabelsFit(const QList<JournalLabelRecord>& labels, const PrintSurface& surface) {
    QList<const JournalLabel*> judged;
    for (const JournalLabelRecord& record : labels) {
        const JournalLabel& l = record.label;
        if (std::any_of(judged.cbegin(), judged.cend(), [&l](const JournalLabel* j) {
                return j->offsetXmm == l.offsetXmm && j->offsetYmm == l.offsetYmm &&
                       j->fontStepPt == l.fontStepPt && j->title1 == l.title1 && j->title2 == l.title2;
            }))
            continue;
        if (Status fits = CheckLabelFits(PaperGeometry::of(surface), {l.offsetXmm, l.offsetYmm, l.fontStepPt},
                                         {l.title1, l.title2});
            !fits)
            return fits;
        judged.append(&l);
    }
    return {};
}

// Draws and sends each label from its stored values, writing each down before and after.
PrintRunEnd PrintLabels(const QList<JournalLabelRecord>& labels, PrintSurface& surface, RunRecorder& recorder,
                        const std::function<void(const JournalLabel&)>& beforeLabel, Quiet& progress) {
    PrintRunEnd end;
    end.reason = PrintRunEnd::RecordsExhausted;
    if (Status watched = recorder.jobsWatched(surface.watchJobs()); !watched) {
        end.reason = PrintRunEnd::JournalFailed;
        end.message = watched.error();
        return end;
    }
    for (const JournalLabelRecord& label : labels) {
        end.row = label.label.row;
        if (progress.cancelled()) {
            end.reason = PrintRunEnd::Cancelled;
            return end;
        }
        const Result<Module1::LabelContent> content = LabelContentOf(label.label);
        if (!content) {
            end.reason = PrintRunEnd::RecordRefused;
            end.message = content.error();
            return end;
        }
        if (Status written = recorder.labelSending(label.label.row, content.value()); !written) {
            end.reason = PrintRunEnd::JournalFailed;
            end.message = written.error();
            return end;
        }
        if (beforeLabel)
            beforeLabel(label.label);
        const Result<Module1::LabelOutcome> drawn = Module1::RenderLabel(surface, content.value(), progress);
        if (!drawn || drawn.value() == Module1::LabelOutcome::Cancelled) {
            recorder.labelNotSent();
            end.reason = drawn ? PrintRunEnd::Cancelled : PrintRunEnd::PrinterFailed;
            end.message = drawn ? QString() : drawn.error();
            return end;
        }
        ++end.printed;
        if (Status written = recorder.labelSent(surface.lastJob()); !written) {
            end.reason = PrintRunEnd::JournalFailed;
            end.message = written.error();
            return end;
        }
        recorder.labelsHeld(surface.heldLabels());
    }
    return end;
}
} // namespace

Result<JournalReprint> ReprintJournalLabels(Journal& journal, const JournalRun& source,
                                            const QList<JournalLabelRecord>& labels, PrintSurface& surface,
                                            const QString& printer,
                                            const std::function<void(const JournalLabel&)>& beforeLabel,
                                            const std::function<bool()>& cancelled) {
    if (labels.isEmpty())
        return Result<JournalReprint>::failure(
            QStringLiteral("印刷番号 %1 に、印刷しなおすラベルがありません。").arg(source.id));

    const auto rows = std::minmax_element(labels.cbegin(), labels.cend(), [](const auto& a, const auto& b) {
        return a.label.row < b.label.row;
    });
    if (Status fits = CheckStoredLabelsFit(labels, surface); !fits)
        return Result<JournalReprint>::failure(fits.error());
    PrintRunSetup setup;
    setup.rows = {rows.first->label.row, rows.second->label.row};
    RunStart start = RunStartOn(surface, printer, setup, RunOrigin::Reprint);
    start.settingsDir = source.start.settingsDir;
    start.statementDigest = source.start.statementDigest;
    start.reprintOf = source.id;
    // The caller names each label's job in `beforeLabel`.
    start.jobsNamed = static_cast<bool>(beforeLabel);
    Result<std::unique_ptr<JournaledRun>> run = JournaledRun::begin(journal, start);
    if (!run)
        return Result<JournalReprint>::failure(run.error() + QStringLiteral(" 何も印刷していません。"));

    JournalReprint reprint;
    reprint.runId = run.value()->runId();
    RunRecorder& recorder = *run.value()->recorder();
    PrintRunEnd& end = reprint.end;
    Quiet progress(cancelled);
    // Each answer of a paused printer says which labels have not reached it, as for a print run: after a
    // crash of both, those are printed again.
    surface.setPrinterWaitHandler(
        [&recorder](bool, const QString&, const std::vector<int>& held) { recorder.labelsHeld(held); });
    const auto forgetWait = qScopeGuard([&surface] { surface.setPrinterWaitHandler({}); });
    end = PrintLabels(labels, surface, recorder, beforeLabel, progress);
    reprint.doubts = surface.checkSent();
    if (const Status recorded = run.value()->finish(end, reprint.doubts); !recorded)
        reprint.journalError = recorded.error();
    return reprint;
}
