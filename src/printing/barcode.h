#pragma once

#include "common/result.h"

#include <QList>
#include <QRectF>
#include <QString>

class QPainter;

// One dark bar of a barcode, in modules from the left edge of the image (quiet zone included).
struct BarcodeBar {
    int start = 0;
    int width = 0;
    bool guard = false; // start, centre and end guards reach below the other bars
};

// A barcode as vectors: which modules are dark and how tall the bars are. It is laid out at the size and
// resolution of the device it is drawn on, so the bars stay exact (see BarcodeRects).
struct BarcodeImage {
    QString code;   // the code as given, blanks around it included, to match the image to its record
    QString digits; // the encoded digits, check digit included
    QList<BarcodeBar> bars;
    int modules = 0; // total width in modules, quiet zones included
    double barHeightMm = 0;
    double guardMm = 0; // how far the guard bars reach below the others

    bool isEmpty() const { return bars.isEmpty(); }
    // Size at the nominal module of 0.33 mm; the label draws it narrower, at this height.
    double naturalWidthMm() const { return modules * NominalModuleMm; }
    double naturalHeightMm() const { return barHeightMm + guardMm; }

    static constexpr double NominalModuleMm = 0.33;
    // 80 % of the nominal module; narrower bars are not read reliably.
    static constexpr double MinimumModuleMm = 0.264;
};

// The barcode parameters as the print windows keep them. Their meaning here:
//   BarParam1  preview: module width in pixels, 0 = the widest whole number of pixels that fits the box
//   BarParam2  preview: bar height in pixels, 0 = the height of the box
//   BarParam3  bar height in millimetres (label: 5)
//   BarParam4  how far the guard bars reach below the others, in percent of the bar height (label: 25)
//   BarParam5  light margin on each side, in modules (label: 1)
// The label's 0, 0, 5, 25, 1 make a barcode 6.25 mm tall that, drawn 32 mm wide, has modules of about the
// nominal 0.33 mm.
struct BarcodeParams {
    short BarParam1 = 0;
    short BarParam2 = 0;
    short BarParam3 = 0;
    short BarParam4 = 0;
    short BarParam5 = 0;

    static BarcodeParams label() { return {0, 0, 5, 25, 1}; }
};

// The text prefix that selects JAN (EAN-13 for 12 or 13 digits, EAN-8 for 7 or 8 digits).
inline const QString JanPrefix = QStringLiteral("JAN-");

// Makes the label's barcode for "JAN-" + code. 12 and 7 digits get their check digit, 13 and 8 digits
// have theirs checked. Blanks around the digits are ignored. The error names the code and says what is
// wrong with it.
Result<BarcodeImage> BarcodeCopy(const QString& text, short barParam3, short barParam4, short barParam5);

// Draws the preview into box (pixels). An error is drawn as its text, so the preview never fails.
Result<BarcodeImage> BarcodeDisplay2(const QString& text, short barParam1, short barParam2, short barParam3,
                                     short barParam4, short barParam5, QPainter& painter, const QRect& box);

// The module of a barcode drawn in a box widthMm wide, in millimetres. With the device's resolution known
// (dotsPerInch > 0) it is a whole number of dots: the widest that fits the box and is at least
// MinimumModuleMm, or, when none does (an EAN-13 in 32 mm on 203 and 300 dpi), the narrowest that is at
// least MinimumModuleMm; the barcode is then wider than the box.
double BarcodeModuleMm(const BarcodeImage& image, double widthMm, double dotsPerInch);
// The whole barcode, quiet zones included, as BarcodeRects lays it out.
QRectF BarcodeArea(const BarcodeImage& image, double x, double y, double widthMm, double dotsPerInch);
// The bars of image laid out from (x, y) with the module of BarcodeModuleMm, in millimetres. With the
// resolution known the image starts on a dot, so every bar and space is a whole number of dots.
QList<QRectF> BarcodeRects(const BarcodeImage& image, double x, double y, double widthMm, double dotsPerInch);
