#include "cli/batch_print.h"

#include "adapters/qt/pdf_compression.h"
#include "adapters/qt/qt_print_output.h"
#include "adapters/qt/qt_printer_system.h"
#include "cli/console.h"
#include "cli/interrupt.h"
#include "cli/pdf_file.h"
#include "datasource/connection_string.h"
#include "datasource/query_interrupt.h"
#include "datasource/record_source.h"
#include "layout/layout_selection.h"
#include "printing/label_barcode.h"
#include "printing/label_renderer.h"
#include "printing/print_run.h"
#include "printing/run_preparation.h"

#include <QElapsedTimer>
#include <QPrinter>
#include <QPrinterInfo>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <functional>
#include <limits>
#include <optional>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

const QString JobPrefix = QStringLiteral("Tagmill ");
// The count only gives the progress line its total: one that takes longer is given up, and the labels
// start without a total.
constexpr std::chrono::seconds ProgressCountBound{3};

// The device the labels go to: a print queue, or a PDF file laid out like that queue's paper.
struct Output {
    std::unique_ptr<QPrinter> printer;
    std::unique_ptr<PdfFile> pdf;
    QtPrintOutput::Jobs jobs = QtPrintOutput::Jobs::PerLabel;
};

Result<Output> PrepareOutput(const CliOptions& options, const OutputSettings& settings) {
    using R = Result<Output>;
    Output out;
    out.printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    QPrinter& printer = *out.printer;
    PrinterSelection selection{options.printer, options.paper};
    if (selection.queue.isEmpty() && options.pdf.isEmpty()) {
        // "1" asks for the printer at every run; without a dialog the user names it.
        if (settings.printer == QLatin1String("1"))
            return R::failure(
                QStringLiteral("プリンター接続が「可変」(PRINTER が 1)に設定されているため、--printer "
                               "で印刷するプリンターを指定してください。"));
        if (QPrinterInfo::defaultPrinter().isNull())
            return R::failure(
                QStringLiteral("既定のプリンターがありません。--printer でプリンターを指定するか、--pdf "
                               "でPDFファイルに書き出してください。"));
    }
    // The labels go on the queue's own paper, or the one named; a PDF takes the paper of the printer
    // they would go to.
    if (selection.queue.isEmpty() && !QPrinterInfo::defaultPrinter().isNull())
        selection.queue = QPrinterInfo::defaultPrinter().printerName();
    if (Status selected = ApplyPrinterSelection(printer, selection); !selected)
        return R::failure(selected.error());
    if (options.pdf.isEmpty()) {
        if (printer.outputFormat() != QPrinter::NativeFormat)
            return R::failure(
                QStringLiteral("プリンター「%1」に印刷できません。プリンターの設定を確認してください。")
                    .arg(printer.printerName()));
        out.jobs = options.oneJob ? QtPrintOutput::Jobs::OneJob : QtPrintOutput::Jobs::PerLabel;
        return out;
    }
    // A page takes the paper and margins of the printer the labels would go to, so that it shows what
    // that printer receives.
    const QPageLayout layout = printer.pageLayout();
    printer.setOutputFormat(QPrinter::PdfFormat);
    if (!printer.setPageLayout(layout))
        return R::failure(
            QStringLiteral("プリンター「%1」の用紙をPDFに設定できません。").arg(printer.printerName()));
    Result<std::unique_ptr<PdfFile>> pdf = PdfFile::create(options.pdf);
    if (!pdf)
        return R::failure(pdf.error());
    out.pdf = std::move(pdf.value());
    printer.setOutputFileName(out.pdf->temporaryPath());
    out.jobs = QtPrintOutput::Jobs::OneJob;
    return out;
}

// The PDF engine takes two 16 MB buffers for every page it compresses. The allocator would hand them
// back to the system after each page and fault them in again for the next, which costs more than
// drawing the label; kept in the heap they cost no resident memory beyond the pages they touch. A
// refusal only makes the run slower, so it is not reported.
void KeepLargeBuffers() {
#if defined(__GLIBC__)
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
#endif
}

// The command's view of the run: turns a received signal into the run's cancel, names each print job
// and draws the progress line.
class BatchObserver : public PrintRunObserver {
public:
    BatchObserver(const PrintRun& run, QPrinter& printer, QtPrintOutput::Jobs jobs, Console& console,
                  std::optional<qint64> total)
        : m_run(run), m_printer(printer), m_jobs(jobs), m_console(console), m_total(total) {
        m_clock.start();
    }

