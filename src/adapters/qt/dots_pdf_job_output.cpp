#include "adapters/qt/dots_pdf_job_output.h"

#include "adapters/qt/queue_jobs.h"
#include "common/units.h"
#include "printing/printer_texts.h"

#include <QDebug>
#include <QIODevice>
#include <QPdfWriter>
#include <QPrinter>
#include <cmath>
#include <utility>

DotsPdfJobOutput::DotsPdfJobOutput(QPrinter& printer, QueueJobs& queue, std::unique_ptr<QIODevice> buffer)
    : m_printer(printer), m_queue(queue), m_buffer(std::move(buffer)),
      m_writer(std::make_unique<QPdfWriter>(m_buffer.get())) {
    // One unit of the writer is one dot of the printer, and the page is the whole sheet: the image's dots
    // fall on the rasteriser's grid.
    m_writer->setResolution(m_printer.resolution());
    m_writer->setTitle(m_printer.docName());
    m_writer->setCreator(m_printer.creator());
    QPageLayout sheet = m_printer.pageLayout();
    sheet.setMode(QPageLayout::FullPageMode);
    sheet.setMargins(QMarginsF());
    m_writer->setPageLayout(sheet);
}

DotsPdfJobOutput::~DotsPdfJobOutput() {
    if (m_painter.isActive())
        m_painter.end();
    if (m_started)
        qWarning().noquote() << UnsentJobText();
}

bool DotsPdfJobOutput::addPages(const LabelDrawing& label) {
    for (int page = 0; page < label.pageCount(); ++page) {
        QImage image = SheetDots(m_printer, label, page).convertToFormat(QImage::Format_Mono);
        if (image.isNull())
            return false;
        // Qt writes a picture of one bit a dot only when its colours are black then white; white then
        // black goes into the PDF as a JPEG, whose grey edges the driver's rasteriser may turn either way.
        image.invertPixels();
        image.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
        if (!m_painter.isActive()) {
            if (!m_painter.begin(m_writer.get()))
                return false;
        } else if (!m_writer->newPage()) {
            return false;
        }
        m_painter.drawImage(QPoint(0, 0), image);
    }
    return true;
}

Status DotsPdfJobOutput::add(LabelDrawing label) {
    if (m_failed || !addPages(label)) {
        m_failed = true;
        return QueueJobs::failure(m_buffer.get());
    }
    m_started = true;
    return {};
}

Status DotsPdfJobOutput::finish() {
    m_started = false;
    const bool ended = !m_painter.isActive() || m_painter.end();
    m_writer.reset();
    // A job with a page that could not be made is not sent.
    if (m_failed || !ended) {
        Status failed = QueueJobs::failure(m_buffer.get());
        m_buffer.reset();
        return failed;
    }
    return m_queue.submit(std::move(m_buffer), QByteArrayLiteral("application/pdf"));
}
