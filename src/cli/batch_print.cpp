#include "cli/batch_print.h"

#include "adapters/qt/pdf_compression.h"
#include "adapters/qt/qt_print_output.h"
#include "adapters/qt/qt_printer_system.h"
#include "adapters/qt/unfinished_runs.h"
#include "cli/console.h"
#include "cli/interrupt.h"
#include "cli/pdf_file.h"
#include "cli/run_report.h"
#include "datasource/connection_string.h"
#include "datasource/query_interrupt.h"
#include "datasource/record_source.h"
#include "journal/journal.h"
#include "layout/layout_selection.h"
#include "printing/journal_recorder.h"
#include "printing/journaled_run.h"
#include "printing/label_barcode.h"
#include "printing/label_fit.h"
#include "printing/label_renderer.h"
#include "printing/print_run.h"
#include "printing/run_preparation.h"
#include "printing/run_resume.h"

#include <QElapsedTimer>
#include <QPrinter>
#include <QPrinterInfo>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <functional>
#include <limits>
#include <optional>
#include <variant>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

QString PrinterWaitText(const QString& printer, const QString& condition) {
    return QStringLiteral("プリンター「%1」の印刷を待っています%2。Ctrl-C で中断できます。")
        .arg(printer, condition.isEmpty() ? QString() : QStringLiteral("（%1）").arg(condition));
}

namespace {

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

// The command's view of the run: turns a received signal into the run's cancel, names each print job,
// draws the progress line and says why labels wait for the printer.
class BatchObserver : public PrintRunObserver {
public:
    BatchObserver(const PrintRun& run, QPrinter& printer, QtPrintOutput::Jobs jobs, Console& console,
                  std::optional<qint64> total, bool quiet)
        : m_run(run), m_printer(printer), m_printerName(printer.printerName()), m_jobs(jobs),
          m_console(console), m_total(total), m_quiet(quiet) {
        m_clock.start();
    }

    bool cancelRequested() const override { return InterruptWatch::received() != 0; }

