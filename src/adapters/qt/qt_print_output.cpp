/*
 * Routes recorded label documents to a job output opened on the first label after each finish, and
 * passes the queue questions (timeout, sent checks, held labels, last job) to one QueueJobs kept
 * for the surface's life. That QueueJobs gets a cancel check and a printer-wait callback that
 * reads m_printerWait when it fires, so a handler set later still gets the notices. endDocument
 * adds each label to the current job: a per-label run finishes it at once, and a one-job run
 * leaves it to finish().
 */
#include "adapters/qt/qt_print_output.h"

#include "adapters/qt/queue_jobs.h"
#include "common/serial_worker.h"

#include <QPrinter>
#include <utility>

QtPrintOutput::QtPrintOutput(QPrinter& printer, Jobs jobs)
    : m_printer(printer), m_jobs(jobs),
      m_queue(std::make_unique<QueueJobs>(
          printer, jobs, [this] { return cancelRequested(); },
          [this](bool waiting, const QString& condition, const std::vector<int>& held) {
              if (m_printerWait)
                  m_printerWait(waiting, condition, held);
          })) {}

// A job never finished goes with its output, which drops it.
QtPrintOutput::~QtPrintOutput() = default;

void QtPrintOutput::setSubmitTimeout(std::chrono::milliseconds timeout) {
    m_queue->setSubmitTimeout(timeout);
}

double QtPrintOutput::printableWidth() const {
    return LabelArea(m_printer).width();
}
double QtPrintOutput::printableHeight() const {
    return LabelArea(m_printer).height();
}
double QtPrintOutput::resolution() const {
    return m_printer.resolution();
}

QRectF QtPrintOutput::paperRect() const {
    return PrinterSheet(m_printer);
}

QPaintDevice* QtPrintOutput::measuringDevice() {
    return &m_printer;
}

void QtPrintOutput::paintOnWorker() {
    // Only jobs opened after this call paint on the worker, as OpenLabelOutput is handed the
    // worker pointer when a job opens; later calls keep the same worker.
    if (!m_worker)
        m_worker = std::make_unique<SerialWorker>(8);
}

Status QtPrintOutput::endDocument() {
    if (!documentOpen())
        return {};
    LabelDrawing label = takeDocument();
    if (m_job) {
        if (Status added = m_job->add(std::move(label)); !added)
            return added;
    } else {
        Result<std::unique_ptr<LabelOutput>> opened = OpenLabelOutput(m_printer, *m_queue, m_worker.get());
        if (!opened)
            return Status::failure(opened.error());
        // A job whose first label failed never started: the next label starts another.
        if (Status added = opened.value()->add(std::move(label)); !added)
            return added;
        m_job = std::move(opened.value());
    }
    // Every label of a per-label run is a job of its own.
    return m_jobs == Jobs::PerLabel ? finish() : Status();
}

Status QtPrintOutput::finish() {
    if (!m_job)
        return {};
    // Moved out first so that the surface holds no job even when finishing fails, and the next
    // label opens a new one.
    const std::unique_ptr<LabelOutput> job = std::move(m_job);
    return job->finish();
}

PrintSurface::SendDoubts QtPrintOutput::checkSent() {
    return m_queue->checkSent();
}

std::optional<qint64> QtPrintOutput::watchJobs() {
    // A file written here has no scheduler to watch.
    if (m_printer.outputFormat() != QPrinter::NativeFormat)
        return std::nullopt;
    return m_queue->watchJobs();
}

std::optional<PrintSurface::SentJob> QtPrintOutput::lastJob() const {
    return m_queue->lastJob();
}

std::vector<int> QtPrintOutput::heldLabels() const {
    return m_queue->heldLabels();
}
