#pragma once

#include "printing/label_drawing.h"

#include <QPainter>
#include <atomic>

class QPagedPaintDevice;
class SerialWorker;

// Paints the labels of one job as the pages of a paged device (a PDF writer, or the QPrinter writing its
// file): here, or on the run's worker while the next label is laid out. The painter stays on the thread
// that began it, as the fonts it embeds were loaded there.
class PagePainter {
public:
    explicit PagePainter(SerialWorker* worker) : m_worker(worker) {}
    // Ends a painter still painting, where it painted.
    ~PagePainter();
    PagePainter(const PagePainter&) = delete;
    PagePainter& operator=(const PagePainter&) = delete;

    // Paints the label as the next pages of `device`, whose resolution is `dotsPerMm`; the first label
    // begins the painter. False when a page failed, now or (on the worker) earlier: nothing more is painted
    // then. On the worker only the first label is waited for, so that a job that cannot start fails there.
    // `origin` is where the label's area starts on the device's paint area, in its dots.
    bool add(LabelDrawing label, QPagedPaintDevice& device, double dotsPerMm, QPointF origin = {});
    // Ends the painter; whether it ended and every page was painted.
    bool end();

private:
    // Begins the painter with the first page or adds a page, then paints the label on it.
    bool paint(const LabelDrawing& label, bool first, double dotsPerMm, QPointF origin,
               QPagedPaintDevice& device);

    SerialWorker* m_worker;
    QPainter m_painter;
    // Set by whichever thread paints.
    std::atomic<bool> m_failed = false;
    bool m_begun = false;
};
