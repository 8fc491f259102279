/*
 * Turns a run the journal left unfinished into a plan for going on, and words the report the user
 * reads. PlanResume comes first. Its plan then feeds CheckResumeStatement, SelectResumePrinter,
 * ApplyResumePlan and UnfinishedRunTexts. ApplyResumePlan narrows a run's setup and installs the
 * row check from ResumeRowCheck. That check holds its own copies of the plan's code maps, so it
 * does not depend on the plan living on.
 */
#include "printing/run_resume.h"

#include "common/record_code.h"

#include <QLocale>
#include <algorithm>
#include <limits>

namespace {

// Sorts the rows and joins neighbours into ranges: rows 7, 3, 4, 5 give "3-5、7". A repeated row
// fails the +1 test, so it starts a part of its own.
QString RowList(QList<qint64> rows) {
    std::sort(rows.begin(), rows.end());
    QStringList parts;
    for (qsizetype i = 0; i < rows.size();) {
        qsizetype j = i;
        while (j + 1 < rows.size() && rows[j + 1] == rows[j] + 1)
            ++j;
        parts << (i == j ? QString::number(rows[i]) : QStringLiteral("%1-%2").arg(rows[i]).arg(rows[j]));
        i = j + 1;
    }
    return parts.join(QStringLiteral("、"));
}

} // namespace

// Walks the journaled labels once, in journal order. The next number is one past the highest label
// number seen. The adjustments are those of the last label walked.
ResumePlan PlanResume(const UnfinishedRun& unfinished) {
    ResumePlan plan;
    const JournalRun& run = unfinished.run;
    plan.runId = run.id;
    plan.printer = run.start.printer;
    plan.statementDigest = run.start.statementDigest;
    plan.rows = {run.start.from, run.start.to};
    std::optional<qint64> lastRow;
    for (const JournalLabelRecord& record : unfinished.labels) {
        const JournalLabel& label = record.label;
        plan.nextNumber = std::max(plan.nextNumber, label.number + 1);
        lastRow = std::max(lastRow.value_or(label.row), label.row);
        plan.adjustments = PrintAdjustments{label.offsetXmm, label.offsetYmm, label.fontStepPt};
        // Taken by the scheduler, whatever became of it after.
        if (record.jobId)
            plan.lastAcceptedRow = std::max(plan.lastAcceptedRow.value_or(label.row), label.row);
        // A label the scheduler said nothing of counts as perhaps printed, so it is stepped over
        // and not printed twice. Completed in the journal outranks any fate.
        LabelFate fate = unfinished.fates.value(record.id, LabelFate::MayHavePrinted);
        if (record.state == LabelState::Completed)
            fate = LabelFate::Printed;
        switch (fate) {
        case LabelFate::Printed:
            plan.printedRows.insert(label.row, label.code);
            ++plan.printed;
            break;
        case LabelFate::NotPrinted:
            plan.unprintedRows.insert(label.row, label.code);
            break;
        // Doubtful rows also go into printedRows, so the row check skips them. They are not
        // counted in printed, so they do not lower the budget left.
        case LabelFate::MayHavePrinted:
            plan.printedRows.insert(label.row, label.code);
            plan.doubtfulRows << label.row;
            break;
        }
    }
    // The run goes on at its first label not printed, or after its last label.
    qint64 from = lastRow ? *lastRow + 1 : run.start.from;
    for (auto it = plan.unprintedRows.cbegin(); it != plan.unprintedRows.cend(); ++it)
        from = std::min(from, it.key());
    plan.rows.from = std::max(from, run.start.from);
    // The budget left is the start's budget less the labels known printed, never below zero: 50
    // with 20 printed leaves 30.
    if (run.start.budget)
        plan.budget = std::max<qint64>(0, *run.start.budget - plan.printed);
    return plan;
}

Status CheckResumeStatement(const ResumePlan& plan, const QString& statementDigest) {
    if (statementDigest == plan.statementDigest)
        return {};
    return Status::failure(
        QStringLiteral(
            "データベースの設定が前回の印刷（印刷番号 %1）のときと違うため、続きを印刷できません。")
            .arg(plan.runId));
}

Status SelectResumePrinter(PrinterSystem& printers, const ResumePlan& plan) {
    // An empty name is refused without asking the system. A name not installed, or one that
    // makeCurrent rejects, gets the same message naming the printer.
    const qsizetype index = plan.printer.isEmpty() ? -1 : printers.installedPrinters().indexOf(plan.printer);
    if (index < 0 || !printers.makeCurrent(int(index)))
        return Status::failure(
            QStringLiteral(
                "前回の印刷（印刷番号 %1）のプリンター「%2」が見つからないため、続きを印刷できません。")
                .arg(plan.runId)
                .arg(plan.printer));
    return {};
}

