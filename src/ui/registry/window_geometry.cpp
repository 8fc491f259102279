#include "ui/registry/window_geometry.h"

#include "common/units.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

int TwipsToPixels(int twips, const QWidget* widget) {
    double dpi = 96.0;
    if (widget)
        dpi = widget->logicalDpiX();
    else if (QGuiApplication::primaryScreen())
        dpi = QGuiApplication::primaryScreen()->logicalDotsPerInchX();
    return TwipsToPixels(twips, dpi);
}

QRect TwipsRect(int left, int top, int width, int height, const QWidget* widget) {
    return QRect(TwipsToPixels(left, widget), TwipsToPixels(top, widget), TwipsToPixels(width, widget),
                 TwipsToPixels(height, widget));
}

void PlaceWindowTwips(QWidget* window, int left, int top, int width, int height) {
    window->move(TwipsToPixels(left, window), TwipsToPixels(top, window));
    if (width > 0 && height > 0)
        window->resize(TwipsToPixels(width, window), TwipsToPixels(height, window));
}
