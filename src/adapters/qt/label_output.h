#pragma once

#include "common/result.h"
#include "printing/label_drawing.h"

#include <QRectF>
#include <memory>

class QPrinter;
class QueueJobs;
class SerialWorker;

// How a run's labels become print jobs: every label a job of its own, or every label pages of one job.
enum class PrintJobs { PerLabel, OneJob };

// Where the label is laid out on the printer's sheet, in millimetres from the sheet's top-left corner: the
// printable area, or on a full-page layout the sheet less the margins it keeps (a label printer's head
// that does not reach the tape's sides).
QRectF LabelArea(const QPrinter& printer);
// The printer's whole sheet, in millimetres from the top-left corner of the label's area.
QRectF PrinterSheet(const QPrinter& printer);
// Where the label's area starts on what a painter of the printer's layout paints on, in its dots.
QPointF LabelOriginDots(const QPrinter& printer);
// Sheet `page` of the label as the print head's dots at the printer's resolution: the whole sheet, every
// dot black or white (LabelDrawing::paintDots). Null when the image could not be made.
QImage SheetDots(const QPrinter& printer, const LabelDrawing& label, int page);

// Where the labels of one print job go. The first label starts the job; a job whose first label failed
// never started and is dropped. Only finish() sends the job: one dropped unfinished sends nothing (a file
// is ended, so that what was painted is a whole file), as no answer could reach anyone from a destructor.
class LabelOutput {
public:
    virtual ~LabelOutput() = default;
    // Adds the label as the job's next sheets. After a failure the job takes no more labels.
    virtual Status add(LabelDrawing label) = 0;
    // Ends the job and sends it.
    virtual Status finish() = 0;
};

// The output for a job starting now on what the printer is set to: the file it writes, or for a queue a
// document of the kind its driver takes, with the run's queue jobs. Pages are painted on `worker` where
// one is given.
Result<std::unique_ptr<LabelOutput>> OpenLabelOutput(QPrinter& printer, QueueJobs& queue,
                                                     SerialWorker* worker);
