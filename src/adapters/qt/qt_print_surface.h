#pragma once

#include "printing/label_drawing.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>

class CupsJobFlow;
class RasterDocument;
class SerialWorker;
enum class CupsWait;
enum class QueueDocument;
class QIODevice;
class QPagedPaintDevice;
class QPainter;
class QPdfWriter;
class QPrinter;

// Prints what the QPrinter is set to: a CUPS queue or a PDF file. Each document is recorded first and
// drawn at its end, so that an aborted document never reaches the printer. For a queue the document is
// drawn into a PDF with the printer's page layout and resolution, or for a queue whose driver takes raster
// painted as the print head's dots into raster pages, and submitted through libcups, with the
// print dialog's choices (paper, copies, sides) as job options; endDocument succeeds only once the
// scheduler has accepted the whole job. The exchange runs on a worker thread while the event loop keeps
// running, and ends after a bounded wait or on the cancel check. A file is written by the QPrinter itself.
// Texts are measured on the QPrinter, and the recorded drawing is the one the label preview paints.
class QtPrintSurface : public DrawingSurface {
public:
    // PerLabel: every document is its own print job. OneJob: documents become pages of a single job,
    // sent by finish(); a job to a queue that was never finished is dropped when the surface goes, and a
    // file is ended then.
    enum class Jobs { PerLabel, OneJob };
    explicit QtPrintSurface(QPrinter& printer, Jobs jobs = Jobs::PerLabel);
    ~QtPrintSurface() override;

    // How long a job may wait for the print scheduler before it fails.
    static constexpr std::chrono::milliseconds DefaultSubmitTimeout{30000};
    void setSubmitTimeout(std::chrono::milliseconds timeout) { m_submitTimeout = timeout; }
    // How long checkSent() waits for a failed scheduler to answer again.
    static constexpr std::chrono::milliseconds RecheckBound{10000};
    // How long checkSent() waits, after labels that met no failure, for the scheduler to say which it
    // still has.
    static constexpr std::chrono::milliseconds ReviewBound{2000};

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

protected:
    QPaintDevice* measuringDevice() override;

private:
    double dotsPerMm() const;
    // Whether documents go to a CUPS queue through libcups rather than being written by the QPrinter.
    bool toQueue() const;
    void setUpWriter(QPdfWriter& writer) const;
    Status submit(QByteArray document, const QByteArray& format, CupsWait wait, QIODevice* file = nullptr);
    // Why the job failed: its spool file's own error when writing it failed.
    Status jobFailure();
    // Sends the job spooled in m_jobBuffer (Jobs::OneJob).
    Status submitSpool(const QByteArray& format, CupsWait wait);
    // Opens m_jobBuffer: the document in memory for a label's job, a temporary file for the single job.
    Status openJobBuffer();
    // The document the queue's driver takes, asked once per queue.
    QueueDocument queueDocument();
    // Adds the label's sheets to the raster job as the print head's dots.
    bool addRasterPages(const LabelDrawing& label);
    Status submitJob(CupsWait wait);
    // Adds the label to the job, starting the job with it when none is started.
    Status addJobPage(LabelDrawing label);
    Status makeJobDevice();
    // Starts the job with the first page or adds a page, then paints the label on it.
    bool paintJobPage(const LabelDrawing& label, bool first, double dpmm);
    // Ends the job's painter; whether it ended and every page was painted.
    bool endJobPainter();

    QPrinter& m_printer;
    Jobs m_jobs;
    std::chrono::milliseconds m_submitTimeout = DefaultSubmitTimeout;
    // The painter of the job, on the QPrinter or, for a queue, on a PDF in m_jobBuffer.
    std::unique_ptr<QIODevice> m_jobBuffer;
    std::unique_ptr<QPdfWriter> m_jobWriter;
    std::unique_ptr<QPainter> m_jobPainter;
    // For a queue whose driver takes raster, the job's pages instead of a PDF.
    std::unique_ptr<RasterDocument> m_raster;
    QString m_documentQueue;
    std::optional<QueueDocument> m_document;
    bool m_jobStarted = false;
    // Whether a page of the job failed; set by the worker when paintOnWorker() gave the surface one.
    std::atomic<bool> m_pageFailed = false;
    std::unique_ptr<SerialWorker> m_worker;
    // The labels sent to the queue and still waiting there.
    std::unique_ptr<CupsJobFlow> m_flow;
    // Whether the last failure lost the connection to the scheduler, so sent labels may be lost too.
    bool m_connectionFailed = false;
};
