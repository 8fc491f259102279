#include "cli/run_report.h"

#include "cli/batch_print.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

namespace {

// The row (from 1) of the n-th label sent (from 1): rows passed over have no label, so they are not
// simply counted from the first row.
qint64 RowOfLabel(const BatchRunEnd& end, int label) {
    return label >= 1 && label <= end.labelRows.size() ? end.labelRows[label - 1] : end.from + label - 1;
}

// The rows of the labels (numbered from 1 in the order sent) as runs of consecutive labels: "3-5" or, as
// options, "--from 3 --to 5"; runs joined by `separator`.
QString RowRanges(std::vector<int> labels, const std::function<qint64(int)>& rowOf, const QString& separator,
                  bool asOptions = false) {
    std::sort(labels.begin(), labels.end());
    QStringList runs;
    for (std::size_t i = 0; i < labels.size();) {
        std::size_t j = i;
        while (j + 1 < labels.size() && labels[j + 1] == labels[j] + 1)
            ++j;
        const qint64 first = rowOf(labels[i]);
        const qint64 last = rowOf(labels[j]);
        if (asOptions)
            runs << QStringLiteral("--from %1 --to %2").arg(first).arg(last);
        else
            runs << (first == last ? QString::number(first) : QStringLiteral("%1-%2").arg(first).arg(last));
        i = j + 1;
    }
    return runs.join(separator);
}

// What the printer left uncertain of the labels sent, with the --from values to go on.
QStringList SendDoubtTexts(const BatchRunEnd& end) {
    const PrintSurface::SendDoubts& doubts = end.doubts;
    const auto row = [&end](int label) { return RowOfLabel(end, label); };
    QStringList texts;
    if (doubts.uncertainLabel > 0) {
        const qint64 r = row(doubts.uncertainLabel);
        texts << QStringLiteral(
                     "%1行目のラベルはプリンターに送りましたが、応答がなかったため印刷されたかどうか分かり"
                     "ません。印刷されていれば --from %2、されていなければ --from %1 で続きを印刷できます。")
                     .arg(r)
                     .arg(r + 1);
    }
    if (!doubts.lostLabels.empty())
        texts << QStringLiteral(
                     "印刷済みとしたうち%1枚は、印刷スケジューラーが受け付けた後に失ったため印刷されて"
                     "いません（%2行目）。%3 で印刷しなおせます。")
                     .arg(doubts.lostLabels.size())
                     .arg(RowRanges(doubts.lostLabels, row, QStringLiteral("行目、")),
                          RowRanges(doubts.lostLabels, row, QStringLiteral("、"), true));
    // A job the printer may have taken before the scheduler lost it is never called unprinted.
    if (!doubts.possiblyPrintedLabels.empty())
        texts << QStringLiteral(
                     "印刷済みとしたうち%1枚（%2行目）は、印刷スケジューラーが受け付けた後に失いましたが、"
                     "その前にプリンターが受け取った可能性があるため、印刷されたかどうか分かりません。"
                     "プリンターで確かめ、印刷されていないラベルだけを印刷しなおしてください（どれも印刷"
                     "されていなければ %3）。")
                     .arg(doubts.possiblyPrintedLabels.size())
                     .arg(RowRanges(doubts.possiblyPrintedLabels, row, QStringLiteral("行目、")),
                          RowRanges(doubts.possiblyPrintedLabels, row, QStringLiteral("、"), true));
    if (!doubts.possiblyTwiceLabels.empty())
        texts << QStringLiteral(
                     "印刷スケジューラーが印刷の途中で再起動したため、%1枚（%2行目）は二度印刷された"
                     "可能性があります。プリンターで確かめてください。")
                     .arg(doubts.possiblyTwiceLabels.size())
                     .arg(RowRanges(doubts.possiblyTwiceLabels, row, QStringLiteral("行目、")));
    if (!doubts.unconfirmedLabels.empty()) {
        const auto [low, high] =
            std::minmax_element(doubts.unconfirmedLabels.begin(), doubts.unconfirmedLabels.end());
        texts << QStringLiteral(
                     "印刷スケジューラーに確認できないため、%1行目から%2行目のラベルが印刷されるかどうか"
                     "分かりません。印刷されなかったときは --from %1 で印刷しなおせます。")
                     .arg(row(*low))
                     .arg(row(*high));
    }
    return texts;
}

// What became of the labels printed before a stop.
QString Kept(const BatchRunEnd& end) {
    const int printed = end.run.printed;
    if (end.pdf)
        return printed > 0
                   ? QStringLiteral("それまでの%1枚は %2 に書き出しました。").arg(printed).arg(*end.pdf)
                   : QStringLiteral("PDFファイルは作成していません。");
    return QStringLiteral("それまでの%1枚は印刷済みです。").arg(printed);
}

} // namespace

CommandReport InterruptedBeforeLabels(bool pdf, int signal) {
    return {ExitStatus::Signalled + signal,
            {pdf ? QStringLiteral("中断しました。PDFファイルは作成していません。")
                 : QStringLiteral("中断しました。何も印刷していません。")}};
}

