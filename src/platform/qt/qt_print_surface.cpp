/*
 * Prints finished documents on a QPrinter, either by painting straight onto it or, for a named
 * queue, by turning each document into an in-memory PDF and sending it as a CUPS job whose options
 * come from the print dialog. Each document reaches this code whole, through takeDocument() in
 * endDocument(). In PerLabel mode each document is painted or submitted at once. In OneJob mode
 * the first document starts one shared painter, each later document adds a page, and finish() or
 * the destructor ends that painter and sends the job. When paintOnWorker() has made a
 * SerialWorker, OneJob painting and ending run on it, and m_pageFailed carries page failures back.
 */
#include "platform/qt/qt_print_surface.h"

#include "common/serial_worker.h"
#include "platform/cups/cups_job.h"

#include <QBuffer>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintEngine>
#include <QPrinter>

QtPrintSurface::QtPrintSurface(QPrinter& printer, Jobs jobs) : m_printer(printer), m_jobs(jobs) {}

QtPrintSurface::~QtPrintSurface() {
    // A single job that was never finished is still sent, as a file printer still writes its file; there is
    // no one left to tell of a failure, and no event loop is run from here.
    if (!m_jobStarted)
        return;
    const bool ended = endJobPainter();
    // Without a writer, the QPrinter produced the output itself when its painter ended, so there
    // is nothing to submit.
    if (ended && m_jobWriter) {
        m_jobWriter.reset();
        submit(m_jobBuffer->data(), false);
    }
}

// Sizes are millimetres of the printable area, not of the whole sheet.
double QtPrintSurface::printableWidth() const {
    return m_printer.pageRect(QPrinter::Millimeter).width();
}
double QtPrintSurface::printableHeight() const {
    return m_printer.pageRect(QPrinter::Millimeter).height();
}
double QtPrintSurface::resolution() const {
    return m_printer.resolution();
}

// The sheet, placed relative to the printable area's origin: with a printable area at (5, 5) on an
// A4 sheet at (0, 0), the result is (-5, -5, 210, 297).
QRectF QtPrintSurface::paperRect() const {
    const QRectF printable = m_printer.pageRect(QPrinter::Millimeter);
    const QRectF paper = m_printer.paperRect(QPrinter::Millimeter);
    return {paper.x() - printable.x(), paper.y() - printable.y(), paper.width(), paper.height()};
}

// Text is measured against the printer itself, so metrics follow its resolution.
QPaintDevice* QtPrintSurface::measuringDevice() {
    return &m_printer;
}

// 25.4 mm to the inch: at 1200 dpi this gives about 47.24 dots per millimetre.
double QtPrintSurface::dotsPerMm() const {
    return m_printer.resolution() / 25.4;
}

namespace {

// Every device, buffer or painting failure reports this one message; only scheduler failures get
// their own text, in submit().
Status PrinterFailure() {
    return Status::failure(
        QStringLiteral("プリンターに印刷できません。プリンターの設定と接続を確認してください。"));
}

// The print dialog's choices as CUPS job options, the way Qt's own CUPS submission passes them.
std::vector<std::pair<QByteArray, QByteArray>> JobOptions(const QPrinter& printer) {
    std::vector<std::pair<QByteArray, QByteArray>> options;
    const QPageLayout layout = printer.pageLayout();
    // The paper is always sent, by its page size key.
    options.emplace_back("media", layout.pageSize().key().toUtf8());
    // Copies are sent only above one, and collation only with several copies.
    if (printer.copyCount() > 1) {
        options.emplace_back("copies", QByteArray::number(printer.copyCount()));
        if (printer.collateCopies())
            options.emplace_back("Collate", "True");
    }
    // DuplexAuto binds on the long edge in portrait and on the short edge in landscape.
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
    // The property is a flat list of key, value, key, value. The i + 1 bound drops an odd trailing
    // key: with 5 entries, pairs (0,1) and (2,3) are sent and entry 4 is not.
    if (QPrintEngine* engine = printer.printEngine()) {
        const QStringList pairs = engine->property(CupsOptions).toStringList();
        for (qsizetype i = 0; i + 1 < pairs.size(); i += 2)
            options.emplace_back(pairs[i].toUtf8(), pairs[i + 1].toUtf8());
    }
    return options;
}

} // namespace

// All three must hold. A file name or a PDF format means the QPrinter writes the output itself,
// and without a printer name there is no queue to send to.
bool QtPrintSurface::toQueue() const {
    return m_printer.outputFormat() == QPrinter::NativeFormat && m_printer.outputFileName().isEmpty() &&
           !m_printer.printerName().isEmpty();
}

// Copies resolution, title, creator and page layout, so PDF pages have the geometry the printer
// itself would use.
void QtPrintSurface::setUpWriter(QPdfWriter& writer) const {
    writer.setResolution(m_printer.resolution());
    writer.setTitle(m_printer.docName());
    writer.setCreator(m_printer.creator());
    writer.setPageLayout(m_printer.pageLayout());
}

Result<QByteArray> QtPrintSurface::renderPdf(const LabelDrawing& label) const {
    QBuffer buffer;
    if (!buffer.open(QIODevice::WriteOnly))
        return Result<QByteArray>::failure(PrinterFailure().error());
    {
        QPdfWriter writer(&buffer);
        setUpWriter(writer);
        QPainter painter;
        if (!painter.begin(&writer))
            return Result<QByteArray>::failure(PrinterFailure().error());
        // Painting happens before end(), and both results are checked, so a failure in either one
        // fails the document.
        const bool painted = label.paint(painter, dotsPerMm(), writer);
        if (!painter.end() || !painted)
            return Result<QByteArray>::failure(PrinterFailure().error());
    }
    return buffer.data();
}

