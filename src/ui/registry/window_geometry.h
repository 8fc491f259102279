#pragma once

#include <QMargins>
#include <QRect>

class QWidget;

// Window positions and sizes are given in twips (1/1440 inch) and converted at the logical DPI of the
// widget, or of the primary screen when there is none.
int TwipsToPixels(int twips, const QWidget* widget = nullptr);
QRect TwipsRect(int left, int top, int width, int height, const QWidget* widget = nullptr);
// Places a window: the position is its frame's (inside the main frame for a window shown there), the
// size its client area's. The registry keeps the position when it shows the window, moved onto the screen.
void PlaceWindowTwips(QWidget* window, int left, int top, int width = -1, int height = -1);

// `frame` moved, and shrunk where it is larger, so that it lies wholly inside `area`.
QRect FitInside(const QRect& frame, const QRect& area);
// A rectangle of `size` centred on `anchor`.
QRect CentredOn(const QSize& size, const QRect& anchor);

// Puts a top-level window that is about to be shown onto the available area of its screen: at the
// position it asked for, else centred on `anchor` (the main window), and shrunk to the screen where it is
// larger (its contents then scroll). `frame` is the window system's frame around a window, as far as it
// is known; a watch puts the window back on screen once the window system tells the real one.
void PlaceOnScreen(QWidget* window, const QWidget* anchor, const QMargins& frame);
// The window system's frame around a shown window; none before it is shown.
QMargins FrameMargins(const QWidget* window);
