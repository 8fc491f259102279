#pragma once

#include "printing/print_surface.h"

#include <QFont>
#include <memory>
#include <vector>

class QPainter;
class QPrinter;

// Paints on a QPrinter (a real printer or a PDF file). Each document is recorded first and painted on
// the printer at its end, so that an aborted document never reaches it.
class QtPrintSurface : public PrintSurface {
public:
    // PerLabel: every document is its own print job. OneJob: documents become pages of a single job,
    // sent by finish() (used to render many labels into one file).
    enum class Jobs { PerLabel, OneJob };
    explicit QtPrintSurface(QPrinter& printer, Jobs jobs = Jobs::PerLabel);
    ~QtPrintSurface() override;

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
    void paint(QPainter& painter, const Op& op) const;

    QPrinter& m_printer;
    Jobs m_jobs;
    bool m_open = false;
    std::vector<Op> m_ops;
    std::unique_ptr<QPainter> m_jobPainter; // Jobs::OneJob only
    bool m_jobStarted = false;
    // Measuring fonts is costly; the renderer measures many prefixes in one font.
    FontState m_measuredFont;
    bool m_haveMetrics = false;
    struct Metrics;
    std::unique_ptr<Metrics> m_metrics;
};
