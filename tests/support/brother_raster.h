#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>

// A page as the P-touch/QL raster driver (rastertoptch) sends it to a QL label printer.
//
// The image is the label as printed, seen from its printed side with the edge that leaves the printer
// first at the top: one row per raster line, in the order they were sent. A QL prints each line across
// the tape and the first dot of a line in the stream is the tape's right-hand edge, so each line is
// mirrored into its row; the page of the document then reads upright in the image. The driver right-aligns
// the page on the head (its leftmost dots fall off when the page is wider than the head) and leaves out
// the margin it asks the printer to feed blank before and after the lines.
struct BrotherPage {
    QImage image;            // Format_Grayscale8, 0 (dot printed) or 255
    int dotsPerLine = 0;     // the head's dots across the tape: bytes per line × 8
    int rasterLines = 0;     // lines the print information announced (0: none was sent)
    int mediaType = 0;       // ESC i z: 0x0a continuous tape, 0x0b die-cut labels (0: not sent)
    int mediaWidthMm = 0;    // ESC i z
    int mediaLengthMm = 0;   // ESC i z (0 for continuous tape)
    int marginDots = 0;      // ESC i d: fed blank before and after the lines
    bool compressed = false; // M 2: the lines came as TIFF PackBits
    bool autoCut = false;    // ESC i M bit 6
    bool lastPage = false;   // ended with 0x1a (print and feed) rather than a form feed
};

// Every page of a job: leading invalidate bytes (0x00), ESC @, the ESC i settings, M (compression), the
// lines g 0 n / G n1 n2 (raw or PackBits) and Z (blank), and 0x0c / 0x1a ending a page. Nothing for input
// that is not such a job; a page the job does not end is left out.
QList<BrotherPage> DecodeBrotherRaster(const QByteArray& job);
