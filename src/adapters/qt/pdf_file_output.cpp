#include "adapters/qt/pdf_file_output.h"

#include "common/units.h"
#include "printing/printer_texts.h"

#include <QDebug>
#include <QPrinter>
#include <utility>

PdfFileOutput::~PdfFileOutput() {
    // No window is left to show a failure: it goes to the log.
    if (m_started && !m_pages.end())
        qWarning().noquote() << PrinterUnusableText();
}

Status PdfFileOutput::add(LabelDrawing label) {
    // Read here: the worker does not touch the printer's settings.
    const double dotsPerMm = m_printer.resolution() / MillimetresPerInch;
    if (!m_pages.add(std::move(label), m_printer, dotsPerMm, LabelOriginDots(m_printer)))
        return Status::failure(PrinterUnusableText());
    m_started = true;
    return {};
}

Status PdfFileOutput::finish() {
    m_started = false;
    const bool ended = m_pages.end();
    return ended && m_printer.printerState() != QPrinter::Error ? Status()
                                                                : Status::failure(PrinterUnusableText());
}
