#pragma once

#include "printing/barcode.h"

#include <QImage>
#include <QList>
#include <QString>

class LabelPrinterOfKind;
struct SampleRow;

// The widths of the bars and spaces of the barcode in modules, from its first bar to its last.
QList<int> NominalRuns(const BarcodeImage& image);

// What zbarimg reads in the image (black dots 0 in a Format_Grayscale8 image), saved to `file` first with
// a light margin around it; its error text when it reads nothing.
QString Scan(const QImage& image, const QString& file);

// Waits for a label of each row at `queue`, then a second more: each row's barcode scanned on exactly one
// label (the images kept as `scans`-N.png). Empty when so, else what was scanned.
QString EachRowOnce(const LabelPrinterOfKind& queue, const QList<SampleRow>& rows, const QString& scans);

// Whether a row of the printed image crosses the barcode with every bar and space its nominal width in
// whole dots at `dpi` (the label's 32 mm barcode box): empty when one does, else what the closest row had.
QString WholeDotBarsProblem(const QImage& image, const BarcodeImage& barcode, double dpi);

// Page `page` (from 1) of a PDF rendered at `dpi` without smoothing, as black (0) and white (255) dots in
// a Format_Grayscale8 image; null when it could not be rendered.
QImage PdfPageDots(const QString& pdf, int page, int dpi);

// How closely a printed label's dots follow the PDF page's: for each side, the share of its dark dots
// that have a dark dot of the other within one dot, over the whole label and over the rows outside the
// barcode (its texts, titles and rule), and the ratio of the dark dot counts (printed / page).
struct DotsMatch {
    double printed = 0;     // of the printed dark dots
    double page = 0;        // of the page's dark dots
    double printedText = 0; // the same outside the barcode's rows
    double pageText = 0;
    double darkRatio = 0;
    // At least 0.95 each way (0.90 outside the barcode) and dark counts within 0.8 to 1.25 of each other.
    bool close() const;
    QString describe() const;
};

// Compares what a printer received with the PDF page for it at the printer's resolution; the printed dot
// (x, y) is the page's dot (x, y) + `offset` (the dots a driver leaves off at the top and left). Page dots
// the printer never received count as missing.
DotsMatch CompareDots(const QImage& printed, const QImage& page, QPoint offset);
