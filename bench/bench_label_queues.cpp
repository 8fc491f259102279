// What a label costs on the label printer queues whose drivers are not fed raster directly, end to end
// (Tagmill's document, the scheduler's filters, the driver or the printer application, until the printer
// has the label): the label's own document for the queue (its dots in a PDF on the queue's grid for a
// Ghostscript-fed QL-800; Apple raster for a driverless queue on the label printer application) against
// the plain PDF job these queues used to get, side by side, rounds interleaved.
// Needs the tests' scheduler and label printer application (scripts/services/cups, scripts/services/lprint)
// named in the environment. Usage: bench_label_queues [LABELS_PER_ROUND] [ROUNDS]
#include "adapters/cups/raster_document.h"
#include "adapters/qt/dots_pdf_job_output.h"
#include "adapters/qt/pdf_job_output.h"
#include "adapters/qt/qt_print_output.h"
#include "adapters/qt/qt_printer_system.h"
#include "adapters/qt/queue_jobs.h"
#include "adapters/qt/raster_job_output.h"
#include "bench_record.h"
#include "printing/label_renderer.h"
#include "printing/screen_surface.h"
#include "support/label_queues.h"
#include "support/zpl_listener.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QIODevice>
#include <QPrinter>
#include <cstdio>
#include <functional>
#include <memory>

namespace {

using MakeOutput =
    std::function<std::unique_ptr<LabelOutput>(QPrinter&, QueueJobs&, std::unique_ptr<QIODevice>)>;

struct Cost {
    double sent = -1;     // seconds per label until the scheduler accepted it (Tagmill's own part)
    double received = -1; // seconds per label until the printer had it
};

// Sends every label as a job of its own through `make`'s output and waits until the printer has them all.
Cost Spool(QPrinter& printer, const QList<LabelDrawing>& labels, const MakeOutput& make,
           ZplListener& listener) {
    const int before = int(listener.jobs().size());
    QueueJobs queue(printer, PrintJobs::PerLabel, [] { return false; }, {});
    QElapsedTimer clock;
    clock.start();
    for (const LabelDrawing& label : labels) {
        Result<std::unique_ptr<QIODevice>> buffer = queue.openBuffer();
        if (!buffer)
            return {};
        const std::unique_ptr<LabelOutput> output = make(printer, queue, std::move(buffer.value()));
        if (Status added = output->add(label); !added) {
            std::fprintf(stderr, "%s\n", qPrintable(added.error()));
            return {};
        }
        if (Status sent = output->finish(); !sent) {
            std::fprintf(stderr, "%s\n", qPrintable(sent.error()));
            return {};
        }
    }
    const double sent = clock.elapsed() / 1000.0 / double(labels.size());
    // The QL's printer also counts status requests of the printer application as connections; the jobs
    // with a label are what is waited for.
    if (!listener.waitForJobs(before + int(labels.size()), 600000))
        return {};
    return {sent, clock.elapsed() / 1000.0 / double(labels.size())};
}

bool Compare(const char* name, const QString& queue, const MakeOutput& own, int count, int rounds,
             ZplListener& listener) {
    QPrinter printer(QPrinter::HighResolution);
    if (const Status selected = ApplyPrinterSelection(printer, {queue}); !selected) {
        std::fprintf(stderr, "%s\n", qPrintable(selected.error()));
        return false;
    }
    QtPrintOutput surface(printer);
    ScreenSurface screen(PaperGeometry::of(surface));
    Module1::LabelProgress quiet;
    QList<LabelDrawing> labels;
    for (int i = 0; i < count; ++i) {
        if (!Module1::RenderLabel(screen, BenchRecord(i, {2, 1, 0}), quiet).ok())
            return false;
        labels.append(screen.label());
    }
    const MakeOutput pdf = [](QPrinter& p, QueueJobs& q, std::unique_ptr<QIODevice> b) {
        return std::make_unique<PdfJobOutput>(p, q, std::move(b), nullptr);
    };
    Cost plain{0, 0};
    Cost dots{0, 0};
    for (int round = 0; round < rounds; ++round) {
        const Cost a = Spool(printer, labels, pdf, listener);
        const Cost b = Spool(printer, labels, own, listener);
        if (a.received < 0 || b.received < 0)
            return false;
        plain = {plain.sent + a.sent / rounds, plain.received + a.received / rounds};
        dots = {dots.sent + b.sent / rounds, dots.received + b.received / rounds};
    }
    std::printf("%s, %d dpi, %d labels per round, %d rounds; seconds per label\n", name, printer.resolution(),
                count, rounds);
    std::printf("                  accepted   at the printer\n");
    std::printf("  PDF job:        %.4f     %.3f\n", plain.sent, plain.received);
    std::printf("  its own output: %.4f     %.3f   (%.2fx, %.2fx the PDF job's)\n", dots.sent, dots.received,
                dots.sent / plain.sent, dots.received / plain.received);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    // Queues are made and removed on the tests' own scheduler only, never on the system's.
    if (qEnvironmentVariable("TAGMILL_CUPS_STATE").isEmpty() ||
        qEnvironmentVariable("TAGMILL_LPRINT_URI").isEmpty()) {
        std::fprintf(stderr,
                     "start scripts/services/cups and scripts/services/lprint and source their variables\n");
        return 2;
    }
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    bool ok = true;
    {
        ZplListener listener;
        const BrotherQlQueue ql(listener.port());
        if (!listener.listening() || !ql.created) {
            std::fprintf(stderr, "no QL queue: %s\n", qPrintable(ql.problem));
            return 1;
        }
        ok = Compare(
                 "QL-800 (P-touch driver, Ghostscript)", ql.name,
                 [](QPrinter& p, QueueJobs& q, std::unique_ptr<QIODevice> b) {
                     return std::make_unique<DotsPdfJobOutput>(p, q, std::move(b));
                 },
                 count, rounds, listener) &&
             ok;
    }
    {
        ZplListener listener;
        const DriverlessZplQueue driverless(listener.port());
        if (!listener.listening() || !driverless.created) {
            std::fprintf(stderr, "no driverless queue: %s\n", qPrintable(driverless.problem));
            return 1;
        }
        ok =
            Compare(
                "driverless ZPL printer (label printer application)", driverless.name,
                [](QPrinter& p, QueueJobs& q, std::unique_ptr<QIODevice> b) {
                    return std::make_unique<RasterJobOutput>(p, q, std::move(b), RasterDocument::Kind::Apple);
                },
                count, rounds, listener) &&
            ok;
    }
    return ok ? 0 : 1;
}
