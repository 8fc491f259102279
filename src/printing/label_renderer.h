#pragma once

#include "common/result.h"
#include "layout/layout_selection.h"
#include "layout/print_adjustments.h"
#include "printing/barcode.h"
#include "printing/label_record.h"
#include "printing/print_surface.h"

#include <QLocale>
#include <QString>

// Module1: draws one label for one record on a print surface. One label is one document.
namespace Module1 {

// Everything one label shows: its record, the record's barcode (empty when the record has no code), the
// adjustments it is drawn with and the two title lines.
struct LabelContent {
    LabelRecord record;
    BarcodeImage barcode;
    PrintAdjustments adjustments;
    LabelTitles titles;
};

// What happens between passes of the body: the progress text is shown, and a cancel is asked for.
class LabelProgress {
public:
    virtual ~LabelProgress() = default;
    // Before each pass over the code, ahead of its cancel check.
    virtual void passStarting() {}
    virtual void setProgressText(const QString&) {}
    // Whether the label being drawn is to be dropped.
    virtual bool cancelled() const { return false; }
};

enum class LabelOutcome { Printed, Cancelled };

// State of one label while it is drawn.
struct LabelJob {
    PrintSurface& surface;
    const LabelContent& content;
    LabelProgress& progress;
    // The label's own names for these are X0, Y0, A, LineHeight, LinesPerPage and WidthLimit.
    double offsetX = 0;    // horizontal offset, mm
    double offsetY = 0;    // vertical offset, mm
    double fontAdjust = 0; // font size adjustment, points
    int lineHeight = 0;    // mm
    int linesPerPage = 0;
    int widthLimit = 0; // mm
};

// The width of the box the label draws its barcode in, in millimetres.
inline constexpr double LabelBarcodeWidthMm = 32;

// Takes the offsets and checks the label before anything is drawn.
Status CheckLabelContent(LabelJob& job);
void PrepareLabelPrinter(LabelJob& job);
void PrintLabelHeader(LabelJob& job);
Result<LabelOutcome> PrintLabelBody(LabelJob& job);

// The price in the currency format of the user's locale (Japanese where the locale is C/POSIX).
QString PriceText(double price);
// The locale a price is shown in: the process's own, or Japan's where that is C/POSIX.
QLocale PriceLocale(const QLocale& process);
// "4  901234  567894": the first digit, then six, then the rest, two spaces apart.
QString CodeDigits(const QString& code);
int RoundHalfEven(double value);

// Draws the label and ends its document. On any failure and on cancel the document is aborted, so
// nothing of the label is sent and the next label starts a document of its own. When the printer does not
// take the document, the error names the record's code.
Result<LabelOutcome> RenderLabel(PrintSurface& surface, const LabelContent& content, LabelProgress& progress);

} // namespace Module1
