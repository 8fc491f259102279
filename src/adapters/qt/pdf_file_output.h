#pragma once

#include "adapters/qt/label_output.h"
#include "adapters/qt/page_painter.h"

class QPrinter;
class SerialWorker;

// A PDF file the QPrinter writes itself (its output file): the labels are painted on the QPrinter as the
// file's pages, and finish() ends the file.
class PdfFileOutput : public LabelOutput {
public:
    PdfFileOutput(QPrinter& printer, SerialWorker* worker) : m_printer(printer), m_pages(worker) {}
    // A file never finished is still ended, so that what was painted is a whole file.
    ~PdfFileOutput() override;

    Status add(LabelDrawing label) override;
    Status finish() override;

private:
    QPrinter& m_printer;
    PagePainter m_pages;
    bool m_started = false;
};
