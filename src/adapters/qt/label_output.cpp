/*
 * Chooses how labels reach the printer and places them on its sheet. OpenLabelOutput gives a
 * printer that writes a file a PdfFileOutput. For a CUPS queue it opens a buffer, asks which
 * document the driver takes, and builds the raster, dots-PDF or PDF job output to match.
 * LabelArea, PrinterSheet, SheetDots and LabelOriginDots convert the page layout between
 * millimetres and dots, so every output puts the label at the same spot.
 */
#include "adapters/qt/label_output.h"

#include "adapters/cups/queue_facts.h"
#include "adapters/qt/dots_pdf_job_output.h"
#include "adapters/qt/pdf_file_output.h"
#include "adapters/qt/pdf_job_output.h"
#include "adapters/qt/queue_jobs.h"
#include "adapters/qt/raster_job_output.h"

#include "common/units.h"

#include <QIODevice>
#include <QPageLayout>
#include <QPrinter>
#include <cmath>
#include <utility>

namespace {
// Whether jobs go to a CUPS queue through libcups rather than to a file the QPrinter writes.
bool ToQueue(const QPrinter& printer) {
    // A native-format printer with a name and no output file is a queue. Anything else goes to the
    // file output.
    return printer.outputFormat() == QPrinter::NativeFormat && printer.outputFileName().isEmpty() &&
           !printer.printerName().isEmpty();
}
} // namespace

QRectF LabelArea(const QPrinter& printer) {
    const QPageLayout layout = printer.pageLayout();
    // On a full-page layout the page rect is the whole sheet, so the margins are taken off the
    // full rect instead.
    if (layout.mode() == QPageLayout::FullPageMode)
        return layout.fullRect(QPageLayout::Millimeter)
            .marginsRemoved(layout.margins(QPageLayout::Millimeter));
    return printer.pageRect(QPrinter::Millimeter);
}

QRectF PrinterSheet(const QPrinter& printer) {
    const QRectF area = LabelArea(printer);
    const QRectF paper = printer.paperRect(QPrinter::Millimeter);
    // For example, a label area at (2, 1) mm on a 62 × 29 mm paper gives a sheet at (-2, -1), 62 ×
    // 29 mm.
    return {paper.x() - area.x(), paper.y() - area.y(), paper.width(), paper.height()};
}

QImage SheetDots(const QPrinter& printer, const LabelDrawing& label, int page) {
    // For example, 300 dpi is about 11.81 dots a millimetre. A 62 mm sheet is then 732 dots wide,
    // and a sheet at -2 mm starts the label 24 dots in.
    const double dpmm = printer.resolution() / MillimetresPerInch;
    const QRectF paper = PrinterSheet(printer);
    const QSize dots(int(std::lround(paper.width() * dpmm)), int(std::lround(paper.height() * dpmm)));
    const QPoint origin(int(std::lround(-paper.x() * dpmm)), int(std::lround(-paper.y() * dpmm)));
    return label.paintDots(page, dots, origin, dpmm);
}

QPointF LabelOriginDots(const QPrinter& printer) {
    // This is zero unless the layout is full-page, since LabelArea is otherwise the page rect
    // itself.
    const QPointF offset = LabelArea(printer).topLeft() - printer.pageRect(QPrinter::Millimeter).topLeft();
    return offset * (printer.resolution() / MillimetresPerInch);
}

Result<std::unique_ptr<LabelOutput>> OpenLabelOutput(QPrinter& printer, QueueJobs& queue,
                                                     SerialWorker* worker) {
    using Opened = Result<std::unique_ptr<LabelOutput>>;
    if (!ToQueue(printer))
        return Opened(std::make_unique<PdfFileOutput>(printer, worker));
    // The buffer is opened before the document kind is asked for. Either failure is returned as it
    // is, and no output is made.
    Result<std::unique_ptr<QIODevice>> buffer = queue.openBuffer();
    if (!buffer)
        return Opened::failure(buffer.error());
    const Result<QueueDocument> document = queue.document();
    if (!document)
        return Opened::failure(document.error());
    switch (document.value()) {
    case QueueDocument::Pdf:
        // Pdf leaves the switch for the PdfJobOutput below, which is the only queue output that
        // paints on the worker.
        break;
    case QueueDocument::CupsRaster:
        return Opened(std::make_unique<RasterJobOutput>(printer, queue, std::move(buffer.value()),
                                                        RasterDocument::Kind::Cups));
    case QueueDocument::PwgRaster:
        return Opened(std::make_unique<RasterJobOutput>(printer, queue, std::move(buffer.value()),
                                                        RasterDocument::Kind::Pwg));
    case QueueDocument::AppleRaster:
        return Opened(std::make_unique<RasterJobOutput>(printer, queue, std::move(buffer.value()),
                                                        RasterDocument::Kind::Apple));
    case QueueDocument::DotsPdf:
        return Opened(std::make_unique<DotsPdfJobOutput>(printer, queue, std::move(buffer.value())));
    }
    return Opened(std::make_unique<PdfJobOutput>(printer, queue, std::move(buffer.value()), worker));
}