namespace {
// Every way a run that started can end, worded once.
CommandReport ReportStartedRun(const BatchRunEnd& end);
} // namespace

CommandReport ReportRun(const BatchRunEnd& end) {
    if (!end.started)
        return {ExitStatus::Stopped, {*end.journalProblem + QStringLiteral(" 何も印刷していません。")}};
    CommandReport report = ReportStartedRun(end);
    // The labels printed stand; the journal that could not note the end says so, and the status tells it.
    if (end.journalProblem) {
        report.messages << *end.journalProblem;
        if (report.status == ExitStatus::Done)
            report.status = ExitStatus::Stopped;
    }
    return report;
}

namespace {
// A run stopped by a failure, or whose single job was not taken: what printed, what did not, and how to go
// on; none when the run neither failed nor lost its job.
std::optional<CommandReport> ReportStoppedRun(const BatchRunEnd& end, const QStringList& doubts) {
    const PrintRunEnd& run = end.run;
    const Status& sent = end.sent;
    QStringList out;
    // One job holds every label of the run: when it was not accepted, none of them was printed.
    const QString notPrinted =
        QStringLiteral("%1行目から%2行目までのラベルは印刷していません(1つの印刷ジョブで送れません"
                       "でした)。直してから --from %1 で印刷し直してください。")
            .arg(end.from)
            .arg(run.row - 1);
    const bool jobLost = !sent && run.printed > 0;
    if (run.failed()) {
        if (jobLost) {
            out << QStringLiteral("%1行目で印刷を中止しました: %2").arg(run.row).arg(run.message)
                << sent.error() + u' ' + notPrinted;
            return CommandReport{ExitStatus::Stopped, out};
        }
        if (run.reason == PrintRunEnd::ReadFailed && run.printed == 0 && run.passedOver.isEmpty())
            out << QStringLiteral("%1行目まで読み進められませんでした: %2").arg(run.row).arg(run.message);
        else
            out << QStringLiteral(
                       "%1行目で印刷を中止しました: %2 直してから --from %1 で続きを印刷できます。")
                       .arg(run.row)
                       .arg(run.message);
        out << (sent ? Kept(end) : sent.error()) << doubts;
        return CommandReport{ExitStatus::Stopped, out};
    }
    if (!sent) {
        out << (jobLost ? sent.error() + u' ' + notPrinted : sent.error()) << doubts;
        return CommandReport{ExitStatus::Stopped, out};
    }
    return std::nullopt;
}

CommandReport ReportStartedRun(const BatchRunEnd& end) {
    const PrintRunEnd& run = end.run;
    // A PDF that cannot be written is reported as such: nothing was saved, so no --from applies, and the
    // file that was there stays as it was.
    if (end.pdf && end.pdfProblem)
        return {ExitStatus::Usage,
                {QStringLiteral("PDFファイル「%1」を書き込めません: %2 PDFファイルは保存していません。")
                     .arg(*end.pdf, *end.pdfProblem)}};
    if (end.pdf && !end.sent)
        return {ExitStatus::Usage, {end.sent.error()}};
    const QStringList doubts = SendDoubtTexts(end);
    if (std::optional<CommandReport> stopped = ReportStoppedRun(end, doubts))
        return *stopped;

    CommandReport report;
    QStringList& out = report.messages;
    const int printed = run.printed;
    if (run.reason == PrintRunEnd::Cancelled) {
        // Both at once: the kept text may hold a file name with a percent sign.
        out << QStringLiteral("中断しました。%1 --from %2 で続きを印刷できます。")
                   .arg(Kept(end), QString::number(run.row))
            << doubts;
        return {ExitStatus::Signalled + end.signal, out};
    }
    // The engine checks for the end of the records and of the rows first, so the budget ends a run only
    // with rows left.
    if (run.reason == PrintRunEnd::BudgetUsed)
        out << QStringLiteral("上限の%1枚に達したため終了しました。--from %2 で続きを印刷できます(--limit 0 "
                              "で上限なし)。")
                   .arg(end.limit)
                   .arg(run.row);
    if (!end.quiet) {
        if (printed == 0)
            out << (end.pdf ? QStringLiteral("印刷するレコードがありません。PDFファイルは作成していません。")
                            : QStringLiteral("印刷するレコードがありません。"));
        else if (end.pdf)
            out << QStringLiteral("印刷終了。%1枚を %2 に書き出しました。").arg(printed).arg(*end.pdf);
        else
            out << QStringLiteral("印刷終了。%1枚を %2 に印刷しました。").arg(printed).arg(end.printer);
    }
    // What the printer left in doubt follows the count it qualifies.
    out << doubts;
    // Rows passed over were named as they happened; the status tells a script that labels are missing. A
    // cron job tells a run cut by the cap, with records left, from one that printed everything.
    if (!run.passedOver.isEmpty() || !doubts.isEmpty())
        report.status = ExitStatus::Stopped;
    else
        report.status = run.reason == PrintRunEnd::BudgetUsed ? ExitStatus::LimitReached : ExitStatus::Done;
    return report;
}
} // namespace
