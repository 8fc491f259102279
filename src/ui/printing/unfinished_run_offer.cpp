#include "ui/printing/unfinished_run_offer.h"

#include "journal/journal.h"
#include "printing/run_resume.h"
#include "ui/printing/F_CustInput2.h"
#include "ui/registry/window_registry.h"

namespace {
const QString Title = QStringLiteral("前回の印刷");
}

void OfferUnfinishedRuns(WindowRegistry& registry) {
    const AppContext& context = registry.context();
    if (!context.platform.unfinishedRuns || !context.platform.messages)
        return;
    MessageBoxService& boxes = *context.platform.messages;
    Result<OpenedJournal> opened = Journal::open(JournalPath());
    if (!opened) {
        boxes.show(opened.error(), Title, MessageIcon::Warning);
        return;
    }
    if (!opened->notice.isEmpty())
        boxes.show(opened->notice, Title, MessageIcon::Warning);
    Journal& journal = opened.value().journal;
    const Result<QList<UnfinishedRun>> runs = context.platform.unfinishedRuns(journal);
    if (!runs) {
        boxes.show(runs.error(), Title, MessageIcon::Warning);
        return;
    }
    for (const UnfinishedRun& run : runs.value()) {
        const ResumePlan plan = PlanResume(run);
        // A reprint goes on from the journal's values, never from the records: the user is told how, and
        // it is not offered again.
        if (run.run.start.origin == RunOrigin::Reprint) {
            boxes.show(
                UnfinishedRunTexts(
                    run, plan,
                    QStringLiteral("続きは[印刷履歴]で印刷番号 %1 の%2行目からのラベルを選んで"
                                   "印刷しなおしてください。")
                        .arg(QString::number(run.run.start.reprintOf.value_or(0)), QStringLiteral("%1")))
                    .join(u'\n'),
                Title, MessageIcon::Information);
            if (Status closed = journal.closeRun(run.run.id); !closed)
                boxes.show(closed.error(), Title, MessageIcon::Warning);
            continue;
        }
        const QString question =
            UnfinishedRunTexts(run, plan,
                               QStringLiteral("部分印刷で%1行目から続きを印刷しますか？「いいえ」を選ぶと、"
                                              "この印刷の続きは印刷しません。"))
                .join(u'\n');
        if (!boxes.ask(question, Title)) {
            if (Status closed = journal.closeRun(run.run.id); !closed)
                boxes.show(closed.error(), Title, MessageIcon::Warning);
            continue;
        }
        // The partial window's print goes on under this run; until it prints, the run stays unfinished and
        // is offered again at the next start.
        if (auto* partial =
                qobject_cast<F_CustInput2*>(registry.show(WindowRegistry::nameOf<F_CustInput2>())))
            partial->goOnWith(plan);
        // One run is gone on with at a time; the others are offered at the next start.
        return;
    }
}
