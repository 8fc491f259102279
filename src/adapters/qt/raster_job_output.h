#pragma once

#include "adapters/cups/raster_document.h"
#include "adapters/qt/label_output.h"

#include <memory>

class QIODevice;
class QPrinter;
class QueueJobs;

// A raster job to a queue whose driver takes raster (a label printer's CUPS raster, or a driverless
// printer's PWG raster): each label's sheets as the print head's dots, written to the job's buffer, and
// sent by finish() through the run's queue jobs. Painting dots is quick: no worker, and a failure shows at
// its label.
class RasterJobOutput : public LabelOutput {
public:
    RasterJobOutput(QPrinter& printer, QueueJobs& queue, std::unique_ptr<QIODevice> buffer,
                    RasterDocument::Kind kind);
    // A job never finished is dropped with its buffer.
    ~RasterJobOutput() override;

    Status add(LabelDrawing label) override;
    Status finish() override;

private:
    bool addPages(const LabelDrawing& label);

    QPrinter& m_printer;
    QueueJobs& m_queue;
    std::unique_ptr<QIODevice> m_buffer;
    // Writes to m_buffer, so it goes first.
    std::unique_ptr<RasterDocument> m_raster;
    bool m_failed = false;
    bool m_started = false;
};