    bool cancelRequested() const override { return InterruptWatch::received() != 0; }

    void labelStarting(const LabelRecord& record) override {
        // A spooled job is named after its code; one job for the run is named after its first label.
        if (m_jobs == QtPrintOutput::Jobs::PerLabel || m_run.printed() == 0)
            m_printer.setDocName(JobPrefix + record.code.trimmed());
    }

    void labelPrinted(int printed, std::optional<int> budgetLeft) override {
        if (m_console.progressShown())
            m_console.progress(ProgressText(printed, m_total, m_clock.elapsed() / 1000.0),
                               budgetLeft == 0 || (m_total && printed >= *m_total));
    }

    // One line per record passed over, as it happens, so that a long run shows them at once.
    void recordPassedOver(const PassedOverRecord& record) override {
        m_console.message(QStringLiteral("%1行目を飛ばしました: %2").arg(record.row).arg(record.reason));
    }

    void sequenceNumber(qint64 row) override { m_labelRows.append(row); }
    void printerWaiting(bool waiting, const QString& condition) override {
        if (waits)
            waits(waiting, condition);
    }
    // What the user sees while labels wait for the printer.
    PrintSurface::PrinterWait waits;
    // The row of the n-th label drawn (from 1): rows passed over have no label, so they are not simply
    // counted from the first row.
    qint64 rowOfLabel(int label, qint64 from) const {
        return label >= 1 && label <= m_labelRows.size() ? m_labelRows[label - 1] : from + label - 1;
    }

private:
    const PrintRun& m_run;
    QPrinter& m_printer;
    QtPrintOutput::Jobs m_jobs;
    Console& m_console;
    std::optional<qint64> m_total;
    QElapsedTimer m_clock;
    QList<qint64> m_labelRows;
};

QString Kept(const Output& output, int printed) {
    if (output.pdf)
        return printed > 0 ? QStringLiteral("それまでの%1枚は %2 に書き出しました。")
                                 .arg(printed)
                                 .arg(output.pdf->target())
                           : QStringLiteral("PDFファイルは作成していません。");
    return QStringLiteral("それまでの%1枚は印刷済みです。").arg(printed);
}

