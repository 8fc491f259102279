#pragma once

#include <QRect>

class QWidget;

// Window positions and sizes are given in twips (1/1440 inch) and converted at the logical DPI of the
// widget, or of the primary screen when there is none.
int TwipsToPixels(int twips, const QWidget* widget = nullptr);
QRect TwipsRect(int left, int top, int width, int height, const QWidget* widget = nullptr);
// Places a top-level window: the position is its frame's, the size its client area's.
void PlaceWindowTwips(QWidget* window, int left, int top, int width = -1, int height = -1);
