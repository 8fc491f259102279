#pragma once

#include "adapters/qt/label_output.h"
#include "common/result.h"
#include "printing/print_surface.h"

#include <QByteArray>
#include <QSizeF>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class CupsJobFlow;
class QIODevice;
class QPrinter;
enum class QueueDocument;

// What the jobs of a run to a CUPS queue share, whatever document they carry: the job's buffer (a label's
// job in memory, the run's single job spooled to a temporary file as it is made), the submission through
// libcups with the print dialog's choices as job options, bounded and stopped by the run's cancel check,
// the flow of labels waiting at the queue, and what is known of the labels sent. The exchange blocks the
// calling thread until it ends, is cancelled or runs out of time.
class QueueJobs {
public:
    // How long a job may wait for the print scheduler before it fails.
    static constexpr std::chrono::milliseconds DefaultSubmitTimeout{30000};
    // How long checkSent() waits for a failed scheduler to answer again.
    static constexpr std::chrono::milliseconds RecheckBound{10000};
    // How long checkSent() waits, after labels that met no failure, for the scheduler to say which it
    // still has.
    static constexpr std::chrono::milliseconds ReviewBound{2000};

    // `cancelled` is asked while a job waits for the scheduler; `wait` is told while a label waits for the
    // printer to take more, with its condition in the user's words.
    QueueJobs(QPrinter& printer, PrintJobs jobs, std::function<bool()> cancelled,
              PrintSurface::PrinterWait wait);
    ~QueueJobs();
    QueueJobs(const QueueJobs&) = delete;
    QueueJobs& operator=(const QueueJobs&) = delete;

    void setSubmitTimeout(std::chrono::milliseconds timeout) { m_submitTimeout = timeout; }
    // The document the queue's driver takes, asked once per queue. A class whose members differ in paper
    // or resolution takes none.
    Result<QueueDocument> document();
    // What a job's document is written to: memory for a label's job, a temporary file for the run's single
    // job (removed when it goes, also when the job is never sent).
    Result<std::unique_ptr<QIODevice>> openBuffer() const;
    // Sends the job whose document `buffer` holds, as `format`; succeeds once the scheduler accepted it.
    Status submit(std::unique_ptr<QIODevice> buffer, const QByteArray& format);
    // Why a job failed: its spool file's own error when writing it failed, else the printer's failure.
    static Status failure(const QIODevice* buffer);
    // Asks the scheduler again where a failure left doubt about the labels sent.
    PrintSurface::SendDoubts checkSent();
    // The job the scheduler took last.
    std::optional<PrintSurface::SentJob> lastJob() const { return m_lastJob; }
    // Starts watching the queue's jobs; see CupsJobFlow::watch.
    std::optional<qint64> watchJobs();
    // The labels sent as jobs of their own that wait at a paused printer, by number.
    std::vector<int> heldLabels() const;

private:
    Status send(QByteArray document, const QByteArray& format, QIODevice* file);
    // The scheduler's name for the printer's paper, asked of the driver once per queue and paper.
    QByteArray media();

    QPrinter& m_printer;
    PrintJobs m_jobs;
    std::function<bool()> m_cancelled;
    PrintSurface::PrinterWait m_wait;
    std::chrono::milliseconds m_submitTimeout = DefaultSubmitTimeout;
    QString m_documentQueue;
    std::optional<Result<QueueDocument>> m_document;
    QString m_mediaQueue;
    QSizeF m_mediaSize;
    std::optional<QByteArray> m_media;
    // The labels sent to the queue and still waiting there.
    std::unique_ptr<CupsJobFlow> m_flow;
    // Whether the last failure lost the connection to the scheduler, so sent labels may be lost too.
    bool m_connectionFailed = false;
    std::optional<PrintSurface::SentJob> m_lastJob;
};
