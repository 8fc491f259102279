#include "printing/label_drawing.h"

#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>

int LabelDrawing::pageCount() const {
    return 1 + int(std::count_if(m_ops.begin(), m_ops.end(),
                                 [](const Op& op) { return std::holds_alternative<Page>(op); }));
}

void LabelDrawing::paintOp(QPainter& painter, double dotsPerMm, const Op& op) {
    if (const auto* t = std::get_if<Text>(&op)) {
        painter.setFont(t->font);
        // The position is the cell's top-left corner; the device's own ascent puts the baseline below it.
        const QFontMetricsF fm(t->font, painter.device());
        painter.setPen(Qt::black);
        painter.drawText(QPointF(t->x * dotsPerMm, t->y * dotsPerMm + fm.ascent()), t->text);
    } else if (const auto* b = std::get_if<Bars>(&op)) {
        for (const QRectF& r : b->rects)
            painter.fillRect(
                QRectF(r.x() * dotsPerMm, r.y() * dotsPerMm, r.width() * dotsPerMm, r.height() * dotsPerMm),
                Qt::black);
    } else if (const auto* l = std::get_if<Line>(&op)) {
        QPen pen(Qt::black);
        pen.setWidthF(std::max(1.0, l->width * 25.4 / 300.0 * dotsPerMm));
        painter.setPen(pen);
        painter.drawLine(QPointF(l->x1 * dotsPerMm, l->y1 * dotsPerMm),
                         QPointF(l->x2 * dotsPerMm, l->y2 * dotsPerMm));
    }
}

void LabelDrawing::paint(QPainter& painter, double dotsPerMm, const std::function<void()>& newPage) const {
    for (const Op& op : m_ops) {
        if (std::holds_alternative<Page>(op)) {
            if (newPage)
                newPage();
        } else {
            paintOp(painter, dotsPerMm, op);
        }
    }
}

void LabelDrawing::paintPage(QPainter& painter, double dotsPerMm, int page) const {
    int current = 0;
    for (const Op& op : m_ops) {
        if (std::holds_alternative<Page>(op)) {
            if (++current > page)
                return;
        } else if (current == page) {
            paintOp(painter, dotsPerMm, op);
        }
    }
}

struct DrawingSurface::Metrics {
    Metrics(const QFont& f, QPaintDevice* device) : font(f), fm(f, device) {}
    QFont font;
    QFontMetricsF fm;
};

DrawingSurface::DrawingSurface() = default;
DrawingSurface::~DrawingSurface() = default;

QFont DrawingSurface::currentFont() const {
    QFont font(m_font.family);
    font.setPointSizeF(m_font.size > 0 ? m_font.size : 1);
    font.setBold(m_font.bold);
    font.setItalic(m_font.italic);
    return font;
}

double DrawingSurface::textWidth(const QString& text) {
    if (!m_haveMetrics || !(m_measuredFont == m_font)) {
        m_metrics = std::make_unique<Metrics>(currentFont(), measuringDevice());
        m_measuredFont = m_font;
        m_haveMetrics = true;
    }
    return m_metrics->fm.horizontalAdvance(text) * 25.4 / resolution();
}

double DrawingSurface::textHeight(const QString&) {
    textWidth(QString());
    return m_metrics->fm.height() * 25.4 / resolution();
}

void DrawingSurface::printText(const QString& text) {
    open();
    m_document.add(LabelDrawing::Text{m_x, m_y, currentFont(), text});
    m_y += textHeight(text);
    m_x = 0;
}

void DrawingSurface::drawPicture(const BarcodeImage& image, double x, double y, double widthMm) {
    open();
    m_document.add(LabelDrawing::Bars{BarcodeRects(image, x, y, widthMm, resolution())});
}

void DrawingSurface::drawLine(double x1, double y1, double x2, double y2) {
    open();
    m_document.add(LabelDrawing::Line{x1, y1, x2, y2, m_lineWidth});
}

void DrawingSurface::newPage() {
    open();
    m_document.add(LabelDrawing::Page{});
}

void DrawingSurface::abortDocument() {
    m_document.clear();
    m_open = false;
}

LabelDrawing DrawingSurface::takeDocument() {
    LabelDrawing document = std::move(m_document);
    m_document.clear();
    m_open = false;
    return document;
}
