/*
 * Converts twips to pixels at a widget's or the screen's logical DPI. The horizontal DPI serves
 * for both axes, and the window helpers build on the single conversion.
 */
#include "common/twips.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <cmath>

int TwipsToPixels(int twips, const QWidget* widget) {
    // Used only when there is neither a widget nor a primary screen.
    double dpi = 96.0;
    if (widget)
        dpi = widget->logicalDpiX();
    else if (QGuiApplication::primaryScreen())
        dpi = QGuiApplication::primaryScreen()->logicalDotsPerInchX();
    // At 96 dpi, 1440 twips give 96 pixels and 15 twips give 1.
    return static_cast<int>(std::lround(twips * dpi / 1440.0));
}

QRect TwipsRect(int left, int top, int width, int height, const QWidget* widget) {
    return QRect(TwipsToPixels(left, widget), TwipsToPixels(top, widget), TwipsToPixels(width, widget),
                 TwipsToPixels(height, widget));
}

void PlaceWindowTwips(QWidget* window, int left, int top, int width, int height) {
    window->move(TwipsToPixels(left, window), TwipsToPixels(top, window));
    // Both sizes must be positive, so the defaults of -1 only move the window.
    if (width > 0 && height > 0)
        window->resize(TwipsToPixels(width, window), TwipsToPixels(height, window));
}

int TwipsToMillimetres(double twips) {
    // 56.7 approximates 1440 / 25.4; 567 twips give 10.
    return static_cast<int>(std::nearbyint(twips / 56.7));
}
