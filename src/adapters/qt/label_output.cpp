#include "adapters/qt/label_output.h"

#include "adapters/cups/queue_facts.h"
#include "adapters/qt/pdf_file_output.h"
#include "adapters/qt/pdf_job_output.h"
#include "adapters/qt/queue_jobs.h"
#include "adapters/qt/raster_job_output.h"

#include <QIODevice>
#include <QPrinter>
#include <utility>

namespace {
// Whether jobs go to a CUPS queue through libcups rather than to a file the QPrinter writes.
bool ToQueue(const QPrinter& printer) {
    return printer.outputFormat() == QPrinter::NativeFormat && printer.outputFileName().isEmpty() &&
           !printer.printerName().isEmpty();
}
} // namespace

QRectF PrinterSheet(const QPrinter& printer) {
    const QRectF printable = printer.pageRect(QPrinter::Millimeter);
    const QRectF paper = printer.paperRect(QPrinter::Millimeter);
    return {paper.x() - printable.x(), paper.y() - printable.y(), paper.width(), paper.height()};
}

Result<std::unique_ptr<LabelOutput>> OpenLabelOutput(QPrinter& printer, QueueJobs& queue,
                                                     SerialWorker* worker) {
    using Opened = Result<std::unique_ptr<LabelOutput>>;
    if (!ToQueue(printer))
        return Opened(std::make_unique<PdfFileOutput>(printer, worker));
    Result<std::unique_ptr<QIODevice>> buffer = queue.openBuffer();
    if (!buffer)
        return Opened::failure(buffer.error());
    switch (queue.document()) {
    case QueueDocument::Pdf:
        break;
    case QueueDocument::CupsRaster:
        return Opened(std::make_unique<RasterJobOutput>(printer, queue, std::move(buffer.value()),
                                                        RasterDocument::Kind::Cups));
    case QueueDocument::PwgRaster:
        return Opened(std::make_unique<RasterJobOutput>(printer, queue, std::move(buffer.value()),
                                                        RasterDocument::Kind::Pwg));
    }
    return Opened(std::make_unique<PdfJobOutput>(printer, queue, std::move(buffer.value()), worker));
}
