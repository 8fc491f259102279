#include "printing/journal_reprint.h"

#include "journal/journal.h"
#include "printing/journal_recorder.h"
#include "printing/label_fit.h"
#include "printing/label_renderer.h"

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
    // Each label comes out whole on this printer, or none is sent: each set of stored adjustments and
    // titles is judged once, before the first label.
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
            return Result<JournalReprint>::failure(fits.error());
        judged.append(&l);
    }
    const QRectF paper = surface.paperRect();
    RunStart start = source.start;
    start.printer = printer;
    start.paper = QStringLiteral("%1x%2mm").arg(paper.width(), 0, 'f', 1).arg(paper.height(), 0, 'f', 1);
    start.dpi = int(surface.resolution());
    start.from = rows.first->label.row;
    start.to = rows.second->label.row;
    start.budget = std::nullopt;
    start.origin = RunOrigin::Reprint;
    start.reprintOf = source.id;
    // The caller names each label's job in `beforeLabel`.
    start.jobsNamed = static_cast<bool>(beforeLabel);
    const Result<qint64> runId = journal.beginRun(start);
    if (!runId)
        return Result<JournalReprint>::failure(runId.error() + QStringLiteral(" 何も印刷していません。"));

    JournalReprint reprint;
    reprint.runId = runId.value();
    JournalRecorder recorder(journal, reprint.runId);
    PrintRunEnd& end = reprint.end;
    end.reason = PrintRunEnd::RecordsExhausted;
    Quiet progress(cancelled);
    bool watched = false;
    for (const JournalLabelRecord& label : labels) {
        end.row = label.label.row;
        if (progress.cancelled()) {
            end.reason = PrintRunEnd::Cancelled;
            break;
        }
        const Result<Module1::LabelContent> content = LabelContentOf(label.label);
        if (!content) {
            end.reason = PrintRunEnd::RecordRefused;
            end.message = content.error();
            break;
        }
        Status written = watched ? Status{} : recorder.jobsWatched(surface.watchJobs());
        watched = true;
        if (written)
            written = recorder.labelSending(label.label.row, content.value());
        if (!written) {
            end.reason = PrintRunEnd::JournalFailed;
            end.message = written.error();
            break;
        }
        if (beforeLabel)
            beforeLabel(label.label);
        const Result<Module1::LabelOutcome> drawn = Module1::RenderLabel(surface, content.value(), progress);
        if (!drawn || drawn.value() == Module1::LabelOutcome::Cancelled) {
            recorder.labelNotSent();
            end.reason = drawn ? PrintRunEnd::Cancelled : PrintRunEnd::PrinterFailed;
            end.message = drawn ? QString() : drawn.error();
            break;
        }
        ++end.printed;
        if (Status written = recorder.labelSent(surface.lastJob()); !written) {
            end.reason = PrintRunEnd::JournalFailed;
            end.message = written.error();
            break;
        }
    }
    reprint.doubts = surface.checkSent();
    if (const Status recorded = recorder.finish(end, Status{}, std::nullopt, reprint.doubts); !recorded)
        reprint.journalError = recorded.error();
    return reprint;
}
