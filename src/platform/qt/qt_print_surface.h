#pragma once

#include "printing/print_surface.h"

#include <QFont>
#include <chrono>
#include <memory>
#include <vector>

class QBuffer;
class QPagedPaintDevice;
class QPainter;
class QPdfWriter;
class QPrinter;

// Prints what the QPrinter is set to: a CUPS queue or a PDF file. Each document is recorded first and
// drawn at its end, so that an aborted document never reaches the printer. For a queue the document is
// drawn into a PDF with the printer's page layout and resolution and submitted through libcups, with the
// print dialog's choices (paper, copies, sides) as job options; endDocument succeeds only once the
// scheduler has accepted the whole job. The exchange runs on a worker thread while the event loop keeps
// running, and ends after a bounded wait or on the cancel check. A file is written by the QPrinter itself.
class QtPrintSurface : public PrintSurface {
public:
    // PerLabel: every document is its own print job. OneJob: documents become pages of a single job,
    // sent by finish(), or when the surface goes if finish() was not called.
    enum class Jobs { PerLabel, OneJob };
    explicit QtPrintSurface(QPrinter& printer, Jobs jobs = Jobs::PerLabel);
    ~QtPrintSurface() override;

    // How long a job may wait for the print scheduler before it fails.
    static constexpr std::chrono::milliseconds DefaultSubmitTimeout{30000};
    void setSubmitTimeout(std::chrono::milliseconds timeout) { m_submitTimeout = timeout; }

    double printableWidth() const override;
    double printableHeight() const override;
    double resolution() const override;
    double textWidth(const QString& text) override;
    double textHeight(const QString& text) override;
    void printText(const QString& text) override;
    void drawPicture(const BarcodeImage& image, double x, double y, double widthMm) override;
    void drawLine(double x1, double y1, double x2, double y2) override;
    void newPage() override;
    Status endDocument() override;
    void abortDocument() override;
    bool documentOpen() const override { return m_open; }
    // Ends the single job of Jobs::OneJob.
    Status finish();

    struct Op;

private:
    QFont currentFont() const;
    void open();
    void paint(QPainter& painter, QPagedPaintDevice& device, const Op& op) const;
    // Whether documents go to a CUPS queue through libcups rather than being written by the QPrinter.
    bool toQueue() const;
    void setUpWriter(QPdfWriter& writer) const;
    Result<QByteArray> renderPdf(const std::vector<Op>& ops) const;
    Status submit(QByteArray pdf, bool waitWithEvents) const;
    Status endOneJobDocument(const std::vector<Op>& ops);

    QPrinter& m_printer;
    Jobs m_jobs;
    std::chrono::milliseconds m_submitTimeout = DefaultSubmitTimeout;
    bool m_open = false;
    std::vector<Op> m_ops;
    // Jobs::OneJob: the painter of the single job, on the QPrinter or, for a queue, on a PDF in memory.
    std::unique_ptr<QBuffer> m_jobBuffer;
    std::unique_ptr<QPdfWriter> m_jobWriter;
    std::unique_ptr<QPainter> m_jobPainter;
    bool m_jobStarted = false;
    // Measuring fonts is costly; the renderer measures many prefixes in one font.
    FontState m_measuredFont;
    bool m_haveMetrics = false;
    struct Metrics;
    std::unique_ptr<Metrics> m_metrics;
};