// The cancel check is evaluated during the wait. Callers running an event loop pass true; the
// destructor passes false.
Status QtPrintSurface::submit(QByteArray pdf, bool waitWithEvents) const {
    const CupsJobRequest request{m_printer.printerName(), m_printer.docName(), JobOptions(m_printer),
                                 std::move(pdf)};
    const CupsJobResult result = SubmitCupsJob(
        request, m_submitTimeout, [this] { return cancelRequested(); },
        waitWithEvents ? CupsWait::RunEvents : CupsWait::Block);
    if (result.accepted())
        return {};
    return Status::failure(CupsJobFailureText(result, m_printer.printerName(), m_submitTimeout));
}

// Only OneJob painting uses the worker. The first call creates it and later calls keep the same
// one.
void QtPrintSurface::paintOnWorker() {
    if (!m_worker)
        m_worker = std::make_unique<SerialWorker>(8);
}

// The writer is released before the buffer it writes into. For file output no writer is made, and
// the painter later begins on the QPrinter.
Status QtPrintSurface::makeJobDevice() {
    m_jobPainter = std::make_unique<QPainter>();
    m_jobWriter.reset();
    m_jobBuffer.reset();
    if (toQueue()) {
        m_jobBuffer = std::make_unique<QBuffer>();
        if (!m_jobBuffer->open(QIODevice::WriteOnly))
            return PrinterFailure();
        m_jobWriter = std::make_unique<QPdfWriter>(m_jobBuffer.get());
        setUpWriter(*m_jobWriter);
    }
    return {};
}

// The first page begins the painter on the device, and each later page starts with newPage();
// either step failing fails the page.
bool QtPrintSurface::paintJobPage(const LabelDrawing& label, bool first, double dpmm) {
    QPagedPaintDevice& device = m_jobWriter ? static_cast<QPagedPaintDevice&>(*m_jobWriter) : m_printer;
    if (first ? !m_jobPainter->begin(&device) : !device.newPage())
        return false;
    return label.paint(*m_jobPainter, dpmm, device);
}

// Also false when any page posted to the worker failed. With the worker, a painter that never
// began (isActive false) is not ended and counts as a failure.
bool QtPrintSurface::endJobPainter() {
    if (!m_worker)
        return m_jobPainter->end();
    // The painter ends on the thread that painted: the fonts it embeds were loaded there.
    bool ended = false;
    m_worker->post([this, &ended] { ended = m_jobPainter->isActive() && m_jobPainter->end(); });
    m_worker->drain();
    return ended && !m_pageFailed;
}

Status QtPrintSurface::endOneJobDocument(LabelDrawing label) {
    const bool first = !m_jobStarted;
    if (first) {
        if (Status made = makeJobDevice(); !made)
            return made;
    }
    // Read here: the worker does not touch the printer's settings.
    const double dpmm = dotsPerMm();
    if (m_worker) {
        // The label is moved into the task, so it lives until the worker paints it.
        m_worker->post([this, label = std::move(label), first, dpmm] {
            if (!m_pageFailed && !paintJobPage(label, first, dpmm))
                m_pageFailed = true;
        });
        // Draining after the first page makes a failed begin known before this call reports
        // success. Later pages are only queued, so their failure shows on a later document or in
        // finish().
        if (first)
            m_worker->drain();
        // Pages after a failed one are not painted: the job is lost.
        if (m_pageFailed)
            return PrinterFailure();
    } else if (!paintJobPage(label, first, dpmm)) {
        return PrinterFailure();
    }
    // Set only once the first page has succeeded, or been handed to the worker.
    m_jobStarted = true;
    return {};
}

// With no open document there is nothing to end, and the result is success.
Status QtPrintSurface::endDocument() {
    if (!documentOpen())
        return {};
    LabelDrawing label = takeDocument();
    if (m_jobs == Jobs::OneJob)
        return endOneJobDocument(std::move(label));
    if (toQueue()) {
        Result<QByteArray> pdf = renderPdf(label);
        if (!pdf)
            return Status::failure(pdf.error());
        return submit(std::move(pdf.value()), true);
    }
    // For file output and PerLabel, the document is painted directly; an error state on the
    // printer also counts as a failure.
    QPainter painter;
    if (!painter.begin(&m_printer))
        return PrinterFailure();
    const bool painted = label.paint(painter, dotsPerMm(), m_printer);
    if (!painter.end() || !painted || m_printer.printerState() == QPrinter::Error)
        return PrinterFailure();
    return {};
}

Status QtPrintSurface::finish() {
    if (!m_jobStarted)
        return {};
    // Cleared first, so a second finish() or the destructor does nothing more.
    m_jobStarted = false;
    const bool ended = endJobPainter();
    if (!m_jobWriter)
        return ended && m_printer.printerState() != QPrinter::Error ? Status() : PrinterFailure();
    m_jobWriter.reset();
    const QByteArray pdf = m_jobBuffer->data();
    m_jobBuffer.reset();
    // The buffer is already released, so a failed end discards the job without submitting it.
    if (!ended)
        return PrinterFailure();
    return submit(pdf, true);
}
