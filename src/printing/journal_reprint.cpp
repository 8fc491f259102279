#include "printing/journal_reprint.h"

#include "journal/journal.h"
#include "printing/journaled_run.h"
#include "printing/label_fit.h"

#include <algorithm>
#include <utility>

namespace {
// Names each label's job before it is drawn, tells the caller of waits for the printer, and asks it whether
// to stop. The engine starts the
// labels in the order given and ends the run at the first that does not start, so the labels started so
// far tell which one this is.
class ReprintObserver : public PrintRunObserver {
public:
    using Waiting = std::function<void(bool waiting, const QString& condition)>;
    ReprintObserver(const QList<JournalLabelRecord>& labels,
                    const std::function<void(const JournalLabel&)>& beforeLabel,
                    const std::function<bool()>& cancelled, const Waiting& waiting)
        : m_labels(labels), m_beforeLabel(beforeLabel), m_cancelled(cancelled), m_waiting(waiting) {}
    void labelStarting(const LabelRecord& /*record*/) override {
        const qsizetype started = m_started++;
        if (m_beforeLabel && started < m_labels.size())
            m_beforeLabel(m_labels[started].label);
    }
    void printerWaiting(bool waiting, const QString& condition) override {
        if (m_waiting)
            m_waiting(waiting, condition);
    }
    bool cancelRequested() const override { return m_cancelled && m_cancelled(); }

private:
    const QList<JournalLabelRecord>& m_labels;
    const std::function<void(const JournalLabel&)>& m_beforeLabel;
    const std::function<bool()>& m_cancelled;
    const Waiting& m_waiting;
    qsizetype m_started = 0;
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

// The labels as the engine prints them again: each content is made from its stored values when its turn
// comes.
QList<StoredLabel> StoredLabels(const QList<JournalLabelRecord>& labels) {
    QList<StoredLabel> stored;
    stored.reserve(labels.size());
    for (const JournalLabelRecord& record : labels) {
        const JournalLabel& label = record.label;
        stored.append({label.row, [&label] { return LabelContentOf(label); }});
    }
    return stored;
}
} // namespace

Result<JournalReprint> ReprintJournalLabels(Journal& journal, const JournalRun& source,
                                            const QList<JournalLabelRecord>& labels, PrintSurface& surface,
                                            const QString& printer,
                                            const std::function<void(const JournalLabel&)>& beforeLabel,
                                            const std::function<bool()>& cancelled,
                                            const std::function<void(bool, const QString&)>& printerWaiting) {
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
    // Held labels, the scheduler's watch, the bound of labels waiting and a cancel are the engine's, as
    // for a print run.
    setup.recorder = run.value()->recorder();
    PrintRun engine(surface, std::move(setup));
    ReprintObserver observer(labels, beforeLabel, cancelled, printerWaiting);
    reprint.end = engine.printLabels(StoredLabels(labels), observer);
    reprint.doubts = surface.checkSent();
    if (const Status recorded = run.value()->finish(reprint.end, reprint.doubts); !recorded)
        reprint.journalError = recorded.error();
    return reprint;
}
