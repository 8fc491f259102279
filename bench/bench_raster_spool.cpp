// What a label costs the print scheduler through a label printer's own driver: the same labels sent as
// PDF jobs (the scheduler's filters rasterise them, then the driver runs) and as raster jobs (the driver
// runs alone), side by side on one queue of the CUPS sample ZPL driver whose "printer" is a listener here.
// Usage: bench_raster_spool [LABELS_PER_ROUND] [DPI]   (creates and removes a queue of its own)
#include "adapters/cups/cups_job.h"
#include "adapters/cups/raster_document.h"
#include "adapters/qt/qt_print_output.h"
#include "adapters/qt/qt_printer_system.h"
#include "bench_record.h"
#include "common/units.h"
#include "printing/label_renderer.h"
#include "printing/screen_surface.h"
#include "support/zpl_listener.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QProcess>
#include <QUuid>
#include <cstdio>

namespace {

bool Admin(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral("lpadmin"), args);
    return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

QByteArray PdfOf(const LabelDrawing& label, QPrinter& printer) {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setResolution(printer.resolution());
    writer.setPageLayout(printer.pageLayout());
    QPainter painter(&writer);
    label.paint(painter, printer.resolution() / MillimetresPerInch, writer);
    painter.end();
    return buffer.data();
}

QByteArray RasterOf(const LabelDrawing& label, const PaperGeometry& paper, int dpi) {
    const double dpmm = dpi / MillimetresPerInch;
    RasterDocument raster(RasterDocument::Kind::Cups);
    const QSize dots(qRound(paper.paper.width() * dpmm), qRound(paper.paper.height() * dpmm));
    const QSizeF points(paper.paper.width() * 72 / MillimetresPerInch,
                        paper.paper.height() * 72 / MillimetresPerInch);
    raster.addPage(label.paintDots(0, dots, QPoint(), dpmm), dpi, points, "w171h85");
    return raster.finish();
}

// Sends the documents one job each and waits until the listener has every job; seconds per label.
double Spool(const QString& queue, const QList<QByteArray>& documents, const QByteArray& format,
             ZplListener& printer) {
    const int before = int(printer.jobs().size());
    QElapsedTimer clock;
    clock.start();
    for (const QByteArray& document : documents) {
        const CupsJobRequest request{
            queue, QStringLiteral("bench"), {{"media", "w171h85"}}, document, format};
        const CupsJobResult r = SubmitCupsJob(request, std::chrono::seconds(60), {});
        if (!r.accepted()) {
            std::fprintf(stderr, "job refused: %s\n", qPrintable(r.reason));
            return -1;
        }
    }
    if (!printer.waitForJobs(before + int(documents.size()), 600000))
        return -1;
    return clock.elapsed() / 1000.0 / double(documents.size());
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    // The queue is made and removed on the tests' own scheduler only, never on the system's.
    if (qEnvironmentVariable("TAGMILL_CUPS_STATE").isEmpty()) {
        std::fprintf(stderr, "start scripts/services/cups and source its variables\n");
        return 2;
    }
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    const int dpi = argc > 2 ? std::atoi(argv[2]) : 203;
    ZplListener printer;
    if (!printer.listening())
        return 1;
    const QString queue = "Tagmill_B" + QUuid::createUuid().toString(QUuid::Id128).left(10);
    if (!Admin({"-p", queue, "-E", "-v", QStringLiteral("socket://127.0.0.1:%1").arg(printer.port()), "-m",
                "drv:///sample.drv/zebra.ppd", "-o", QStringLiteral("Resolution=%1dpi").arg(dpi), "-o",
                "PageSize-default=w171h85"})) {
        std::fprintf(stderr, "could not create the queue\n");
        return 1;
    }
    QPrinter qprinter(QPrinter::HighResolution);
    int status = 1;
    if (const Status selected = ApplyPrinterSelection(qprinter, {queue}); selected) {
        QtPrintOutput surface(qprinter);
        const PaperGeometry paper = PaperGeometry::of(surface);
        ScreenSurface screen(paper);
        Module1::LabelProgress quiet;
        QList<QByteArray> pdfs;
        QList<QByteArray> rasters;
        for (int i = 0; i < count; ++i) {
            if (!Module1::RenderLabel(screen, BenchRecord(i, {0, 0.5, 0}), quiet).ok())
                break;
            pdfs.append(PdfOf(screen.label(), qprinter));
            rasters.append(RasterOf(screen.label(), paper, dpi));
        }
        // Two rounds each, interleaved, so that neither format gets a warmer scheduler.
        double pdf = 0;
        double raster = 0;
        for (int round = 0; round < 2 && pdfs.size() == count; ++round) {
            pdf += Spool(queue, pdfs, "application/pdf", printer) / 2;
            raster += Spool(queue, rasters, "application/vnd.cups-raster", printer) / 2;
        }
        if (pdf > 0 && raster > 0) {
            std::printf("%d dpi, %d labels per round, 2 rounds\n", dpi, count);
            std::printf("PDF job:    %.3f s per label (%.1f kB)\n", pdf, pdfs.first().size() / 1024.0);
            std::printf("raster job: %.3f s per label (%.1f kB)\n", raster, rasters.first().size() / 1024.0);
            std::printf("ratio:      %.1fx\n", pdf / raster);
            status = 0;
        }
    } else {
        std::fprintf(stderr, "%s\n", qPrintable(selected.error()));
    }
    Admin({"-x", queue});
    return status;
}
