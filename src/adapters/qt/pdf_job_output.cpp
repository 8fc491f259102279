#include "adapters/qt/pdf_job_output.h"

#include "adapters/qt/queue_jobs.h"
#include "common/units.h"
#include "printing/printer_texts.h"

#include <QDebug>
#include <QIODevice>
#include <QPdfWriter>
#include <QPrinter>
#include <utility>

PdfJobOutput::PdfJobOutput(QPrinter& printer, QueueJobs& queue, std::unique_ptr<QIODevice> buffer,
                           SerialWorker* worker)
    : m_printer(printer), m_queue(queue), m_buffer(std::move(buffer)),
      m_writer(std::make_unique<QPdfWriter>(m_buffer.get())), m_pages(worker) {
    m_writer->setResolution(m_printer.resolution());
    m_writer->setTitle(m_printer.docName());
    m_writer->setCreator(m_printer.creator());
    m_writer->setPageLayout(m_printer.pageLayout());
}

PdfJobOutput::~PdfJobOutput() {
    if (!m_started)
        return;
    // The painter ends on the thread that painted, also for pages that are dropped.
    (void)m_pages.end();
    qWarning().noquote() << UnsentJobText();
}

Status PdfJobOutput::add(LabelDrawing label) {
    // Read here: the worker does not touch the printer's settings.
    const double dotsPerMm = m_printer.resolution() / MillimetresPerInch;
    // A job with a failed page is not sent, and takes no more pages.
    if (!m_pages.add(std::move(label), *m_writer, dotsPerMm, LabelOriginDots(m_printer)))
        return QueueJobs::failure(m_buffer.get());
    m_started = true;
    return {};
}

Status PdfJobOutput::finish() {
    m_started = false;
    const bool ended = m_pages.end();
    m_writer.reset();
    if (!ended) {
        Status failed = QueueJobs::failure(m_buffer.get());
        m_buffer.reset();
        return failed;
    }
    return m_queue.submit(std::move(m_buffer), QByteArrayLiteral("application/pdf"));
}
