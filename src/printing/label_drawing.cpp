#include "printing/label_drawing.h"

#include "common/units.h"

#include <QFontMetricsF>
#include <QPagedPaintDevice>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

int LabelDrawing::pageCount() const {
    return 1 + int(std::count_if(m_ops.begin(), m_ops.end(),
                                 [](const Op& op) { return std::holds_alternative<Page>(op); }));
}

void LabelDrawing::paintOp(QPainter& painter, double dotsPerMm, const Op& op, bool wholeDots) {
    if (const auto* t = std::get_if<Text>(&op)) {
        if (wholeDots) {
            QFont font = t->font;
            font.setStyleStrategy(QFont::NoAntialias);
            painter.setFont(font);
        } else {
            painter.setFont(t->font);
        }
        // The position is the cell's top-left corner; the device's own ascent puts the baseline below it.
        // Taken from the painter's font, which is the one drawn and is then loaded only once.
        const QFontMetricsF fm(painter.font(), painter.device());
        painter.setPen(Qt::black);
        painter.drawText(QPointF(t->x * dotsPerMm, t->y * dotsPerMm + fm.ascent()), t->text);
    } else if (const auto* b = std::get_if<Bars>(&op)) {
        // All bars in one fill: a PDF gets one path of rectangles instead of a fill with its own
        // graphics state per bar, which is a third of a label's page.
        QList<QRectF> bars;
        bars.reserve(b->rects.size());
        for (const QRectF& r : b->rects)
            bars.append(
                QRectF(r.x() * dotsPerMm, r.y() * dotsPerMm, r.width() * dotsPerMm, r.height() * dotsPerMm));
        painter.save();
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::black);
        painter.drawRects(bars.constData(), int(bars.size()));
        painter.restore();
    } else if (const auto* l = std::get_if<Line>(&op)) {
        QPen pen(Qt::black);
        pen.setWidthF(std::max(1.0, l->width * MillimetresPerInch / 300.0 * dotsPerMm));
        painter.setPen(pen);
        painter.drawLine(QPointF(l->x1 * dotsPerMm, l->y1 * dotsPerMm),
                         QPointF(l->x2 * dotsPerMm, l->y2 * dotsPerMm));
    }
}