// The line shown while labels wait for the printer to take the earlier ones.
QString PrinterWaitText(const QString& printer, const QString& condition) {
    return QStringLiteral("プリンター「%1」の印刷を待っています%2。Ctrl-C で中断できます。")
        .arg(printer, condition.isEmpty() ? QString() : QStringLiteral("（%1）").arg(condition));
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

// What the printer left uncertain of the labels sent, with the --from values to go on; labels are
// numbered from 1 in the order sent, and label n is row from + n - 1 of a run that prints every row.
// `rowOf` gives the row (from 1) of the n-th label sent (from 1).
QStringList SendDoubtTexts(const PrintSurface::SendDoubts& doubts, const std::function<qint64(int)>& rowOf) {
    QStringList texts;
    const auto& row = rowOf;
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
                     .arg(RowRanges(doubts.lostLabels, rowOf, QStringLiteral("行目、")),
                          RowRanges(doubts.lostLabels, rowOf, QStringLiteral("、"), true));
    // A job the printer may have taken before the scheduler lost it is never called unprinted.
    if (!doubts.possiblyPrintedLabels.empty())
        texts << QStringLiteral(
                     "印刷済みとしたうち%1枚（%2行目）は、印刷スケジューラーが受け付けた後に失いましたが、"
                     "その前にプリンターが受け取った可能性があるため、印刷されたかどうか分かりません。"
                     "プリンターで確かめ、印刷されていないラベルだけを印刷しなおしてください（どれも印刷"
                     "されていなければ %3）。")
                     .arg(doubts.possiblyPrintedLabels.size())
                     .arg(RowRanges(doubts.possiblyPrintedLabels, rowOf, QStringLiteral("行目、")),
                          RowRanges(doubts.possiblyPrintedLabels, rowOf, QStringLiteral("、"), true));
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

} // namespace

int RunPrintCommand(const CliOptions& options, const CliContext& context, Console& console) {
    const auto refuse = [&console](const QString& text) {
        console.message(text);
        return ExitStatus::Usage;
    };
    KeepLargeBuffers();
    UseFastPdfCompression();
    // A signal also stops the statement the database is running, so that a run waiting on it comes back.
    InterruptWatch interrupts(InterruptAllQueries);
    if (Status installed = interrupts.install(); !installed)
        return refuse(installed.error());
    // A file size limit (ulimit -f) would end the process at the write that passes it, without a word
    // and with the temporary file left behind; ignored, the write fails and is reported as a full disk is.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    if (sigemptyset(&ignore.sa_mask) != 0 || sigaction(SIGXFSZ, &ignore, nullptr) != 0)
        return refuse(
            QStringLiteral("ファイルサイズの上限の受け付けを準備できません: %1").arg(qt_error_string(errno)));

    const Result<PrintWindowSettings> settings = ReadPrintWindowSettings(context.settingsDir);
    if (!settings)
        return refuse(settings.error());
    const Result<OutputSettings> output = QueryOutputSettings(context.settingsDir);
    if (!output)
        return refuse(output.error());
    if (output->slipLayout())
        return refuse(
            QStringLiteral("出力形式が「%1」に設定されています。この形式は別のプログラムで印刷します。"
                           "[設定]-[出力形式]で「ラベルシール」を選んでください。")
                .arg(SlipLayoutName));
    const LabelTitles titles = LabelTitlesFromRecord(output.value());

    Result<Output> prepared = PrepareOutput(options, output.value());
    if (!prepared)
        return refuse(prepared.error());
    Output& target = prepared.value();
    QtPrintOutput surface(*target.printer, target.jobs);
    // Nothing changes the printer during the run, so one job's pages can be painted alongside.
    if (target.jobs == QtPrintOutput::Jobs::OneJob)
        surface.paintOnWorker();
    // The print adjustments are checked before anything is read or drawn, as a settings error.
    const Result<PrintAdjustments>& adjustments = settings->adjustments;
    if (!adjustments)
        return refuse(adjustments.error());
    // So is a paper too small for any label, before a label stops on it.
    if (Status fits = CheckPaperHoldsLabel(
            surface.printableWidth(), surface.printableHeight(), surface.resolution(),
            options.paper.isEmpty() ? SelectionOf(*target.printer).paper : options.paper);
        !fits)
        return refuse(fits.error());

    // Interrupted before the first label: nothing was printed, and no PDF file is left.
    const auto interruptedEarly = [&] {
        console.endProgress();
        if (target.pdf)
            target.pdf->discard();
        console.message(target.pdf ? QStringLiteral("中断しました。PDFファイルは作成していません。")
                                   : QStringLiteral("中断しました。何も印刷していません。"));
        return ExitStatus::Signalled + InterruptWatch::received();
    };
    Result<std::unique_ptr<RecordSource>> opened = RecordSource::open(settings->database, context.programDir);
    if (!opened)
        return InterruptWatch::received() ? interruptedEarly() : refuse(CannotConnectTitle + opened.error());
    RecordSource& records = *opened.value();

    PrintRunSetup setup;
    setup.adjustments = adjustments.value();
    setup.titles = titles;
    if (options.limit > 0)
        setup.labelBudget = int(std::min<qint64>(options.limit, std::numeric_limits<int>::max()));
    setup.rows = {options.from, options.to};
    std::optional<qint64> total;
    if (console.progressShown()) {
        const Result<qint64> count = records.count(ProgressCountBound);
        if (InterruptWatch::received())
            return interruptedEarly();
        if (count && count.value() >= 0) {
            const qint64 last = options.to ? std::min(*options.to, count.value()) : count.value();
            total = std::max<qint64>(0, last - (options.from - 1));
            if (setup.labelBudget)
                total = std::min<qint64>(*total, *setup.labelBudget);
        }
    }

    PrintRun run(records, surface, setup);
    BatchObserver observer(run, *target.printer, target.jobs, console, total);
    // A printer slower than the run: the labels wait for it, and the user sees why.
    const QString printerName = target.printer->printerName();
    // Without a progress line, one message for each wait and each change of what the printer says.
    std::optional<QString> waitShown;
    observer.waits = [&](bool waiting, const QString& condition) {
        if (!waiting) {
            waitShown.reset();
            return;
        }
        if (console.progressShown())
            console.progress(PrinterWaitText(printerName, condition));
        else if (waitShown != condition)
            console.message(PrinterWaitText(printerName, condition));
        waitShown = condition;
    };
    PrintRunEnd end = run.run(observer);
    // A signal stops the database's statement, which fails the read under way: the run was interrupted.
    if (InterruptWatch::received() &&
        (end.reason == PrintRunEnd::ReadFailed || end.reason == PrintRunEnd::RecordRefused))
        end.reason = PrintRunEnd::Cancelled;
    console.endProgress();

    const int printed = end.printed;
    Status sent = target.jobs == QtPrintOutput::Jobs::OneJob ? surface.finish() : Status{};
    // Every row walked is one label of its own only when each label is a job.
    const QStringList doubts =
        target.jobs == QtPrintOutput::Jobs::PerLabel
            ? SendDoubtTexts(surface.checkSent(),
                             [&](int label) { return observer.rowOfLabel(label, options.from); })
            : QStringList();
    const auto tellDoubts = [&] {
        for (const QString& text : doubts)
            console.message(text);
        return doubts.isEmpty();
    };
    if (target.pdf) {
        // A PDF that cannot be written is reported as such: nothing was saved, so no --from applies,
        // and the file that was there stays as it was.
        const bool troubled = !sent || end.failed();
        if (const std::optional<QString> problem = troubled ? target.pdf->writeProblem() : std::nullopt) {
            target.pdf->discard();
            console.message(
                QStringLiteral("PDFファイル「%1」を書き込めません: %2 PDFファイルは保存していません。")
                    .arg(target.pdf->target(), *problem));
            return ExitStatus::Usage;
        }
        if (sent && printed > 0)
            sent = target.pdf->commit();
        else
            target.pdf->discard();
        if (!sent) {
            console.message(sent.error());
            return ExitStatus::Usage;
        }
    }
    const qint64 nextRow = end.row;
    // One job holds every label of the run: when it was not accepted, none of them was printed.
    const auto notPrinted = [&] {
        return QStringLiteral("%1行目から%2行目までのラベルは印刷していません(1つの印刷ジョブで送れません"
                              "でした)。直してから --from %1 で印刷し直してください。")
            .arg(options.from)
            .arg(nextRow - 1);
    };
    const bool jobLost = !sent && printed > 0;

    if (end.failed()) {
        if (jobLost) {
            console.message(QStringLiteral("%1行目で印刷を中止しました: %2").arg(end.row).arg(end.message));
            console.message(sent.error() + u' ' + notPrinted());
            return ExitStatus::Stopped;
        }
        if (end.reason == PrintRunEnd::ReadFailed && printed == 0 && end.passedOver.isEmpty())
            console.message(
                QStringLiteral("%1行目まで読み進められませんでした: %2").arg(end.row).arg(end.message));
        else
            console.message(
                QStringLiteral("%1行目で印刷を中止しました: %2 直してから --from %1 で続きを印刷できます。")
                    .arg(end.row)
                    .arg(end.message));
        console.message(sent ? Kept(target, printed) : sent.error());
        tellDoubts();
        return ExitStatus::Stopped;
    }
    if (!sent) {
        console.message(jobLost ? sent.error() + u' ' + notPrinted() : sent.error());
        tellDoubts();
        return ExitStatus::Stopped;
    }
    if (end.reason == PrintRunEnd::Cancelled) {
        // Both at once: the kept text may hold a file name with a percent sign.
        console.message(QStringLiteral("中断しました。%1 --from %2 で続きを印刷できます。")
                            .arg(Kept(target, printed), QString::number(nextRow)));
        tellDoubts();
        return ExitStatus::Signalled + InterruptWatch::received();
    }
    if (!tellDoubts())
        return ExitStatus::Stopped;
    // The engine checks for the end of the records and of the rows first, so the budget ends a run only
    // with rows left.
    if (end.reason == PrintRunEnd::BudgetUsed)
        console.message(
            QStringLiteral("上限の%1枚に達したため終了しました。--from %2 で続きを印刷できます(--limit 0 "
                           "で上限なし)。")
                .arg(options.limit)
                .arg(nextRow));
    if (!options.quiet) {
        if (printed == 0)
            console.message(
                target.pdf ? QStringLiteral("印刷するレコードがありません。PDFファイルは作成していません。")
                           : QStringLiteral("印刷するレコードがありません。"));
        else if (target.pdf)
            console.message(QStringLiteral("印刷終了。%1枚を %2 に書き出しました。")
                                .arg(printed)
                                .arg(target.pdf->target()));
        else
            console.message(QStringLiteral("印刷終了。%1枚を %2 に印刷しました。")
                                .arg(printed)
                                .arg(target.printer->printerName()));
    }
    // Rows passed over were named as they happened; the status tells a script that labels are missing. A
    // cron job tells a run cut by the cap, with records left, from one that printed everything.
    if (!end.passedOver.isEmpty())
        return ExitStatus::Stopped;
    return end.reason == PrintRunEnd::BudgetUsed ? ExitStatus::LimitReached : ExitStatus::Done;
}
