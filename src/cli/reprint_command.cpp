#include "cli/reprint_command.h"

#include "adapters/qt/qt_print_output.h"
#include "adapters/qt/qt_printer_system.h"
#include "adapters/qt/unfinished_runs.h"
#include "cli/batch_print.h"
#include "cli/console.h"
#include "cli/interrupt.h"
#include "common/record_code.h"
#include "journal/journal.h"
#include "printing/journal_reprint.h"

#include <QPrinter>
#include <optional>

namespace {

int Refused(Console& console, const QString& text) {
    console.message(text);
    return ExitStatus::Usage;
}

// The labels of the run the options choose: by rows, by code, or all of them.
QList<JournalLabelRecord> Chosen(const QList<JournalLabelRecord>& labels, const CliOptions& options) {
    QList<JournalLabelRecord> chosen;
    for (const JournalLabelRecord& label : labels) {
        if (options.reprintRows && (label.label.row < options.reprintRows->from ||
                                    (options.reprintRows->to && label.label.row > *options.reprintRows->to)))
            continue;
        if (!options.historyCode.isEmpty() &&
            WithoutPadding(label.label.code) != options.historyCode.trimmed())
            continue;
        chosen << label;
    }
    return chosen;
}

// The reprint's labels the scheduler lost or may print twice, to look up in its history.
QString DoubtsText(qint64 reprintRunId) {
    return QStringLiteral("印刷しなおしたラベルのうち、印刷スケジューラーが失ったか、再起動で二度"
                          "印刷した可能性のあるものがあります。tagmill history %1 で確かめてください。")
        .arg(reprintRunId);
}

// How a reprint that started ended, told as `print` tells a run's end; the exit status.
int ReportReprint(const JournalReprint& reprint, qint64 runId, const QString& printer, bool quiet,
                  Console& console) {
    const PrintRunEnd& end = reprint.end;
    if (end.reason == PrintRunEnd::Cancelled) {
        console.message(QStringLiteral("中断しました。印刷しなおしたのは%1枚です（印刷番号 %2）。")
                            .arg(end.printed)
                            .arg(reprint.runId));
        return ExitStatus::Signalled + std::max(InterruptWatch::received(), SIGINT);
    }
    if (end.failed()) {
        console.message(
            QStringLiteral("%1行目のラベルで印刷しなおしを中止しました: %2 それまでの%3枚は印刷済みです。")
                .arg(end.row)
                .arg(end.message)
                .arg(end.printed));
        // A scheduler that died stops the reprint and loses what it held: both are told, as for a print.
        if (reprint.doubts.any())
            console.message(DoubtsText(reprint.runId));
        return ExitStatus::Stopped;
    }
    if (!reprint.journalError.isEmpty()) {
        console.message(reprint.journalError);
        return ExitStatus::Stopped;
    }
    if (reprint.doubts.any()) {
        console.message(DoubtsText(reprint.runId));
        return ExitStatus::Stopped;
    }
    if (!quiet)
        console.message(QStringLiteral("印刷番号 %1 のラベル%2枚を %3 に印刷しなおしました（印刷番号 %4）。")
                            .arg(runId)
                            .arg(end.printed)
                            .arg(printer)
                            .arg(reprint.runId));
    return ExitStatus::Done;
}

} // namespace

int RunReprintCommand(const CliOptions& options, Console& console) {
    // Ctrl-C and SIGTERM end a reprint as they end a print: the label being drawn or waiting for the
    // printer is dropped, the reprint's end is written down, and the status says which signal.
    InterruptWatch interrupts;
    if (Status installed = interrupts.install(); !installed)
        return Refused(console, installed.error());
    Result<OpenedJournal> opened = Journal::open(JournalPath());
    if (!opened)
        return Refused(console, opened.error());
    if (!opened->notice.isEmpty())
        console.message(opened->notice);
    Journal& journal = opened.value().journal;
    const qint64 runId = options.historyRun.value_or(0);
    const Result<std::optional<JournalRun>> run = journal.run(runId);
    if (!run)
        return Refused(console, run.error());
    if (!run.value())
        return Refused(console, QStringLiteral("印刷番号 %1 の印刷履歴はありません。").arg(runId));
    const Result<QList<JournalLabelRecord>> labels = journal.labels(runId);
    if (!labels)
        return Refused(console, labels.error());
    const QList<JournalLabelRecord> chosen = Chosen(labels.value(), options);
    if (chosen.isEmpty())
        return Refused(console,
                       QStringLiteral("印刷番号 %1 に、印刷しなおすラベルがありません。").arg(runId));

    QPrinter printer(QPrinter::HighResolution);
    const QString queue = options.printer.isEmpty() ? run.value()->start.printer : options.printer;
    if (Status selected = ApplyPrinterSelection(printer, {queue, options.paper}); !selected)
        return Refused(console, selected.error());
    if (printer.outputFormat() != QPrinter::NativeFormat)
        return Refused(
            console, QStringLiteral("プリンター「%1」に印刷できません。プリンターの設定を確認してください。")
                         .arg(queue));
    QtPrintOutput surface(printer, QtPrintOutput::Jobs::PerLabel);
    // A wait for the printer is said once for each condition the printer reports, as a print says it.
    std::optional<QString> waitShown;
    const auto waiting = [&](bool isWaiting, const QString& condition) {
        if (!isWaiting || options.quiet || waitShown == condition)
            return;
        console.message(PrinterWaitText(printer.printerName(), condition));
        waitShown = condition;
    };
    const Result<JournalReprint> reprint = ReprintJournalLabels(
        journal, *run.value(), chosen, surface, printer.printerName(),
        [&printer](const JournalLabel& label) { printer.setDocName(LabelJobName(label.code)); },
        [] { return InterruptWatch::received() != 0; }, waiting);
    if (!reprint)
        return Refused(console, reprint.error());
    return ReportReprint(reprint.value(), runId, printer.printerName(), options.quiet, console);
}
