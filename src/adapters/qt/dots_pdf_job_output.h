#pragma once

#include "adapters/qt/label_output.h"

#include <QPainter>
#include <memory>

class QIODevice;
class QPdfWriter;
class QPrinter;
class QueueJobs;

// A PDF job to a queue whose driver rasterises PDF with Ghostscript itself (a label printer on a
// foomatic-rip driver): each label's sheets as the print head's dots at the queue's resolution, one black
// and white image a page placed on that resolution's grid from the sheet's top-left corner, so that the
// driver's rasteriser puts every dot back where it was and bars keep their widths in whole dots.
class DotsPdfJobOutput : public LabelOutput {
public:
    DotsPdfJobOutput(QPrinter& printer, QueueJobs& queue, std::unique_ptr<QIODevice> buffer);
    // A job never finished is dropped with its buffer.
    ~DotsPdfJobOutput() override;

    Status add(LabelDrawing label) override;
    Status finish() override;

private:
    bool addPages(const LabelDrawing& label);

    QPrinter& m_printer;
    QueueJobs& m_queue;
    std::unique_ptr<QIODevice> m_buffer;
    // Writes to m_buffer, so it goes first; the painter ends before it.
    std::unique_ptr<QPdfWriter> m_writer;
    QPainter m_painter;
    bool m_failed = false;
    bool m_started = false;
};
