#pragma once

#include "common/result.h"
#include "printing/barcode.h"

#include <QRectF>
#include <QString>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

// The parts of a label, as the renderer draws them; a surface that lays the label out keeps where each has
// ink, so that one falling outside the printable area can be named.
enum class LabelElement { Other, Title1, Rule, Text1, Text2, Price, Title2, Barcode, CodeDigits };

// The print device as the label renderer sees it. Units are millimetres from the top-left corner of the
// printable area, font sizes points; a text position is the top-left corner of its first character cell.
// The first output opens a document implicitly; endDocument sends it, abortDocument drops it unsent.
class PrintSurface {
public:
    virtual ~PrintSurface() = default;

    virtual double printableWidth() const = 0;
    virtual double printableHeight() const = 0;
    // Dots per inch of the device, 0 when unknown.
    virtual double resolution() const = 0;
    // The whole sheet, in millimetres from the top-left corner of the printable area (so its corner lies
    // at minus the margins). By default the printable area itself.
    virtual QRectF paperRect() const { return {0, 0, printableWidth(), printableHeight()}; }

    double currentX() const { return m_x; }
    double currentY() const { return m_y; }
    void setCurrentX(double x) { m_x = x; }
    void setCurrentY(double y) { m_y = y; }

    void setFontName(const QString& family) { m_font.family = family; }
    void setFontSize(double points) { m_font.size = points; }
    void setFontBold(bool on) { m_font.bold = on; }
    void setFontItalic(bool on) { m_font.italic = on; }
    QString fontName() const { return m_font.family; }
    double fontSize() const { return m_font.size; }
    bool fontBold() const { return m_font.bold; }
    bool fontItalic() const { return m_font.italic; }
    // Width of drawn lines, in dots of a 300 dpi printer (about 0.085 mm each), whatever the device.
    void setLineWidth(int width) { m_lineWidth = width; }
    int lineWidth() const { return m_lineWidth; }
    // The part of the label drawn next.
    void setElement(LabelElement element) { m_element = element; }
    LabelElement element() const { return m_element; }

    virtual double textWidth(const QString& text) = 0;
    virtual double textHeight(const QString& text) = 0;

    // Prints at the current position in the current font, then moves to the start of the next line.
    virtual void printText(const QString& text) = 0;
    // Draws the barcode widthMm wide at its own height.
    virtual void drawPicture(const BarcodeImage& image, double x, double y, double widthMm) = 0;
    virtual void drawLine(double x1, double y1, double x2, double y2) = 0;
    virtual void newPage() = 0;
    // Whether the barcode of the open document lies whole on the printable area and the texts and lines
    // drawn so far leave at least half of its bars' height clear across it (where a scanner reads). A
    // surface that does not lay out what it is given (a recording) answers Clear.
    enum class BarcodeClearance { Clear, CutAcross, CutAlong, CoveredByText, CoveredByLine };
    virtual BarcodeClearance barcodeClearance() const { return BarcodeClearance::Clear; }
    // Ends the open document and sends it; does nothing when none is open.
    virtual Status endDocument() = 0;
    // Drops the open document; nothing of it is sent.
    virtual void abortDocument() = 0;
    virtual bool documentOpen() const = 0;

    // Asked while endDocument waits for the printer; when it answers true the document is dropped, as far
    // as it can still be, and endDocument fails.
    void setCancelCheck(std::function<bool()> check) { m_cancelCheck = std::move(check); }
    // Told while endDocument waits for the printer to take more labels (`waiting` true, with what the
    // printer reports in the user's words, possibly empty), and once more when the wait is over.
    // `held`: of the labels sent, by number, those that at this answer wait at a paused printer without
    // having started (see heldLabels()).
    using PrinterWait =
        std::function<void(bool waiting, const QString& condition, const std::vector<int>& held)>;
    void setPrinterWaitHandler(PrinterWait handler) { m_printerWait = std::move(handler); }

    // What is not certain of the labels sent so far. Labels are numbered from 1 in the order they were
    // sent; endDocument's successes count them.
    struct SendDoubts {
        // The label after the last one sent: its document reached the printer but no answer came, so it
        // may print. 0 when none.
        int uncertainLabel = 0;
        // Sent, then lost or dropped by the printer's scheduler before the printer started them: not
        // printed.
        std::vector<int> lostLabels;
        // Sent, then lost or dropped by the scheduler after the printer may have started them: they may
        // have printed.
        std::vector<int> possiblyPrintedLabels;
        // Sent, but whether the scheduler still has them could not be asked.
        std::vector<int> unconfirmedLabels;
        // Taken by a scheduler that then restarted: it may print them a second time.
        std::vector<int> possiblyTwiceLabels;
        bool any() const {
            return uncertainLabel > 0 || !lostLabels.empty() || !possiblyPrintedLabels.empty() ||
                   !unconfirmedLabels.empty() || !possiblyTwiceLabels.empty();
        }
    };
    // Asks the printer again where a failure left doubt; may wait a few seconds for it to answer.
    virtual SendDoubts checkSent() { return {}; }

    // A print job the printer's scheduler took: its number and its uuid (empty when not told).
    struct SentJob {
        int id = 0;
        QByteArray uuid;
        // It waits at a paused printer: nothing of it has reached the printer yet.
        bool held = false;
        bool operator==(const SentJob&) const = default;
    };
    // The job the last document sent became; unset for an output that is no print queue, or while the
    // labels are pages of a single job not yet sent.
    virtual std::optional<SentJob> lastJob() const { return std::nullopt; }
    // Starts watching the jobs of the run before the first is sent, where the output sends jobs to a
    // scheduler that can be watched; the watch's number.
    virtual std::optional<qint64> watchJobs() { return std::nullopt; }
    // Of the labels sent, by number, those that at the printer's last answer waited at a paused printer
    // without having started. Only an output that sends each label as a job of its own knows.
    virtual std::vector<int> heldLabels() const { return {}; }

    struct FontState {
        QString family;
        double size = 9;
        bool bold = false;
        bool italic = false;
        bool operator==(const FontState&) const = default;
    };
    const FontState& fontState() const { return m_font; }

protected:
    bool cancelRequested() const { return m_cancelCheck && m_cancelCheck(); }

    double m_x = 0;
    double m_y = 0;
    FontState m_font;
    int m_lineWidth = 1;
    LabelElement m_element = LabelElement::Other;
    std::function<bool()> m_cancelCheck;
    PrinterWait m_printerWait;
};
