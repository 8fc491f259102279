#include "adapters/qt/queue_jobs.h"

#include "adapters/cups/cups_flow.h"
#include "adapters/cups/cups_job.h"
#include "adapters/cups/queue_facts.h"
#include "common/owned_temp_file.h"
#include "printing/printer_texts.h"

#include <QBuffer>
#include <QDir>
#include <QFileDevice>
#include <QPrintEngine>
#include <QPrinter>
#include <QPrinterInfo>
#include <QTemporaryFile>
#include <cmath>
#include <utility>
#include <vector>

namespace {

// The print dialog's choices as CUPS job options, the way Qt's own CUPS submission passes them, on the
// paper named `media`.
std::vector<std::pair<QByteArray, QByteArray>> JobOptions(const QPrinter& printer, const QByteArray& media) {
    std::vector<std::pair<QByteArray, QByteArray>> options;
    const QPageLayout layout = printer.pageLayout();
    options.emplace_back("media", media);
    if (printer.copyCount() > 1) {
        options.emplace_back("copies", QByteArray::number(printer.copyCount()));
        if (printer.collateCopies())
            options.emplace_back("Collate", "True");
    }
    const bool portrait = layout.orientation() == QPageLayout::Portrait;
    switch (printer.duplex()) {
    case QPrinter::DuplexNone:
        options.emplace_back("sides", "one-sided");
        break;
    case QPrinter::DuplexAuto:
        options.emplace_back("sides", portrait ? "two-sided-long-edge" : "two-sided-short-edge");
        break;
    case QPrinter::DuplexLongSide:
        options.emplace_back("sides", "two-sided-long-edge");
        break;
    case QPrinter::DuplexShortSide:
        options.emplace_back("sides", "two-sided-short-edge");
        break;
    }
    if (!portrait)
        options.emplace_back("landscape", "");
    // What the print dialog's option pages chose (pages per sheet, banners, priority, ...), kept by Qt's
    // CUPS print engine under this property.
    constexpr auto CupsOptions = QPrintEngine::PrintEnginePropertyKey(0xfe00);
    if (QPrintEngine* engine = printer.printEngine()) {
        const QStringList pairs = engine->property(CupsOptions).toStringList();
        for (qsizetype i = 0; i + 1 < pairs.size(); i += 2)
            options.emplace_back(pairs[i].toUtf8(), pairs[i + 1].toUtf8());
    }
    return options;
}

// Qt keeps no reason for a buffered write that failed; the file, asked again, tells it.
Status SpoolFailure(const QFileDevice& file) {
    const QString reason = FileWriteProblem(file.handle()).value_or(file.errorString());
    return Status::failure(SpoolWriteFailureText(file.fileName(), reason));
}

// A submission that failed, as the wording of the printing side takes it.
PrintJobFailure FailureOf(const CupsJobResult& result) {
    using Outcome = CupsJobResult::Outcome;
    using Kind = PrintJobFailure::Kind;
    PrintJobFailure failure;
    switch (result.outcome) {
    case Outcome::Accepted:
    case Outcome::Refused:
        failure.kind = result.queueNotAccepting() ? Kind::NotAccepting
                       : result.queueNotFound()   ? Kind::NoSuchQueue
                                                  : Kind::Refused;
        break;
    case Outcome::Unreachable:
        failure.kind = Kind::Unreachable;
        break;
    case Outcome::ConnectionLost:
        failure.kind = Kind::ConnectionLost;
        break;
    case Outcome::TimedOut:
        failure.kind = Kind::TimedOut;
        break;
    case Outcome::Cancelled:
        failure.kind = Kind::Cancelled;
        break;
    }
    using Cause = CupsJobResult::Cause;
    switch (result.cause) {
    case Cause::Stated:
        failure.cause = PrintJobFailure::Cause::Stated;
        break;
    case Cause::ConnectionClosed:
        failure.cause = PrintJobFailure::Cause::ConnectionClosed;
        break;
    case Cause::NoJobNumber:
        failure.cause = PrintJobFailure::Cause::NoJobNumber;
        break;
    case Cause::DocumentUnreadable:
        failure.cause = PrintJobFailure::Cause::SpoolUnreadable;
        break;
    }
    failure.reason = result.reason;
    failure.maybePrinted = result.maybePrinted;
    return failure;
}

} // namespace

QueueJobs::QueueJobs(QPrinter& printer, PrintJobs jobs, std::function<bool()> cancelled,
                     PrintSurface::PrinterWait wait)
    : m_printer(printer), m_jobs(jobs), m_cancelled(std::move(cancelled)), m_wait(std::move(wait)) {}

QueueJobs::~QueueJobs() = default;

Result<QueueDocument> QueueJobs::document() {
    const QString queue = m_printer.printerName();
    if (!m_document || m_documentQueue != queue) {
        const std::optional<QueueFacts> facts = ReadQueueFacts(queue);
        // A queue that does not answer gets the PDF, which every queue takes.
        m_document = facts ? facts->document : QueueDocument::Pdf;
        if (facts && !facts->unlike.isEmpty())
            m_document = Result<QueueDocument>::failure(
                ClassMembersDifferText(queue, facts->unlike.value(0), facts->unlike.value(1)));
        m_documentQueue = queue;
    }
    return *m_document;
}

