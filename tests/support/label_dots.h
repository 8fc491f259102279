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
