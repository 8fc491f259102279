#include "platform/qt/qt_print_surface.h"

#include "platform/cups/cups_job.h"

#include <QBuffer>
#include <QFontMetricsF>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintEngine>
#include <QPrinter>
#include <variant>

namespace {
struct TextOp {
    double x, y;
    QFont font;
    QString text;
};
struct BarsOp {
    QList<QRectF> rects;
};
struct LineOp {
    double x1, y1, x2, y2;
    int width;
};
struct PageOp {};
} // namespace

struct QtPrintSurface::Op {
    std::variant<TextOp, BarsOp, LineOp, PageOp> op;
};

struct QtPrintSurface::Metrics {
    Metrics(const QFont& f, QPaintDevice* device) : font(f), fm(f, device) {}
    QFont font;
    QFontMetricsF fm;
};

QtPrintSurface::QtPrintSurface(QPrinter& printer, Jobs jobs) : m_printer(printer), m_jobs(jobs) {}

QtPrintSurface::~QtPrintSurface() {
    // A single job that was never finished is still sent, as a file printer still writes its file; there is
    // no one left to tell of a failure, and no event loop is run from here.
    if (!m_jobStarted)
        return;
    const bool ended = m_jobPainter->end();
    if (ended && m_jobWriter) {
        m_jobWriter.reset();
        submit(m_jobBuffer->data(), false);
    }
}

double QtPrintSurface::printableWidth() const {
    return m_printer.pageRect(QPrinter::Millimeter).width();
}
double QtPrintSurface::printableHeight() const {
    return m_printer.pageRect(QPrinter::Millimeter).height();
}
double QtPrintSurface::resolution() const {
    return m_printer.resolution();
}

QFont QtPrintSurface::currentFont() const {
    QFont font(m_font.family);
    font.setPointSizeF(m_font.size > 0 ? m_font.size : 1);
    font.setBold(m_font.bold);
    font.setItalic(m_font.italic);
    return font;
}

double QtPrintSurface::textWidth(const QString& text) {
    if (!m_haveMetrics || !(m_measuredFont == m_font)) {
        m_metrics = std::make_unique<Metrics>(currentFont(), &m_printer);
        m_measuredFont = m_font;
        m_haveMetrics = true;
    }
    return m_metrics->fm.horizontalAdvance(text) * 25.4 / m_printer.resolution();
}

double QtPrintSurface::textHeight(const QString&) {
    textWidth(QString());
    return m_metrics->fm.height() * 25.4 / m_printer.resolution();
}

void QtPrintSurface::open() {
    m_open = true;
}

void QtPrintSurface::printText(const QString& text) {
    open();
    m_ops.push_back({TextOp{m_x, m_y, currentFont(), text}});
    m_y += textHeight(text);
    m_x = 0;
}

void QtPrintSurface::drawPicture(const BarcodeImage& image, double x, double y, double widthMm) {
    open();
    m_ops.push_back({BarsOp{BarcodeRects(image, x, y, widthMm, resolution())}});
}

void QtPrintSurface::drawLine(double x1, double y1, double x2, double y2) {
    open();
    m_ops.push_back({LineOp{x1, y1, x2, y2, m_lineWidth}});
}

void QtPrintSurface::newPage() {
    open();
    m_ops.push_back({PageOp{}});
}

