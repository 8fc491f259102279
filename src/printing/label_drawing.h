#pragma once

#include "printing/print_surface.h"

#include <QFont>
#include <QImage>
#include <QList>
#include <QRectF>
#include <QString>
#include <variant>
#include <vector>

class QPagedPaintDevice;
class QPaintDevice;
class QPainter;

// One label as the renderer drew it on a print surface: texts with their fonts, barcode bars, lines and
// page breaks, in millimetres from the top-left corner of the printable area. The printer paints it at
// its resolution and the preview at the screen's, so both show the very same drawing.
class LabelDrawing {
public:
    struct Text {
        double x = 0, y = 0; // top-left corner of the first character cell
        QFont font;
        QString text;
    };
    struct Bars {
        QList<QRectF> rects;
    };
    struct Line {
        double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        int width = 1; // in dots of a 300 dpi printer
    };
    struct Page {};
    using Op = std::variant<Text, Bars, Line, Page>;

    template <typename T> void add(T op) { m_ops.emplace_back(std::in_place_type<T>, std::move(op)); }
    void clear() { m_ops.clear(); }
    bool isEmpty() const { return m_ops.empty(); }
    const std::vector<Op>& ops() const { return m_ops; }
    // Sheets the label takes: one, and one more for each page break.
    int pageCount() const;

    // Paints every sheet on painter, whose device is `device` with dotsPerMm dots per millimetre, starting
    // a new page of it at each page break. False when the device could not start a page.
    bool paint(QPainter& painter, double dotsPerMm, QPagedPaintDevice& device) const;
    // Paints only sheet `page` (from 0).
    void paintPage(QPainter& painter, double dotsPerMm, int page) const;
    // Sheet `page` as the print head's dots: a white image of `dots`, the printable area's corner at
    // `origin` (in dots), every dot black or white. Nothing is smoothed, so bars laid out on whole dots
    // keep their widths and texts get no grey edges. Null when the image could not be made.
    QImage paintDots(int page, QSize dots, QPoint origin, double dotsPerMm) const;

private:
    static void paintOp(QPainter& painter, double dotsPerMm, const Op& op, bool wholeDots = false);

    std::vector<Op> m_ops;
};

// Where one part of a label has ink: the glyphs' own outlines, the bars, the rule with its width; in
// millimetres from the top-left corner of the printable area, on sheet `page` (from 0).
struct ElementInk {
    LabelElement element = LabelElement::Other;
    int page = 0;
    QRectF rect;
};

// A print surface that records each document as a LabelDrawing; what becomes of a document at its end
// is the subclass's business. Texts are measured on measuringDevice(), whose resolution is resolution().
class DrawingSurface : public PrintSurface {
public:
    DrawingSurface();
    ~DrawingSurface() override;

    double textWidth(const QString& text) override;
    double textHeight(const QString& text) override;
    void printText(const QString& text) override;
    void drawPicture(const BarcodeImage& image, double x, double y, double widthMm) override;
    void drawLine(double x1, double y1, double x2, double y2) override;
    void newPage() override;
    void abortDocument() override;
    bool documentOpen() const override { return m_open; }
    BarcodeClearance barcodeClearance() const override;
    // Where each part of the open document has ink; texts are measured only when asked.
    QList<ElementInk> elementInks() const;

protected:
    virtual QPaintDevice* measuringDevice() = 0;
    // Closes the open document and hands over what was drawn on it.
    LabelDrawing takeDocument();

private:
    struct MeasuredFont;
    // The font of the current state, made for the measuring device, with its metrics. Kept per state:
    // making them is costly, and a label uses only a few fonts, the same on every label.
    const MeasuredFont& currentFont();
    void open() { m_open = true; }

    bool m_open = false;
    LabelDrawing m_document;
    // A text of the open document, measured only when the barcode's clearance asks about it.
    struct PlacedText {
        double x = 0;
        double y = 0;
        double cellHeight = 0; // mm
        std::size_t font = 0;  // in m_fonts
        QString text;
        LabelElement element = LabelElement::Other;
        int page = 0;
    };
    // The ink of the texts that may reach the bars: the glyphs' own outlines, in millimetres.
    QList<QRectF> textInkNear(double top, double bottom) const;

    // Where the open document has ink, in millimetres: its texts, lines and barcode bars.
    QList<PlacedText> m_texts;
    QList<QRectF> m_lineInk;
    QList<QRectF> m_barInk;
    // The ink of the lines and the barcode, by part and sheet.
    QList<ElementInk> m_drawnInk;
    int m_page = 0;
    std::vector<MeasuredFont> m_fonts;
};
