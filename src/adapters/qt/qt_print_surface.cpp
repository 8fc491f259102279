#include "adapters/qt/qt_print_surface.h"

#include "adapters/cups/cups_flow.h"
#include "adapters/cups/cups_job.h"
#include "adapters/cups/queue_facts.h"
#include "adapters/cups/raster_document.h"
#include "common/owned_temp_file.h"
#include "common/serial_worker.h"
#include "common/units.h"

#include <QBuffer>
#include <QDebug>
#include <QDir>
#include <QFileDevice>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintEngine>
#include <QPrinter>
#include <QTemporaryFile>
#include <cmath>
#include <utility>

QtPrintSurface::QtPrintSurface(QPrinter& printer, Jobs jobs) : m_printer(printer), m_jobs(jobs) {}

double QtPrintSurface::printableWidth() const {
    return m_printer.pageRect(QPrinter::Millimeter).width();
}
double QtPrintSurface::printableHeight() const {
    return m_printer.pageRect(QPrinter::Millimeter).height();
}
double QtPrintSurface::resolution() const {
    return m_printer.resolution();
}

QRectF QtPrintSurface::paperRect() const {
    const QRectF printable = m_printer.pageRect(QPrinter::Millimeter);
    const QRectF paper = m_printer.paperRect(QPrinter::Millimeter);
    return {paper.x() - printable.x(), paper.y() - printable.y(), paper.width(), paper.height()};
}

QPaintDevice* QtPrintSurface::measuringDevice() {
    return &m_printer;
}

double QtPrintSurface::dotsPerMm() const {
    return m_printer.resolution() / MillimetresPerInch;
}

