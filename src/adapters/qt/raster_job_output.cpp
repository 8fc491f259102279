/*
 * Turns each label into raster pages written straight into the job's buffer, then hands that
 * buffer to QueueJobs for submission. The RasterDocument writes through a raw pointer into
 * m_buffer, so finish() finishes and destroys it before the buffer is moved to submit() or
 * dropped. Once a page fails, every later add() fails without drawing, and finish() discards the
 * job. m_started marks labels added since the last finish(), so the destructor can warn of an
 * unsent job.
 */
#include "adapters/qt/raster_job_output.h"

#include "adapters/qt/queue_jobs.h"
#include "common/units.h"
#include "printing/printer_texts.h"

#include <QDebug>
#include <QIODevice>
#include <QPrinter>
#include <cmath>
#include <utility>

RasterJobOutput::RasterJobOutput(QPrinter& printer, QueueJobs& queue, std::unique_ptr<QIODevice> buffer,
                                 RasterDocument::Kind kind)
    : m_printer(printer), m_queue(queue), m_buffer(std::move(buffer)),
      m_raster(std::make_unique<RasterDocument>(kind, m_buffer.get())) {}

RasterJobOutput::~RasterJobOutput() {
    if (m_started)
        qWarning().noquote() << UnsentJobText();
}

bool RasterJobOutput::addPages(const LabelDrawing& label) {
    const QRectF paper = PrinterSheet(m_printer);
    // Millimetres divided by millimetres per inch gives inches, and inches times 72 gives points.
    const QSizeF points(paper.width() * 72.0 / MillimetresPerInch,
                        paper.height() * 72.0 / MillimetresPerInch);
    const QByteArray media = m_printer.pageLayout().pageSize().key().toUtf8();
    for (int page = 0; page < label.pageCount(); ++page) {
        const QImage image = SheetDots(m_printer, label, page);
        if (!m_raster->addPage(image, m_printer.resolution(), points, media))
            return false;
    }
    return true;
}

Status RasterJobOutput::add(LabelDrawing label) {
    if (m_failed || !addPages(label)) {
        m_failed = true;
        return QueueJobs::failure(m_buffer.get());
    }
    m_started = true;
    return {};
}

Status RasterJobOutput::finish() {
    m_started = false;
    // A job with a page that could not be made is not sent.
    if (m_failed) {
        Status failed = QueueJobs::failure(m_buffer.get());
        m_raster.reset();
        m_buffer.reset();
        return failed;
    }
    const QByteArray format = m_raster->mimeType();
    // Ends the stream: libcups writes what it still holds.
    m_raster->finish();
    m_raster.reset();
    return m_queue.submit(std::move(m_buffer), format);
}
