#pragma once

#include "printing/label_drawing.h"

#include <QImage>
#include <QRectF>

// The sheet of the printer the runs print on, as the preview shows it.
struct PaperGeometry {
    double printableWidth = 0;  // mm
    double printableHeight = 0; // mm
    QRectF paper;               // mm from the top-left corner of the printable area
    double dotsPerInch = 0;     // the printer's resolution; 0 when unknown

    static PaperGeometry of(const PrintSurface& surface);
};

// A print surface that keeps each label for the screen instead of sending it. It is laid out like the
// printer: the same printable size, and texts measured and bars placed at the printer's resolution (or
// at FallbackDpi when the printer does not say), so the preview shows where each item will print.
class ScreenSurface : public DrawingSurface {
public:
    static constexpr double FallbackDpi = 1200;

    explicit ScreenSurface(const PaperGeometry& geometry);

    double printableWidth() const override { return m_geometry.printableWidth; }
    double printableHeight() const override { return m_geometry.printableHeight; }
    double resolution() const override { return m_dpi; }
    QRectF paperRect() const override { return m_geometry.paper; }
    // Keeps the document as the last label; the screen never refuses one.
    Status endDocument() override;

    const PaperGeometry& geometry() const { return m_geometry; }
    // The last label ended on this surface.
    const LabelDrawing& label() const { return m_label; }
    // Where each part of the last label has ink.
    const QList<ElementInk>& labelInks() const { return m_inks; }
    void clearLabel() {
        m_label.clear();
        m_inks.clear();
    }

protected:
    QPaintDevice* measuringDevice() override { return &m_measuring; }

private:
    PaperGeometry m_geometry;
    double m_dpi;
    // A device at the printer's resolution: font metrics depend on the device they are taken on.
    QImage m_measuring;
    LabelDrawing m_label;
    QList<ElementInk> m_inks;
};