void ApplyResumePlan(const ResumePlan& plan, PrintRunSetup& setup) {
    // The plan can only narrow the user's rows: the later start and the earlier end win.
    setup.rows.from = std::max(setup.rows.from, plan.rows.from);
    // The row before the first to print is read too, when the run printed it: stepped over while it holds
    // the code the journal has, it shows that no row before it was taken out or put in since, which
    // would move another record onto the row the run goes on at.
    if (plan.printedRows.contains(setup.rows.from - 1))
        --setup.rows.from;
    // A setup with no end of its own takes the plan's end.
    if (plan.rows.to)
        setup.rows.to = std::min(setup.rows.to.value_or(*plan.rows.to), *plan.rows.to);
    if (plan.budget) {
        // The budget is capped at the largest int before narrowing. A smaller budget already in
        // the setup is kept.
        const qint64 left = std::min<qint64>(*plan.budget, std::numeric_limits<int>::max());
        setup.labelBudget = int(std::min<qint64>(setup.labelBudget.value_or(int(left)), left));
    }
    if (plan.adjustments)
        setup.adjustments = *plan.adjustments;
    setup.rowCheck = ResumeRowCheck(plan);
}

std::function<RowCheck(qint64 row, const QString& code)> ResumeRowCheck(const ResumePlan& plan) {
    // For a printed or doubtful row whose code matches, the check returns Skip. For an unprinted
    // row whose code matches, it returns a default RowCheck, so the row prints again. A row found
    // in either map under another code is refused. A row in neither map gets the default.
    return [printed = plan.printedRows, unprinted = plan.unprintedRows](qint64 row, const QString& code) {
        const auto differs = [row, &code](const QString& before) {
            return RowCheck{
                RowCheck::Refuse,
                QStringLiteral("%1行目のコードが前回の印刷のとき（「%2」）と違います（今は「%3」）。"
                               "レコードの並びが変わったため、続きを印刷できません。")
                    .arg(row)
                    .arg(before, code)};
        };
        // Journals of earlier releases keep a code with the blanks its column padded it with.
        const auto same = [&code](const QString& before) {
            return WithoutPadding(before) == WithoutPadding(code);
        };
        if (const auto it = printed.constFind(row); it != printed.cend())
            return same(*it) ? RowCheck{RowCheck::Skip} : differs(*it);
        if (const auto it = unprinted.constFind(row); it != unprinted.cend())
            return same(*it) ? RowCheck{} : differs(*it);
        return RowCheck{};
    };
}

QString ReprintResumeHint(const UnfinishedRun& unfinished, const ResumePlan& plan) {
    const RunStart& start = unfinished.run.start;
    // A reprint with no end row names the resume row as its last row.
    const qint64 last = start.to.value_or(plan.rows.from);
    // The %1 is the run's first row not printed, as UnfinishedRunTexts fills it in.
    return QStringLiteral("この印刷しなおしの続きは、tagmill reprint %1 --rows %2-%3 で印刷したときの値のまま"
                          "印刷しなおせます（tagmill print --resume では続けません）。")
        .arg(QString::number(start.reprintOf.value_or(0)), QStringLiteral("%1"), QString::number(last));
}

// One sentence per entry, in a fixed order: the run, whether the scheduler answered, the last
// accepted row, then the unprinted, doubtful and possibly twice-printed rows, and last the hint.
QStringList UnfinishedRunTexts(const UnfinishedRun& unfinished, const ResumePlan& plan,
                               const QString& resumeHint) {
    const JournalRun& run = unfinished.run;
    QStringList texts;
    const QString started =
        QLocale::system().toString(run.started.toLocalTime(), QStringLiteral("yyyy-MM-dd HH:mm"));
    texts << QStringLiteral("前回の印刷（印刷番号 %1、%2 開始、プリンター「%3」）は途中で終わっています。")
                 .arg(run.id)
                 .arg(started, run.start.printer);
    if (!unfinished.asked)
        texts << QStringLiteral(
            "印刷スケジューラーに確認できないため、送ったラベルが印刷されたかどうか分かりません。");
    texts << (plan.lastAcceptedRow
                  ? QStringLiteral("印刷スケジューラーが受け付けた最後のラベルは%1行目です（%2枚印刷済み）。")
                        .arg(*plan.lastAcceptedRow)
                        .arg(plan.printed)
                  : QStringLiteral("印刷スケジューラーが受け付けたラベルはありません。"));
    if (!plan.unprintedRows.isEmpty())
        texts
            << QStringLiteral("%1行目のラベルは印刷されていません。").arg(RowList(plan.unprintedRows.keys()));
    if (!plan.doubtfulRows.isEmpty())
        texts << QStringLiteral("%1行目のラベルは印刷されたかどうか分かりません。プリンターで確かめてください"
                                "（続きの印刷では印刷しません）。")
                     .arg(RowList(plan.doubtfulRows));
    QList<qint64> twiceRows;
    // Labels are matched to possiblyTwice by journal id and reported by row, because the user
    // knows rows and not ids.
    for (const JournalLabelRecord& label : unfinished.labels)
        if (unfinished.possiblyTwice.contains(label.id))
            twiceRows << label.label.row;
    if (!twiceRows.isEmpty())
        texts << QStringLiteral(
                     "%1行目のラベルは、印刷スケジューラーが再起動したため二度印刷された可能性があります。"
                     "プリンターで確かめてください。")
                     .arg(RowList(twiceRows));
    // The hint's placeholder takes the plan's first row; an empty hint adds no sentence.
    if (!resumeHint.isEmpty())
        texts << resumeHint.arg(plan.rows.from);
    return texts;
}
