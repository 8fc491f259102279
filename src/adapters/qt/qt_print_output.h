#pragma once

#include "adapters/qt/label_output.h"
#include "printing/label_drawing.h"

#include <chrono>
#include <memory>

class QPrinter;
class QueueJobs;
class SerialWorker;

// Prints what the QPrinter is set to: a PDF file or a CUPS queue. Each document is recorded first and
// handed at its end to the output of its job, so that an aborted document never reaches the printer. A job
// gets its output when it starts (OpenLabelOutput): the file the QPrinter writes, or for a queue a PDF or
// the print head's raster, as its driver takes, submitted through libcups with the print dialog's choices
// as job options; endDocument succeeds only once the scheduler has accepted the whole job. The exchange
// blocks the calling thread (a window's run has a thread of its own) and ends after a bounded wait or on
// the cancel check. Texts are measured on the QPrinter, and the recorded drawing is the one the label preview
// paints.
class QtPrintOutput : public DrawingSurface {
public:
    // PerLabel: every document is its own print job. OneJob: documents become pages of a single job,
    // sent by finish(); a job to a queue that was never finished is dropped when the surface goes, and a
    // file is ended then.
    using Jobs = PrintJobs;
    explicit QtPrintOutput(QPrinter& printer, Jobs jobs = Jobs::PerLabel);
    ~QtPrintOutput() override;

    // How long a job may wait for the print scheduler before it fails (30 s unless set).
    void setSubmitTimeout(std::chrono::milliseconds timeout);

    double printableWidth() const override;
    double printableHeight() const override;
    double resolution() const override;
    QRectF paperRect() const override;
    Status endDocument() override;
    // Ends the single job of Jobs::OneJob.
    Status finish();
    // For a run that changes nothing on the printer once it has started (the command line): the pages
    // of Jobs::OneJob are painted on a worker thread while the next label is laid out. Whether the job
    // started is known at the first label; a later failure to paint shows at a following endDocument()
    // or at finish().
    void paintOnWorker();
    SendDoubts checkSent() override;
    std::optional<SentJob> lastJob() const override;
    std::vector<int> heldLabels() const override;
    std::optional<qint64> watchJobs() override;

protected:
    QPaintDevice* measuringDevice() override;

private:
    QPrinter& m_printer;
    Jobs m_jobs;
    // Outlives the jobs, whose painters end on it.
    std::unique_ptr<SerialWorker> m_worker;
    std::unique_ptr<QueueJobs> m_queue;
    // The job started; none between jobs.
    std::unique_ptr<LabelOutput> m_job;
};