Result<std::unique_ptr<QIODevice>> QueueJobs::openBuffer() const {
    using Opened = Result<std::unique_ptr<QIODevice>>;
    // A label's job is small and sent at once; the single job of a run is spooled as it is made.
    if (m_jobs == PrintJobs::PerLabel) {
        auto buffer = std::make_unique<QBuffer>();
        if (!buffer->open(QIODevice::ReadWrite))
            return Opened::failure(PrinterUnusableText());
        return Opened(std::move(buffer));
    }
    auto file = std::make_unique<QTemporaryFile>(QDir::tempPath() + QStringLiteral("/tagmill-job-XXXXXX"));
    if (!file->open())
        return Opened::failure(SpoolCreateFailureText(QDir::tempPath(), file->errorString()));
    return Opened(std::move(file));
}

Status QueueJobs::failure(const QIODevice* buffer) {
    const auto* file = qobject_cast<const QFileDevice*>(buffer);
    return file && file->error() != QFileDevice::NoError ? SpoolFailure(*file)
                                                         : Status::failure(PrinterUnusableText());
}

Status QueueJobs::submit(std::unique_ptr<QIODevice> buffer, const QByteArray& format) {
    if (auto* file = qobject_cast<QFileDevice*>(buffer.get())) {
        if (!file->flush() || file->error() != QFileDevice::NoError)
            return SpoolFailure(*file);
        return send({}, format, file);
    }
    const QByteArray document = static_cast<QBuffer&>(*buffer).data();
    buffer.reset();
    return send(document, format, nullptr);
}

QByteArray QueueJobs::media() {
    const QString queue = m_printer.printerName();
    const QPageSize page = m_printer.pageLayout().pageSize();
    const QSizeF size = page.size(QPageSize::Millimeter);
    if (m_media && m_mediaQueue == queue && m_mediaSize == size)
        return *m_media;
    m_mediaQueue = queue;
    m_mediaSize = size;
    // The driver's own paper of that size, by the driver's name for it ("62x29mm", "w171h85").
    const QPrinterInfo info(m_printer);
    for (const QPageSize& own : info.supportedPageSizes())
        if (SamePaperSize(own.size(QPageSize::Millimeter), size))
            return *(m_media = own.key().toUtf8());
    // A size of its own on a driver that takes any: the page as long as the label, on a continuous roll.
    if (info.supportsCustomPageSizes())
        return *(m_media = QStringLiteral("Custom.%1x%2mm")
                               .arg(size.width(), 0, 'g', 6)
                               .arg(size.height(), 0, 'g', 6)
                               .toUtf8());
    // A queue's own paper keeps the scheduler's name for it ("w171h85"); Qt's key is its own.
    const QString named = page.name();
    const std::optional<QueuePaper> queuePaper = PaperNamed(named);
    const bool ownName = queuePaper && SamePaperSize(queuePaper->millimetres, size);
    return *(m_media = (ownName ? named : page.key()).toUtf8());
}

Status QueueJobs::send(QByteArray document, const QByteArray& format, QIODevice* file) {
    CupsJobRequest request{m_printer.printerName(), m_printer.docName(), JobOptions(m_printer, media()),
                           std::move(document), format};
    request.documentFile = file;
    if (!m_flow)
        m_flow = std::make_unique<CupsJobFlow>();
    const CupsJobResult result = m_flow->send(
        request, m_submitTimeout, m_cancelled, [this](bool waiting, const CupsQueueState& queue) {
            if (!m_wait)
                return;
            m_wait(waiting,
                   waiting ? PrinterConditionText(queue.paused, queue.reasons, queue.message) : QString(),
                   heldLabels());
        });
    if (result.accepted()) {
        m_lastJob = PrintSurface::SentJob{result.job.id, result.job.uuid, result.waitsAtPausedPrinter};
        return {};
    }
    using Outcome = CupsJobResult::Outcome;
    // A cancel ends the run at once: its left job is only tried once more, briefly, by checkSent().
    m_connectionFailed = m_connectionFailed || result.outcome == Outcome::ConnectionLost ||
                         result.outcome == Outcome::Unreachable || result.outcome == Outcome::TimedOut;
    return Status::failure(PrintJobFailureText(FailureOf(result), m_printer.printerName(), m_submitTimeout));
}

std::optional<qint64> QueueJobs::watchJobs() {
    if (!m_flow)
        m_flow = std::make_unique<CupsJobFlow>();
    return m_flow->watch(m_printer.printerName(), m_cancelled);
}

std::vector<int> QueueJobs::heldLabels() const {
    // The run's single job is no label of its own.
    if (m_jobs != PrintJobs::PerLabel || !m_flow)
        return {};
    return m_flow->heldLabels();
}

PrintSurface::SendDoubts QueueJobs::checkSent() {
    PrintSurface::SendDoubts doubts;
    if (!m_flow)
        return doubts;
    // The scheduler is asked once, as one that restarted between two labels has lost the jobs it had not
    // yet written down; one that failed or does not answer is asked until it answers again, and the labels
    // it cannot be asked about are unconfirmed, never taken as printed.
    const bool failed = std::exchange(m_connectionFailed, false);
    if (failed || !m_flow->review(ReviewBound))
        m_flow->recheck(RecheckBound);
    if (m_flow->lastUncertain())
        doubts.uncertainLabel = m_flow->accepted() + 1;
    doubts.lostLabels = m_flow->lostLabels();
    doubts.possiblyPrintedLabels = m_flow->possiblyPrintedLabels();
    doubts.unconfirmedLabels = m_flow->unconfirmedLabels();
    doubts.possiblyTwiceLabels = m_flow->possiblyTwiceLabels();
    // The label in flight when the scheduler restarted may have printed before it and again from what the
    // scheduler restored.
    if (doubts.uncertainLabel > 0 && m_flow->restartSeen())
        doubts.possiblyTwiceLabels.push_back(doubts.uncertainLabel);
    return doubts;
}
