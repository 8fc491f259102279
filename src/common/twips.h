#pragma once

#include <QRect>

class QWidget;

// Window positions and sizes are given in twips (1/1440 inch) and converted at the logical DPI.
int TwipsToPixels(int twips, const QWidget* widget = nullptr);
QRect TwipsRect(int left, int top, int width, int height, const QWidget* widget = nullptr);
// Places a top-level window: the position is its frame's, the size its client area's.
void PlaceWindowTwips(QWidget* window, int left, int top, int width = -1, int height = -1);

// Millimetres shown to the user: twips / 56.7 rounded to the nearest whole number, halves to even.
int TwipsToMillimetres(double twips);
