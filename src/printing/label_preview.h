#pragma once

#include "common/result.h"
#include "layout/layout_selection.h"
#include "layout/print_adjustments.h"
#include "printing/label_drawing.h"
#include "printing/label_fit.h"
#include "printing/screen_surface.h"

#include <QString>
#include <QStringList>

class QPainter;
class RecordSource;

// What the label preview needs besides the record: the print adjustments (saved or not; a stored one that
// a run would refuse is shown as the run's message) and the two title lines.
struct PreviewSetup {
    Result<PrintAdjustments> adjustments = PrintAdjustments{};
    LabelTitles titles;
};

// One record as the preview shows it: its label, or why a run would refuse it.
struct RecordPreview {
    int row = 0;         // from 0, in the order of the statement
    bool exists = false; // the statement has a record at that row
    QString code;        // as read; empty when the record could not be read
    QStringList fields;  // code, two texts and price as read; empty when the record could not be read
    LabelDrawing label;  // empty when the record is refused
    // The parts of the label that reach past the printable area: the printer leaves them out.
    QList<ElementOutside> outside;
    QString message;      // the run's message for a refused record; empty when the label was drawn
    bool hasNext = false; // a record follows this one

    // The fields were read: the label can be drawn from them.
    bool readable() const { return exists && message.isEmpty(); }
};

// Reads the record at `row` (from 0) as a run reads it, and whether a record follows; the label is not
// drawn. The records are only read; the cursor is left past the record.
RecordPreview ReadPreviewRecord(RecordSource& records, int row);

// The preview of a record read by ReadPreviewRecord with its label drawn through the print run, on the
// screen surface: the same checks, barcode and renderer as a printed label, nothing sent to a printer.
// The label is drawn from the fields kept, as often as the adjustments or titles change; `records` are
// the run's and none is read. A record that could not be read keeps its message.
RecordPreview DrawPreviewLabel(const RecordPreview& read, RecordSource& records, const PreviewSetup& setup,
                               ScreenSurface& surface);

// Paints sheet `page` (from 0) of the label as white paper whose top-left corner lies at the painter's
// origin, dotsPerMm painter units per millimetre, whatever the resolution of the painter's device. The
// label is clipped to the sheet; the outline of the printable area is dotted in light grey and the bands
// the printer leaves blank are hatched. The parts in `outside` are framed in red.
void PaintPreviewPage(QPainter& painter, const LabelDrawing& label, const PaperGeometry& paper, int page,
                      double dotsPerMm, const QList<ElementOutside>& outside = {});

// What the preview says under a label whose parts reach past the printable area; empty when none does.
QString OutsideNote(const QList<ElementOutside>& outside);

// The preview's text for a record: its row number (from 1) and code.
QString RecordCaption(const RecordPreview& preview);