bool LabelDrawing::paint(QPainter& painter, double dotsPerMm, QPagedPaintDevice& device) const {
    for (const Op& op : m_ops) {
        if (!std::holds_alternative<Page>(op))
            paintOp(painter, dotsPerMm, op);
        else if (!device.newPage())
            return false;
    }
    return true;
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

QImage LabelDrawing::paintDots(int page, QSize dots, QPoint origin, double dotsPerMm) const {
    QImage image(dots, QImage::Format_Grayscale8);
    if (image.isNull())
        return image;
    // The picture's resolution is the printer's: fonts in points become dots at it, not at the screen's
    // 96 dpi that a picture has by default.
    const int dotsPerMetre = int(std::lround(dotsPerMm * 1000));
    image.setDotsPerMeterX(dotsPerMetre);
    image.setDotsPerMeterY(dotsPerMetre);
    image.fill(255);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setRenderHint(QPainter::TextAntialiasing, false);
    painter.translate(origin);
    int current = 0;
    for (const Op& op : m_ops) {
        if (std::holds_alternative<Page>(op)) {
            if (++current > page)
                break;
        } else if (current == page) {
            paintOp(painter, dotsPerMm, op, true);
        }
    }
    return image;
}

namespace {

QFont FontOf(const PrintSurface::FontState& state) {
    QFont font(state.family);
    font.setPointSizeF(state.size > 0 ? state.size : 1);
    font.setBold(state.bold);
    font.setItalic(state.italic);
    return font;
}

} // namespace

struct DrawingSurface::MeasuredFont {
    FontState state;
    int dpi = 0; // of the device it was made for
    QFont font;
    QFontMetricsF metrics;
    // Asked for every text; Qt works them out again on each call.
    double height = metrics.height();
    double ascent = metrics.ascent();
};

DrawingSurface::DrawingSurface() = default;
DrawingSurface::~DrawingSurface() = default;

const DrawingSurface::MeasuredFont& DrawingSurface::currentFont() {
    QPaintDevice* device = measuringDevice();
    const int dpi = device->logicalDpiY();
    for (const MeasuredFont& f : m_fonts)
        if (f.state == m_font && f.dpi == dpi)
            return f;
    // Made for the device, so that measuring with it needs no font loaded again.
    const QFont font(FontOf(m_font), device);
    m_fonts.push_back(MeasuredFont{m_font, dpi, font, QFontMetricsF(font, device)});
    return m_fonts.back();
}

double DrawingSurface::textWidth(const QString& text) {
    return currentFont().metrics.horizontalAdvance(text) * MillimetresPerInch / resolution();
}

double DrawingSurface::textHeight(const QString&) {
    return currentFont().height * MillimetresPerInch / resolution();
}

void DrawingSurface::printText(const QString& text) {
    open();
    if (!text.isEmpty()) {
        const MeasuredFont& f = currentFont();
        const auto font = std::size_t(&f - m_fonts.data());
        m_texts.append(
            {m_x, m_y, f.height * MillimetresPerInch / resolution(), font, text, m_element, m_page});
    }
    // A font of its own, not one shared with the measuring: a drawing may be painted on another thread.
    m_document.add(LabelDrawing::Text{m_x, m_y, FontOf(m_font), text});
    m_y += textHeight(text);
    m_x = 0;
}

void DrawingSurface::drawPicture(const BarcodeImage& image, double x, double y, double widthMm) {
    open();
    LabelDrawing::Bars bars{BarcodeRects(image, x, y, widthMm, resolution())};
    m_barInk.append(bars.rects);
    QRectF all;
    for (const QRectF& bar : bars.rects)
        all = all.united(bar);
    if (!all.isEmpty())
        m_drawnInk.append({m_element, m_page, all});
    m_document.add(std::move(bars));
}

void DrawingSurface::drawLine(double x1, double y1, double x2, double y2) {
    open();
    m_document.add(LabelDrawing::Line{x1, y1, x2, y2, m_lineWidth});
    const double half = m_lineWidth * MillimetresPerInch / 300 / 2;
    m_lineInk.append(
        QRectF(QPointF(std::min(x1, x2), std::min(y1, y2)), QPointF(std::max(x1, x2), std::max(y1, y2)))
            .adjusted(-half, -half, half, half));
    m_drawnInk.append({m_element, m_page, m_lineInk.last()});
}

void DrawingSurface::newPage() {
    open();
    m_document.add(LabelDrawing::Page{});
    ++m_page;
}

void DrawingSurface::abortDocument() {
    m_document.clear();
    m_texts.clear();
    m_lineInk.clear();
    m_barInk.clear();
    m_drawnInk.clear();
    m_page = 0;
    m_open = false;
}

LabelDrawing DrawingSurface::takeDocument() {
    LabelDrawing document = std::move(m_document);
    abortDocument();
    return document;
}

QList<QRectF> DrawingSurface::textInkNear(double top, double bottom) const {
    QList<QRectF> inks;
    const double mm = MillimetresPerInch / resolution();
    for (const PlacedText& t : m_texts) {
        // Measuring the glyphs is costly: a text whose cell, with room for glyphs that reach out of it,
        // stays clear of the bars' height is passed by.
        const double reach = t.cellHeight / 10;
        if (t.y + t.cellHeight + reach <= top || t.y - reach >= bottom)
            continue;
        // The glyphs' own outline, not the character cell: a cell's leading may reach over the barcode
        // while no dot of the text does.
        const MeasuredFont& f = m_fonts[t.font];
        const QRectF ink = f.metrics.tightBoundingRect(t.text).translated(0, f.ascent);
        inks.append(QRectF(t.x + ink.x() * mm, t.y + ink.y() * mm, ink.width() * mm, ink.height() * mm));
    }
    return inks;
}

QList<ElementInk> DrawingSurface::elementInks() const {
    QList<ElementInk> inks = m_drawnInk;
    const double mm = MillimetresPerInch / resolution();
    for (const PlacedText& t : m_texts) {
        const MeasuredFont& f = m_fonts[t.font];
        const QRectF ink = f.metrics.tightBoundingRect(t.text).translated(0, f.ascent);
        if (!ink.isEmpty())
            inks.append(
                {t.element, t.page,
                 QRectF(t.x + ink.x() * mm, t.y + ink.y() * mm, ink.width() * mm, ink.height() * mm)});
    }
    return inks;
}

PrintSurface::BarcodeClearance DrawingSurface::barcodeClearance() const {
    constexpr double Slack = 1e-6;
    // Asked once: a printer works the printable area out again on every call.
    const double width = printableWidth();
    const double height = printableHeight();
    for (const QRectF& bar : m_barInk) {
        if (bar.left() < -Slack || bar.right() > width + Slack)
            return BarcodeClearance::CutAcross;
        if (bar.top() < -Slack || bar.bottom() > height + Slack)
            return BarcodeClearance::CutAlong;
    }
    if (m_barInk.isEmpty())
        return BarcodeClearance::Clear;
    // A scanner reads along a line across every bar; the bars stay readable while half of their common
    // height is free of ink from one end of the barcode to the other. Less than that is covered.
    double left = m_barInk.first().left();
    double right = m_barInk.first().right();
    double top = m_barInk.first().top();
    double bottom = m_barInk.first().bottom();
    for (const QRectF& bar : m_barInk) {
        left = std::min(left, bar.left());
        right = std::max(right, bar.right());
        top = std::max(top, bar.top());
        bottom = std::min(bottom, bar.bottom());
    }
    const auto covers = [&](const QList<QRectF>& inks, const QList<QRectF>& others) {
        // The vertical spans the inks take across the bars, merged, and the widest free span between.
        std::vector<std::pair<double, double>> taken;
        for (const QList<QRectF>* list : {&inks, &others})
            for (const QRectF& ink : *list)
                if (ink.right() > left && ink.left() < right && ink.bottom() > top && ink.top() < bottom)
                    taken.emplace_back(std::max(top, ink.top()), std::min(bottom, ink.bottom()));
        std::sort(taken.begin(), taken.end());
        double freeFrom = top;
        double widest = 0;
        for (const auto& [from, to] : taken) {
            widest = std::max(widest, from - freeFrom);
            freeFrom = std::max(freeFrom, to);
        }
        widest = std::max(widest, bottom - freeFrom);
        return widest < (bottom - top) / 2 - Slack;
    };
    const QList<QRectF> textInk = textInkNear(top, bottom);
    if (covers(textInk, {}))
        return BarcodeClearance::CoveredByText;
    if (covers(m_lineInk, textInk))
        return BarcodeClearance::CoveredByLine;
    return BarcodeClearance::Clear;
}
