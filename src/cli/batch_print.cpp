#include "cli/batch_print.h"

#include "adapters/qt/qt_print_surface.h"
#include "adapters/qt/qt_printer_system.h"
#include "cli/console.h"
#include "cli/interrupt.h"
#include "cli/pdf_file.h"
#include "datasource/connection_string.h"
#include "datasource/record_source.h"
#include "layout/layout_selection.h"
#include "printing/label_renderer.h"
#include "printing/print_run.h"
#include "printing/run_preparation.h"

#include <QElapsedTimer>
#include <QPrinter>
#include <QPrinterInfo>
#include <limits>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

const QString JobPrefix = QStringLiteral("Tagmill ");

// The device the labels go to: a print queue, or a PDF file laid out like that queue's paper.
struct Output {
    std::unique_ptr<QPrinter> printer;
    std::unique_ptr<PdfFile> pdf;
    QtPrintSurface::Jobs jobs = QtPrintSurface::Jobs::PerLabel;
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
        out.jobs = options.oneJob ? QtPrintSurface::Jobs::OneJob : QtPrintSurface::Jobs::PerLabel;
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
    out.jobs = QtPrintSurface::Jobs::OneJob;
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

// The print adjustments are checked before anything is read or drawn, as a settings error.

Status CheckAdjustments(const PrintWindowSettings& settings, PrintSurface& surface) {
    Module1::LabelContent content; // no code: only the adjustments are checked
    content.inputs.size1 = settings.size1;
    content.inputs.size2 = settings.size2;
    content.inputs.size3 = settings.size3;
    Module1::LabelProgress progress;
    Module1::LabelJob job{surface, content, progress};
    return Module1::CheckLabelInputs(job);
}

// The command's view of the run: turns a received signal into the run's cancel, names each print job
// and draws the progress line.
class BatchObserver : public PrintRunObserver {
public:
    BatchObserver(const PrintRun& run, QPrinter& printer, QtPrintSurface::Jobs jobs, Console& console,
                  std::optional<qint64> total)
        : m_run(run), m_printer(printer), m_jobs(jobs), m_console(console), m_total(total) {
        m_clock.start();
    }

    bool cancelRequested() const override { return InterruptWatch::received() != 0; }

    Result<Module1::LabelOutcome> drawLabel(PrintSurface& surface, Module1::LabelContent& content,
                                            Module1::LabelProgress& progress) override {
        // A spooled job is named after its code; one job for the run is named after its first label.
        if (m_jobs == QtPrintSurface::Jobs::PerLabel || m_run.printed() == 0)
            m_printer.setDocName(JobPrefix + content.inputs.code.trimmed());
        return Module1::RenderLabel(surface, content, progress);
    }

    void remainingChanged(int remaining) override {
        if (m_console.progressShown())
            m_console.progress(ProgressText(m_run.printed(), m_total, m_clock.elapsed() / 1000.0),
                               remaining == 0);
    }

private:
    const PrintRun& m_run;
    QPrinter& m_printer;
    QtPrintSurface::Jobs m_jobs;
    Console& m_console;
    std::optional<qint64> m_total;
    QElapsedTimer m_clock;
};

QString Kept(const Output& output, int printed) {
    if (output.pdf)
        return printed > 0 ? QStringLiteral("それまでの%1枚は %2 に書き出しました。")
                                 .arg(printed)
                                 .arg(output.pdf->target())
                           : QStringLiteral("PDFファイルは作成していません。");
    return QStringLiteral("それまでの%1枚は印刷済みです。").arg(printed);
}

} // namespace

int RunPrintCommand(const CliOptions& options, const CliContext& context, Console& console) {
    const auto refuse = [&console](const QString& text) {
        console.message(text);
        return ExitStatus::Usage;
    };
    KeepLargeBuffers();
    InterruptWatch interrupts;
    if (Status installed = interrupts.install(); !installed)
        return refuse(installed.error());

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
    QtPrintSurface surface(*target.printer, target.jobs);
    // Nothing changes the printer during the run, so one job's pages can be painted alongside.
    if (target.jobs == QtPrintSurface::Jobs::OneJob)
        surface.paintOnWorker();
    if (Status checked = CheckAdjustments(settings.value(), surface); !checked)
        return refuse(checked.error());

    Result<std::unique_ptr<RecordSource>> opened = RecordSource::open(settings->database, context.programDir);
    if (!opened)
        return refuse(CannotConnectTitle + opened.error());
    RecordSource& records = *opened.value();

    // Records the run may walk: the rows asked for, capped by the limit. Every row walked is printed,
    // so this is also the number of labels.
    const qint64 span = options.to ? *options.to - options.from + 1 : std::numeric_limits<int>::max();
    const qint64 walk = std::min<qint64>(options.limit > 0 ? std::min(options.limit, span) : span,
                                         std::numeric_limits<int>::max());
    std::optional<qint64> total;
    if (console.progressShown()) {
        if (const Result<qint64> count = records.count(); count && count.value() >= 0)
            total = std::min(std::max<qint64>(0, count.value() - (options.from - 1)), walk);
    }
    // Rows before --from are passed over, so they use up nothing of the limit.
    if (Status moved = records.seek(int(options.from - 1)); !moved) {
        console.message(
            QStringLiteral("%1行目まで読み進められませんでした: %2").arg(options.from).arg(moved.error()));
        return ExitStatus::Stopped;
    }

    PrintRunSetup setup;
    setup.offsetX = settings->size1;
    setup.offsetY = settings->size2;
    setup.fontAdjust = settings->size3;
    setup.remaining = int(walk);
    PrintRun run(records, surface, setup);
    run.setTitles(titles.title1, titles.title2);
    BatchObserver observer(run, *target.printer, target.jobs, console, total);
    const PrintRunEnd end = run.run(observer);
    console.endProgress();

    const int printed = end.printed;
    Status sent = target.jobs == QtPrintSurface::Jobs::OneJob ? surface.finish() : Status{};
    if (target.pdf) {
        if (sent && printed > 0)
            sent = target.pdf->commit();
        else
            target.pdf->discard();
    }
    const qint64 nextRow = options.from + printed;

    if (end.kind == PrintRunEnd::Failed) {
        const qint64 row = options.from + end.failedRow - 1;
        console.message(
            QStringLiteral("%1行目で印刷を中止しました: %2 直してから --from %1 で続きを印刷できます。")
                .arg(row)
                .arg(end.message));
        console.message(sent ? Kept(target, printed) : sent.error());
        return ExitStatus::Stopped;
    }
    if (!sent) {
        console.message(sent.error());
        return ExitStatus::Stopped;
    }
    if (end.cancelled) {
        // Both at once: the kept text may hold a file name with a percent sign.
        console.message(QStringLiteral("中断しました。%1 --from %2 で続きを印刷できます。")
                            .arg(Kept(target, printed), QString::number(nextRow)));
        return ExitStatus::Signalled + InterruptWatch::received();
    }
    // The engine checks for the end of the records first, so a stop means rows were left.
    const bool limitReached =
        end.kind == PrintRunEnd::Stopped && options.limit > 0 && (!options.to || options.limit < span);
    if (limitReached)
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
    return ExitStatus::Done;
}