void QtPrintSurface::paint(QPainter& painter, QPagedPaintDevice& device, const Op& op) const {
    const double dpmm = m_printer.resolution() / 25.4;
    if (const auto* t = std::get_if<TextOp>(&op.op)) {
        painter.setFont(t->font);
        const QFontMetricsF fm(t->font, painter.device());
        painter.setPen(Qt::black);
        painter.drawText(QPointF(t->x * dpmm, t->y * dpmm + fm.ascent()), t->text);
    } else if (const auto* b = std::get_if<BarsOp>(&op.op)) {
        for (const QRectF& r : b->rects)
            painter.fillRect(QRectF(r.x() * dpmm, r.y() * dpmm, r.width() * dpmm, r.height() * dpmm),
                             Qt::black);
    } else if (const auto* l = std::get_if<LineOp>(&op.op)) {
        QPen pen(Qt::black);
        pen.setWidthF(std::max(1.0, l->width * 25.4 / 300.0 * dpmm));
        painter.setPen(pen);
        painter.drawLine(QPointF(l->x1 * dpmm, l->y1 * dpmm), QPointF(l->x2 * dpmm, l->y2 * dpmm));
    } else if (std::holds_alternative<PageOp>(op.op)) {
        device.newPage();
    }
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
    options.emplace_back("media", layout.pageSize().key().toUtf8());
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

Result<QByteArray> QtPrintSurface::renderPdf(const std::vector<Op>& ops) const {
    QBuffer buffer;
    if (!buffer.open(QIODevice::WriteOnly))
        return Result<QByteArray>::failure(PrinterFailure().error());
    {
        QPdfWriter writer(&buffer);
        setUpWriter(writer);
        QPainter painter;
        if (!painter.begin(&writer))
            return Result<QByteArray>::failure(PrinterFailure().error());
        for (const Op& op : ops)
            paint(painter, writer, op);
        if (!painter.end())
            return Result<QByteArray>::failure(PrinterFailure().error());
    }
    return buffer.data();
}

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

Status QtPrintSurface::endOneJobDocument(const std::vector<Op>& ops) {
    if (!m_jobStarted) {
        m_jobPainter = std::make_unique<QPainter>();
        if (toQueue()) {
            m_jobBuffer = std::make_unique<QBuffer>();
            if (!m_jobBuffer->open(QIODevice::WriteOnly))
                return PrinterFailure();
            m_jobWriter = std::make_unique<QPdfWriter>(m_jobBuffer.get());
            setUpWriter(*m_jobWriter);
            if (!m_jobPainter->begin(m_jobWriter.get()))
                return PrinterFailure();
        } else {
            m_jobWriter.reset();
            m_jobBuffer.reset();
            if (!m_jobPainter->begin(&m_printer))
                return PrinterFailure();
        }
        m_jobStarted = true;
    } else if (!(m_jobWriter ? m_jobWriter->newPage() : m_printer.newPage())) {
        return PrinterFailure();
    }
    QPagedPaintDevice& device = m_jobWriter ? static_cast<QPagedPaintDevice&>(*m_jobWriter) : m_printer;
    for (const Op& op : ops)
        paint(*m_jobPainter, device, op);
    return {};
}

Status QtPrintSurface::endDocument() {
    if (!m_open)
        return {};
    const std::vector<Op> ops = std::move(m_ops);
    m_ops.clear();
    m_open = false;
    if (m_jobs == Jobs::OneJob)
        return endOneJobDocument(ops);
    if (toQueue()) {
        Result<QByteArray> pdf = renderPdf(ops);
        if (!pdf)
            return Status::failure(pdf.error());
        return submit(std::move(pdf.value()), true);
    }
    QPainter painter;
    if (!painter.begin(&m_printer))
        return PrinterFailure();
    for (const Op& op : ops)
        paint(painter, m_printer, op);
    if (!painter.end() || m_printer.printerState() == QPrinter::Error)
        return PrinterFailure();
    return {};
}

void QtPrintSurface::abortDocument() {
    m_ops.clear();
    m_open = false;
}

Status QtPrintSurface::finish() {
    if (!m_jobStarted)
        return {};
    m_jobStarted = false;
    const bool ended = m_jobPainter->end();
    if (!m_jobWriter)
        return ended ? Status() : PrinterFailure();
    m_jobWriter.reset();
    const QByteArray pdf = m_jobBuffer->data();
    m_jobBuffer.reset();
    if (!ended)
        return PrinterFailure();
    return submit(pdf, true);
}
