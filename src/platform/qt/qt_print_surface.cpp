#include "platform/qt/qt_print_surface.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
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
    if (m_jobPainter && m_jobPainter->isActive())
        m_jobPainter->end();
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

void QtPrintSurface::paint(QPainter& painter, const Op& op) const {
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
        m_printer.newPage();
    }
}

namespace {
const QString PrintFailed =
    QStringLiteral("プリンターに印刷できません。プリンターの設定と接続を確認してください。");

// A printer removed while a run goes on must stop the run, not swallow its labels.
Status CheckPrinterInstalled(const QPrinter& printer) {
    if (printer.outputFormat() != QPrinter::NativeFormat || printer.printerName().isEmpty() ||
        !QPrinterInfo::printerInfo(printer.printerName()).isNull())
        return {};
    return Status::failure(
        QStringLiteral("プリンター「%1」が見つかりません。プリンターの設定を確認してください。")
            .arg(printer.printerName()));
}
} // namespace

Status QtPrintSurface::endDocument() {
    if (!m_open)
        return {};
    const std::vector<Op> ops = std::move(m_ops);
    m_ops.clear();
    m_open = false;
    const Status failed = Status::failure(PrintFailed);
    if (m_jobs == Jobs::OneJob) {
        if (!m_jobPainter)
            m_jobPainter = std::make_unique<QPainter>();
        if (!m_jobStarted) {
            if (!m_jobPainter->begin(&m_printer))
                return failed;
            m_jobStarted = true;
        } else if (!m_printer.newPage()) {
            return failed;
        }
        for (const Op& op : ops)
            paint(*m_jobPainter, op);
        return {};
    }
    if (Status installed = CheckPrinterInstalled(m_printer); !installed)
        return installed;
    QPainter painter;
    if (!painter.begin(&m_printer))
        return failed;
    for (const Op& op : ops)
        paint(painter, op);
    if (!painter.end() || m_printer.printerState() == QPrinter::Error)
        return failed;
    return {};
}

void QtPrintSurface::abortDocument() {
    m_ops.clear();
    m_open = false;
}

Status QtPrintSurface::finish() {
    if (m_jobPainter && m_jobPainter->isActive() && !m_jobPainter->end())
        return Status::failure(PrintFailed);
    m_jobStarted = false;
    return {};
}
