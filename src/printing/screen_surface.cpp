/*
 * Copies a real surface's paper for the preview and keeps each ended label in memory instead of
 * printing it.
 */
#include "printing/screen_surface.h"

#include <cmath>

PaperGeometry PaperGeometry::of(const PrintSurface& surface) {
    return {surface.printableWidth(), surface.printableHeight(), surface.paperRect(), surface.resolution()};
}

namespace {
double DotsPerMetre(double dpi) {
    return dpi / 0.0254;
}
} // namespace

// A resolution that is zero, negative or not finite falls back to FallbackDpi.
ScreenSurface::ScreenSurface(const PaperGeometry& geometry)
    : m_geometry(geometry),
      m_dpi(geometry.dotsPerInch > 0 && std::isfinite(geometry.dotsPerInch) ? geometry.dotsPerInch
                                                                            : FallbackDpi),
      m_measuring(1, 1, QImage::Format_ARGB32_Premultiplied) {
    // An inch is 0.0254 m, so 1200 dpi gives 47244 dots per metre.
    m_measuring.setDotsPerMeterX(int(std::lround(DotsPerMetre(m_dpi))));
    m_measuring.setDotsPerMeterY(int(std::lround(DotsPerMetre(m_dpi))));
}

Status ScreenSurface::endDocument() {
    if (!documentOpen())
        return {};
    m_inks = elementInks();
    m_label = takeDocument();
    return {};
}