    void labelStarting(const LabelRecord& record) override {
        // A spooled job is named after its code; one job for the run is named after its first label.
        if (m_jobs == QtPrintOutput::Jobs::PerLabel || m_run.printed() == 0)
            m_printer.setDocName(LabelJobName(record.code));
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

    // A printer slower than the run: the labels wait for it, and the user sees why. Without a progress
    // line, one message each time what the printer says changes: a run whose every label waits a moment
    // for the one before says so once. --quiet says nothing.
    void printerWaiting(bool waiting, const QString& condition) override {
        if (!waiting || m_quiet)
            return;
        if (m_console.progressShown())
            m_console.progress(PrinterWaitText(m_printerName, condition));
        else if (m_waitShown != condition)
            m_console.message(PrinterWaitText(m_printerName, condition));
        m_waitShown = condition;
    }

    // The row (from 1) of each label drawn, in the order sent.
    const QList<qint64>& labelRows() const { return m_labelRows; }

private:
    const PrintRun& m_run;
    QPrinter& m_printer;
    const QString m_printerName;
    QtPrintOutput::Jobs m_jobs;
    Console& m_console;
    std::optional<qint64> m_total;
    QElapsedTimer m_clock;
    QList<qint64> m_labelRows;
    bool m_quiet;
    std::optional<QString> m_waitShown;
};

// How long the scheduler may take to say what became of an unfinished run's labels.
constexpr std::chrono::seconds UnfinishedRunBound{10};

// The run journal of a run to a printer, and the run that ended abnormally that it goes on with.
struct RunJournal {
    std::unique_ptr<Journal> journal;
    std::optional<ResumePlan> resume;
};

// Everything a run needs, ready before its first label.
struct PreparedRun {
    Output target;
    std::unique_ptr<QtPrintOutput> surface;
    std::unique_ptr<RecordSource> records;
    PrintRunSetup setup;
    // The labels the run will print, for the progress line; unset when not known.
    std::optional<qint64> total;
    RunJournal journal;
    RunStart start;
    std::unique_ptr<JournaledRun> journaled;
};

CommandReport Refused(const QString& text) {
    return {ExitStatus::Usage, {text}};
}

// The settings, the output, the records and the count, each checked before anything is drawn; or the
// report of why the run does not start.
std::variant<PreparedRun, CommandReport> PrepareRun(const CliOptions& options, const CliContext& context,
                                                    const Console& console, RunJournal journal) {
    const Result<PrintWindowSettings> settings = ReadPrintWindowSettings(context.settingsDir);
    if (!settings)
        return Refused(settings.error());
    const Result<OutputSettings> output = QueryOutputSettings(context.settingsDir);
    if (!output)
        return Refused(output.error());
    if (output->slipLayout())
        return Refused(
            QStringLiteral("出力形式が「%1」に設定されています。この形式は別のプログラムで印刷します。"
                           "[設定]-[出力形式]で「ラベルシール」を選んでください。")
                .arg(SlipLayoutName));

    Result<Output> target = PrepareOutput(options, output.value());
    if (!target)
        return Refused(target.error());
    PreparedRun prepared;
    prepared.journal = std::move(journal);
    prepared.target = std::move(target.value());
    Output& out = prepared.target;
    prepared.surface = std::make_unique<QtPrintOutput>(*out.printer, out.jobs);
    QtPrintOutput& surface = *prepared.surface;
    // Nothing changes the printer during the run, so one job's pages can be painted alongside.
    if (out.jobs == QtPrintOutput::Jobs::OneJob)
        surface.paintOnWorker();
    // The print adjustments are checked before anything is read or drawn, as a settings error.
    if (!settings->adjustments)
        return Refused(settings->adjustments.error());
    // So is a paper too small for any label, before a label stops on it.
    if (Status fits =
            CheckPaperHoldsLabel(surface.printableWidth(), surface.printableHeight(), surface.resolution(),
                                 options.paper.isEmpty() ? SelectionOf(*out.printer).paper : options.paper);
        !fits)
        return Refused(fits.error());

    // Interrupted before the first label: nothing was printed, and no PDF file is left.
    const auto interruptedEarly = [&out] {
        if (out.pdf)
            out.pdf->discard();
        return InterruptedBeforeLabels(out.pdf != nullptr, InterruptWatch::received());
    };
    Result<std::unique_ptr<RecordSource>> opened = RecordSource::open(settings->database, context.programDir);
    if (!opened)
        return InterruptWatch::received() ? interruptedEarly() : Refused(CannotConnectTitle + opened.error());
    prepared.records = std::move(opened.value());

    PrintRunSetup& setup = prepared.setup;
    setup.adjustments = settings->adjustments.value();
    setup.titles = LabelTitlesFromRecord(output.value());
    if (options.limit > 0)
        setup.labelBudget = int(std::min<qint64>(options.limit, std::numeric_limits<int>::max()));
    setup.rows = {options.from, options.to};
    const QString digest = StatementDigest(settings->database.db, prepared.records->statement());
    if (const std::optional<ResumePlan>& resume = prepared.journal.resume) {
        if (Status same = CheckResumeStatement(*resume, digest); !same)
            return Refused(same.error());
        // The rest comes out where the run's first labels did, whatever the settings say now.
        ApplyResumePlan(*resume, setup);
    }
    // A label the printer cannot print whole is not started: the part outside would be lost unseen.
    if (Status fits = CheckLabelFits(PaperGeometry::of(surface), setup.adjustments, setup.titles); !fits)
        return Refused(fits.error());
    prepared.start = RunStartOn(surface, out.printer->printerName(), setup, RunOrigin::Command);
    prepared.start.settingsDir = context.settingsDir;
    prepared.start.statementDigest = digest;
    // Each label's job is named after its code; a single job after its first label.
    prepared.start.jobsNamed = true;
    prepared.start.oneJob = options.oneJob;
    if (console.progressShown()) {
        const Result<qint64> count = prepared.records->count(ProgressCountBound);
        if (InterruptWatch::received())
            return interruptedEarly();
        if (count && count.value() >= 0) {
            const qint64 last = setup.rows.to ? std::min(*setup.rows.to, count.value()) : count.value();
            qint64 total = std::max<qint64>(0, last - (setup.rows.from - 1));
            if (setup.labelBudget)
                total = std::min<qint64>(total, *setup.labelBudget);
            prepared.total = total;
        }
    }
    return prepared;
}

// Prints the labels, then ends the single job or the PDF file and asks the printer what it did with them.
BatchRunEnd RunPrepared(PreparedRun& prepared, const CliOptions& options, Console& console) {
    Output& target = prepared.target;
    QtPrintOutput& surface = *prepared.surface;
    BatchRunEnd end;
    // Nothing prints that is not written down: a run the journal cannot record does not start.
    if (Journal* journal = prepared.journal.journal.get()) {
        const std::optional<ResumePlan>& resume = prepared.journal.resume;
        // A run that goes on is the same run: its labels go on being written down under it.
        Result<std::unique_ptr<JournaledRun>> journaled =
            resume ? JournaledRun::goOn(*journal, *resume) : JournaledRun::begin(*journal, prepared.start);
        if (!journaled) {
            end.journalProblem = journaled.error();
            end.started = false;
            return end;
        }
        prepared.journaled = std::move(journaled.value());
        prepared.setup.recorder = prepared.journaled->recorder();
    }
    PrintRun run(*prepared.records, surface, prepared.setup);
    BatchObserver observer(run, *target.printer, target.jobs, console, prepared.total, options.quiet);

    end.run = run.run(observer);
    end.signal = InterruptWatch::received();
    // A signal stops the database's statement, which fails the read under way: the run was interrupted.
    if (end.signal &&
        (end.run.reason == PrintRunEnd::ReadFailed || end.run.reason == PrintRunEnd::RecordRefused))
        end.run.reason = PrintRunEnd::Cancelled;
    console.endProgress();

    end.from = prepared.setup.rows.from;
    end.limit = options.limit;
    end.quiet = options.quiet;
    end.printer = target.printer->printerName();
    end.labelRows = observer.labelRows();
    end.sent = target.jobs == QtPrintOutput::Jobs::OneJob ? surface.finish() : Status{};
    // Every row walked is one label of its own only when each label is a job.
    if (target.jobs == QtPrintOutput::Jobs::PerLabel)
        end.doubts = surface.checkSent();
    if (prepared.journaled)
        if (Status written = prepared.journaled->finish(end.run, end.doubts, end.sent, surface.lastJob());
            !written)
            end.journalProblem = written.error();
    if (!target.pdf)
        return end;
    // The PDF is saved only when it holds labels and was written whole; otherwise the file that was
    // there stays as it was.
    end.pdf = target.pdf->target();
    if (!end.sent || end.run.failed())
        end.pdfProblem = target.pdf->writeProblem();
    if (!end.pdfProblem && end.sent && end.run.printed > 0)
        end.sent = target.pdf->commit();
    else
        target.pdf->discard();
    return end;
}

// Ends the process's own tuning faults before a run: signals reach the run, and a file size limit is
// reported as a full disk is.
Status TuneProcess(InterruptWatch& interrupts) {
    KeepLargeBuffers();
    UseFastPdfCompression();
    if (Status installed = interrupts.install(); !installed)
        return installed;
    // A file size limit (ulimit -f) would end the process at the write that passes it, without a word
    // and with the temporary file left behind; ignored, the write fails and is reported as a full disk is.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    if (sigemptyset(&ignore.sa_mask) != 0 || sigaction(SIGXFSZ, &ignore, nullptr) != 0)
        return Status::failure(
            QStringLiteral("ファイルサイズの上限の受け付けを準備できません: %1").arg(qt_error_string(errno)));
    return {};
}

// The run journal, opened for a run to a printer (a PDF is not journaled, but hears of unfinished runs
// too), with what it says first: a file moved aside, and the runs that ended abnormally. With --resume,
// the newest of those goes on.
std::variant<RunJournal, CommandReport> OpenRunJournal(const CliOptions& options, Console& console) {
    RunJournal journal;
    const bool needed = options.pdf.isEmpty();
    Result<OpenedJournal> opened = Journal::open(JournalPath());
    if (!opened) {
        if (needed)
            return CommandReport{ExitStatus::Usage, {opened.error()}};
        return journal;
    }
    if (!opened->notice.isEmpty())
        console.message(opened->notice);
    journal.journal = std::make_unique<Journal>(std::move(opened.value().journal));
    const Result<QList<UnfinishedRun>> unfinished = FindUnfinishedRuns(*journal.journal, UnfinishedRunBound);
    if (!unfinished) {
        if (needed)
            return CommandReport{ExitStatus::Usage, {unfinished.error()}};
        journal.journal.reset();
        return journal;
    }
    // A reprint goes on from the journal's values, never the database's: it is not resumed by print.
    const UnfinishedRun* newest = nullptr;
    for (const UnfinishedRun& run : unfinished.value())
        if (run.run.start.origin != RunOrigin::Reprint)
            newest = &run;
    for (const UnfinishedRun& run : unfinished.value()) {
        const ResumePlan plan = PlanResume(run);
        const bool resumed = options.resume && &run == newest;
        const QString hint = run.run.start.origin == RunOrigin::Reprint ? ReprintResumeHint(run, plan)
                             : resumed
                                 ? QStringLiteral("%1行目から続きを印刷します。")
                                 : QStringLiteral("tagmill print --resume で%1行目から続きを印刷できます。");
        for (const QString& text : UnfinishedRunTexts(run, plan, hint))
            console.message(text);
        if (resumed)
            journal.resume = plan;
    }
    if (options.resume && !journal.resume)
        return CommandReport{
            ExitStatus::Usage,
            {QStringLiteral("途中で終わった印刷はありません。続きを印刷する記録がありません。")}};
    if (!needed)
        journal.journal.reset();
    return journal;
}

int Told(const CommandReport& report, Console& console) {
    console.endProgress();
    for (const QString& message : report.messages)
        console.message(message);
    return report.status;
}

} // namespace

int RunPrintCommand(const CliOptions& options, const CliContext& context, Console& console) {
    // A signal also stops the statement the database is running, so that a run waiting on it comes back.
    InterruptWatch interrupts(InterruptAllQueries);
    if (Status tuned = TuneProcess(interrupts); !tuned)
        return Told(Refused(tuned.error()), console);
    std::variant<RunJournal, CommandReport> journal = OpenRunJournal(options, console);
    if (const auto* refused = std::get_if<CommandReport>(&journal))
        return Told(*refused, console);
    // A run goes on where it printed, unless told otherwise.
    CliOptions effective = options;
    if (const std::optional<ResumePlan>& resume = std::get<RunJournal>(journal).resume;
        resume && effective.printer.isEmpty())
        effective.printer = resume->printer;
    std::variant<PreparedRun, CommandReport> prepared =
        PrepareRun(effective, context, console, std::move(std::get<RunJournal>(journal)));
    if (const auto* refused = std::get_if<CommandReport>(&prepared))
        return Told(*refused, console);
    return Told(ReportRun(RunPrepared(std::get<PreparedRun>(prepared), effective, console)), console);
}
