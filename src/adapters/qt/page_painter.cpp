#include "adapters/qt/page_painter.h"

#include "common/serial_worker.h"

#include <QPagedPaintDevice>
#include <utility>

PagePainter::~PagePainter() {
    if (m_begun)
        (void)end();
}

bool PagePainter::paint(const LabelDrawing& label, bool first, double dotsPerMm, QPointF origin,
                        QPagedPaintDevice& device) {
    if (first ? !m_painter.begin(&device) : !device.newPage())
        return false;
    m_painter.setTransform(QTransform::fromTranslate(origin.x(), origin.y()));
    if (label.paint(m_painter, dotsPerMm, device))
        return true;
    // A job that failed on its first label is not started: its painter ends here, where it painted.
    if (first)
        m_painter.end();
    return false;
}

bool PagePainter::add(LabelDrawing label, QPagedPaintDevice& device, double dotsPerMm, QPointF origin) {
    const bool first = !m_begun;
    const auto paint = [this, label = std::move(label), first, dotsPerMm, origin, &device] {
        if (!m_failed && !this->paint(label, first, dotsPerMm, origin, device))
            m_failed = true;
    };
    if (m_worker) {
        m_worker->post(paint);
        if (first)
            m_worker->drain();
    } else {
        paint();
    }
    if (m_failed) {
        // The worker may still hold the page that failed; what it wrote shows once it is done.
        if (m_worker)
            m_worker->drain();
        return false;
    }
    m_begun = true;
    return true;
}

bool PagePainter::end() {
    bool ended = false;
    const auto end = [this, &ended] { ended = m_painter.isActive() && m_painter.end(); };
    if (m_worker) {
        m_worker->post(end);
        m_worker->drain();
    } else {
        end();
    }
    return ended && !m_failed;
}
