#pragma once

#include "common/result.h"
#include "printing/label_inputs.h"
#include "printing/print_surface.h"

#include <QLocale>
#include <QString>

// Module1: draws one label for one record on a print surface. One label is one document.
namespace Module1 {

// Everything one label shows: the holder's record and the two title lines.
struct LabelContent {
    LabelInputs inputs;
    QString title1;
    QString title2;
};

// What happens between passes of the body: pending events run (a cancel click arrives there) and the
// progress text is shown.
class LabelProgress {
public:
    virtual ~LabelProgress() = default;
    virtual void processEvents() {}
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

// SIZE1..SIZE3 as the user typed them, read once for a whole run: numbers in the user's locale (or
// plainly) within PrintPositionRecord's adjustment range, with a font step that leaves the smallest text
// above 0 points. A value out of the range, of whatever size, is refused naming the adjustment.
Result<PrintAdjustments> ParsePrintAdjustments(const QString& size1, const QString& size2,
                                               const QString& size3);
// Takes the offsets and checks the record before anything is drawn.
Status CheckLabelInputs(LabelJob& job);
void PrepareLabelPrinter(LabelJob& job);
void PrintLabelHeader(LabelJob& job);
Result<LabelOutcome> PrintLabelBody(LabelJob& job);

// The price source in the currency format of the user's locale (Japanese where the locale is C/POSIX).
// A price too large to be shown exactly is refused.
Result<QString> PriceText(const QString& priceSource);
// The locale a price is shown in: the process's own, or Japan's where that is C/POSIX.
QLocale PriceLocale(const QLocale& process);
// "4  901234  567894": the first digit, then six, then the rest, two spaces apart.
QString CodeDigits(const QString& codeCopy);
// A number typed by the user, read the way the user's locale writes it (or plainly).
Result<double> ParseUserNumber(const QString& text, const QString& what);
int RoundHalfEven(double value);

// Draws the label and ends its document. On any failure and on cancel the document is aborted, so
// nothing of the label is sent and the next label starts a document of its own. When the printer does not
// take the document, the error names the record's code.
Result<LabelOutcome> RenderLabel(PrintSurface& surface, const LabelContent& content, LabelProgress& progress);

} // namespace Module1
