#pragma once

#include "printing/print_surface.h"

#include <QList>
#include <QStringList>
#include <memory>

// One drawing call as the recording surface saw it.
struct RecordedCall {
    enum Kind { Text, Picture, Line, NewPage };
    Kind kind = Text;
    double x = 0, y = 0;
    double x2 = 0, y2 = 0;        // line end
    double width = 0, height = 0; // picture size
    PrintSurface::FontState font;
    int lineWidth = 0;
    QString text; // text, or the picture's code
};

// Everything every recording surface of a test sent or dropped.
struct PrintLog {
    QList<QList<RecordedCall>> documents; // ended documents
    int aborted = 0;                      // documents dropped unsent
};

// The code each printed label's barcode carries, in the order printed.
QStringList PrintedCodes(const PrintLog& log);

// Records every call with its coordinates. Text metrics are simple and exact: a character is 0.2 mm per
// point wide and a line 0.45 mm per point high, so 9 pt gives a line height of 4 mm.
class RecordingSurface : public PrintSurface {
public:
    explicit RecordingSurface(std::shared_ptr<PrintLog> log = std::make_shared<PrintLog>())
        : log(std::move(log)) {}

    double printableWidth() const override { return width; }
    double printableHeight() const override { return height; }
    double resolution() const override { return 0; }
    double textWidth(const QString& text) override { return text.size() * fontSize() * 0.2; }
    double textHeight(const QString&) override { return fontSize() * 0.45; }
    void printText(const QString& text) override;
    void drawPicture(const BarcodeImage& image, double x, double y, double widthMm) override;
    void drawLine(double x1, double y1, double x2, double y2) override;
    void newPage() override;
    Status endDocument() override;
    void abortDocument() override;
    bool documentOpen() const override { return open; }

    double width = 60;
    double height = 40;
    bool failOnEnd = false; // the device refuses the document
    bool open = false;
    QList<RecordedCall> current;
    std::shared_ptr<PrintLog> log;
};
