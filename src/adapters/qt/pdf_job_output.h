#pragma once

#include "adapters/qt/label_output.h"
#include "adapters/qt/page_painter.h"

#include <memory>

class QIODevice;
class QPdfWriter;
class QPrinter;
class QueueJobs;
class SerialWorker;

// A PDF job to a queue whose driver takes PDF (the scheduler's filters rasterise it): the labels are
// painted into a PDF with the printer's page layout and resolution, written to the job's buffer, and sent
// by finish() through the run's queue jobs.
class PdfJobOutput : public LabelOutput {
public:
    PdfJobOutput(QPrinter& printer, QueueJobs& queue, std::unique_ptr<QIODevice> buffer,
                 SerialWorker* worker);
    // A job never finished is dropped with its buffer.
    ~PdfJobOutput() override;

    Status add(LabelDrawing label) override;
    Status finish() override;

private:
    QPrinter& m_printer;
    QueueJobs& m_queue;
    std::unique_ptr<QIODevice> m_buffer;
    std::unique_ptr<QPdfWriter> m_writer;
    PagePainter m_pages;
    bool m_started = false;
};