namespace {

Status PrinterFailure() {
    return Status::failure(
        QStringLiteral("プリンターに印刷できません。プリンターの設定と接続を確認してください。"));
}

// The print dialog's choices as CUPS job options, the way Qt's own CUPS submission passes them.
std::vector<std::pair<QByteArray, QByteArray>> JobOptions(const QPrinter& printer) {
    std::vector<std::pair<QByteArray, QByteArray>> options;
    const QPageLayout layout = printer.pageLayout();
    // A queue's own paper keeps the scheduler's name for it ("w171h85"); Qt's key is its own.
    const QString named = layout.pageSize().name();
    const std::optional<QueuePaper> queuePaper = PaperNamed(named);
    const QSizeF size = layout.pageSize().size(QPageSize::Millimeter);
    const bool ownName = queuePaper && std::fabs(queuePaper->millimetres.width() - size.width()) < 0.5 &&
                         std::fabs(queuePaper->millimetres.height() - size.height()) < 0.5;
    options.emplace_back("media", (ownName ? named : layout.pageSize().key()).toUtf8());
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

} // namespace

bool QtPrintSurface::toQueue() const {
    return m_printer.outputFormat() == QPrinter::NativeFormat && m_printer.outputFileName().isEmpty() &&
           !m_printer.printerName().isEmpty();
}

void QtPrintSurface::setUpWriter(QPdfWriter& writer) const {
    writer.setResolution(m_printer.resolution());
    writer.setTitle(m_printer.docName());
    writer.setCreator(m_printer.creator());
    writer.setPageLayout(m_printer.pageLayout());
}

namespace {
// Qt keeps no reason for a buffered write that failed; the file, asked again, tells it.
Status SpoolFailure(const QFileDevice& file) {
    const QString reason = FileWriteProblem(file.handle()).value_or(file.errorString());
    return Status::failure(
        QStringLiteral("印刷ジョブを一時ファイル「%1」に書き込めません: %2 ラベルは印刷していません。")
            .arg(file.fileName(), reason));
}
} // namespace

Status QtPrintSurface::jobFailure() {
    // The worker may still hold the page that failed.
    if (m_worker)
        m_worker->drain();
    const auto* file = qobject_cast<const QFileDevice*>(m_jobBuffer.get());
    return file && file->error() != QFileDevice::NoError ? SpoolFailure(*file) : PrinterFailure();
}

Status QtPrintSurface::submitSpool(const QByteArray& format, CupsWait wait) {
    const std::unique_ptr<QIODevice> spool = std::move(m_jobBuffer);
    auto* file = static_cast<QFileDevice*>(spool.get());
    if (!file->flush() || file->error() != QFileDevice::NoError)
        return SpoolFailure(*file);
    return submit({}, format, wait, file);
}

Status QtPrintSurface::submit(QByteArray document, const QByteArray& format, CupsWait wait, QIODevice* file) {
    CupsJobRequest request{m_printer.printerName(), m_printer.docName(), JobOptions(m_printer),
                           std::move(document), format};
    request.documentFile = file;
    if (!m_flow)
        m_flow = std::make_unique<CupsJobFlow>();
    const CupsJobResult result = m_flow->send(
        request, m_submitTimeout, [this] { return cancelRequested(); }, wait,
        [this](bool waiting, const QString& condition) {
            if (m_printerWait)
                m_printerWait(waiting, condition);
        });
    if (result.accepted())
        return {};
    using Outcome = CupsJobResult::Outcome;
    // A cancel ends the run at once: its left job is only tried once more, briefly, by checkSent().
    m_connectionFailed = m_connectionFailed || result.outcome == Outcome::ConnectionLost ||
                         result.outcome == Outcome::Unreachable || result.outcome == Outcome::TimedOut;
    return Status::failure(CupsJobFailureText(result, m_printer.printerName(), m_submitTimeout));
}

PrintSurface::SendDoubts QtPrintSurface::checkSent() {
    SendDoubts doubts;
    if (!m_flow)
        return doubts;
    // The scheduler is asked once, as one that restarted between two labels has lost the jobs it had not
    // yet written down; one that failed or does not answer is asked until it answers again, and the labels
    // it cannot be asked about are unconfirmed, never taken as printed.
    const bool failed = std::exchange(m_connectionFailed, false);
    if (failed || !m_flow->review(ReviewBound, CupsWait::RunEvents))
        m_flow->recheck(RecheckBound, CupsWait::RunEvents);
    if (m_flow->lastUncertain())
        doubts.uncertainLabel = m_flow->accepted() + 1;
    doubts.lostLabels = m_flow->lostLabels();
    doubts.possiblyPrintedLabels = m_flow->possiblyPrintedLabels();
    doubts.unconfirmedLabels = m_flow->unconfirmedLabels();
    return doubts;
}

void QtPrintSurface::paintOnWorker() {
    if (!m_worker)
        m_worker = std::make_unique<SerialWorker>(8);
}

QueueDocument QtPrintSurface::queueDocument() {
    const QString queue = m_printer.printerName();
    if (!m_document || m_documentQueue != queue) {
        const std::optional<QueueFacts> facts = ReadQueueFacts(queue);
        // A queue that does not answer gets the PDF, which every queue takes.
        m_document = facts ? facts->document : QueueDocument::Pdf;
        m_documentQueue = queue;
    }
    return *m_document;
}

bool QtPrintSurface::addRasterPages(const LabelDrawing& label) {
    const double dpmm = dotsPerMm();
    const QRectF paper = paperRect();
    const QSize dots(int(std::lround(paper.width() * dpmm)), int(std::lround(paper.height() * dpmm)));
    const QPoint origin(int(std::lround(-paper.x() * dpmm)), int(std::lround(-paper.y() * dpmm)));
    const QSizeF points(paper.width() * 72.0 / MillimetresPerInch,
                        paper.height() * 72.0 / MillimetresPerInch);
    const QByteArray media = m_printer.pageLayout().pageSize().key().toUtf8();
    for (int page = 0; page < label.pageCount(); ++page) {
        const QImage image = label.paintDots(page, dots, origin, dpmm);
        if (!m_raster->addPage(image, m_printer.resolution(), points, media))
            return false;
    }
    return true;
}

Status QtPrintSurface::submitJob(CupsWait wait) {
    const bool spooled = m_jobs == Jobs::OneJob;
    if (m_raster) {
        const std::unique_ptr<RasterDocument> raster = std::move(m_raster);
        // A job with a page that could not be made is not sent.
        if (m_pageFailed) {
            Status failed = jobFailure();
            m_jobBuffer.reset();
            return failed;
        }
        QByteArray document = raster->finish();
        return spooled ? submitSpool(raster->mimeType(), wait)
                       : submit(std::move(document), raster->mimeType(), wait);
    }
    m_jobWriter.reset();
    if (spooled)
        return submitSpool(QByteArrayLiteral("application/pdf"), wait);
    const QByteArray pdf = static_cast<QBuffer&>(*m_jobBuffer).data();
    m_jobBuffer.reset();
    return submit(pdf, QByteArrayLiteral("application/pdf"), wait);
}

Status QtPrintSurface::makeJobDevice() {
    m_pageFailed = false;
    m_jobPainter = std::make_unique<QPainter>();
    m_jobWriter.reset();
    m_jobBuffer.reset();
    m_raster.reset();
    if (!toQueue())
        return {};
    if (Status opened = openJobBuffer(); !opened)
        return opened;
    // A label's job is small and sent at once; the single job of a run is spooled as it is made.
    QIODevice* spool = m_jobs == Jobs::OneJob ? m_jobBuffer.get() : nullptr;
    if (queueDocument() != QueueDocument::Pdf) {
        m_raster = std::make_unique<RasterDocument>(queueDocument() == QueueDocument::PwgRaster
                                                        ? RasterDocument::Kind::Pwg
                                                        : RasterDocument::Kind::Cups,
                                                    spool);
    } else {
        m_jobWriter = std::make_unique<QPdfWriter>(m_jobBuffer.get());
        setUpWriter(*m_jobWriter);
    }
    return {};
}

Status QtPrintSurface::openJobBuffer() {
    if (m_jobs == Jobs::PerLabel) {
        auto buffer = std::make_unique<QBuffer>();
        if (!buffer->open(QIODevice::ReadWrite))
            return PrinterFailure();
        m_jobBuffer = std::move(buffer);
        return {};
    }
    // Removed when it goes, also when the job is never sent.
    auto file = std::make_unique<QTemporaryFile>(QDir::tempPath() + QStringLiteral("/tagmill-job-XXXXXX"));
    if (!file->open())
        return Status::failure(
            QStringLiteral("印刷ジョブの一時ファイルを作れません（%1）: %2 ラベルは印刷していません。")
                .arg(QDir::tempPath(), file->errorString()));
    m_jobBuffer = std::move(file);
    return {};
}

bool QtPrintSurface::paintJobPage(const LabelDrawing& label, bool first, double dpmm) {
    QPagedPaintDevice& device = m_jobWriter ? static_cast<QPagedPaintDevice&>(*m_jobWriter) : m_printer;
    if (first ? !m_jobPainter->begin(&device) : !device.newPage())
        return false;
    if (label.paint(*m_jobPainter, dpmm, device))
        return true;
    // A job that failed on its first label is not started: its painter ends here, where it painted.
    if (first)
        m_jobPainter->end();
    return false;
}

bool QtPrintSurface::endJobPainter() {
    bool ended = false;
    const auto end = [this, &ended] { ended = m_jobPainter->isActive() && m_jobPainter->end(); };
    if (m_worker) {
        // The painter ends on the thread that painted: the fonts it embeds were loaded there.
        m_worker->post(end);
        m_worker->drain();
    } else {
        end();
    }
    return ended && !m_pageFailed;
}

Status QtPrintSurface::addJobPage(LabelDrawing label) {
    const bool first = !m_jobStarted;
    if (first) {
        if (Status made = makeJobDevice(); !made)
            return made;
    }
    if (m_raster) {
        // Painting dots is quick: no worker, and a failure shows at this label.
        if (m_pageFailed || !addRasterPages(label)) {
            m_pageFailed = true;
            return jobFailure();
        }
        m_jobStarted = true;
        return {};
    }
    // Read here: the worker does not touch the printer's settings.
    const double dpmm = dotsPerMm();
    const auto paint = [this, label = std::move(label), first, dpmm] {
        if (!m_pageFailed && !paintJobPage(label, first, dpmm))
            m_pageFailed = true;
    };
    if (m_worker) {
        m_worker->post(paint);
        // The first label waits until the job has started, so that a job that cannot start fails there.
        if (first)
            m_worker->drain();
    } else {
        paint();
    }
    // A job with a failed page is not sent, and takes no more pages.
    if (m_pageFailed)
        return jobFailure();
    m_jobStarted = true;
    return {};
}

Status QtPrintSurface::endDocument() {
    if (!documentOpen())
        return {};
    if (Status added = addJobPage(takeDocument()); !added)
        return added;
    // Every label of a per-label run is a job of its own.
    return m_jobs == Jobs::PerLabel ? finish() : Status();
}

Status QtPrintSurface::finish() {
    if (!m_jobStarted)
        return {};
    m_jobStarted = false;
    if (m_raster)
        return submitJob(CupsWait::RunEvents);
    const bool ended = endJobPainter();
    if (!m_jobWriter)
        return ended && m_printer.printerState() != QPrinter::Error ? Status() : PrinterFailure();
    if (!ended) {
        m_jobWriter.reset();
        Status failed = jobFailure();
        m_jobBuffer.reset();
        return failed;
    }
    return submitJob(CupsWait::RunEvents);
}

QtPrintSurface::~QtPrintSurface() {
    // A single job never finished is not sent from here, where no answer could reach anyone: its spooled
    // pages are dropped with the spool file. A file the QPrinter writes is still ended, so that what was
    // painted is a whole file. No window is left to show a failure: it goes to the log.
    if (!m_jobStarted)
        return;
    const bool toQueue = m_raster || m_jobWriter;
    // The painter ends on the thread that painted, also for pages that are dropped.
    const bool ended = m_raster || endJobPainter();
    if (toQueue)
        qWarning().noquote() << QStringLiteral("終了しなかった印刷ジョブは送りませんでした。");
    else if (!ended)
        qWarning().noquote() << PrinterFailure().error();
}
