#pragma once

#include <QList>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <optional>

// Properties of the current printer, exchanged as the platform's numeric values: paper size codes
// (256 = a user-defined size), orientation 1 portrait / 2 landscape, paper bin codes, print quality in
// dots per inch, colour 1 monochrome / 2 colour, duplex 1 simplex / 2 long edge / 3 short edge, and
// scale in percent.
enum class PrinterProperty { PaperSize, Orientation, PaperBin, PrintQuality, ColourMode, Duplex, Scale };

namespace PaperCodes {
inline constexpr int UserDefined = 256;
}

// One paper size a printer accepts: its paper size code and its size in twips. A paper without a standard
// code (a label printer's labels and rolls) has the user-defined code and the queue's own name for it.
struct AcceptedPaper {
    int code = 0;
    QSizeF twips;
    QString name = {};
    bool operator==(const AcceptedPaper&) const = default;
};

// Where a print run prints: the queue, its paper, resolution, copies and orientation. The print dialog
// answers with one, the command line builds one, and the adapter applies it in one place. An empty
// paper or a zero resolution means the queue's own default.
struct PrinterSelection {
    QString queue = {};
    QString paper = {}; // a media name the queue knows ("w171h85", "iso_a4_210x297mm") or "WxHmm"
    int resolution = 0;
    int copies = 0;      // 0 keeps the printer's
    int orientation = 0; // 0 keeps the printer's, 1 portrait, 2 landscape
    bool operator==(const PrinterSelection&) const = default;
};

// The printer the print runs go back to: remembered by SavePrinterSettings, re-applied by
// RestorePrinterSettings. Empty (no name, zeros) until the first save.
struct PrinterSettingsRecord {
    QString deviceName;
    int paperSize = 0;
    int orientation = 0;
    int paperBin = 0;
    bool operator==(const PrinterSettingsRecord&) const = default;
};

// The installed printers and the one current printer that every print goes to. A property the
// current printer does not support is refused (false or no value); nothing here shows a message.
class PrinterSystem {
public:
    virtual ~PrinterSystem() = default;

    // Device names of the installed printers, in the system's order.
    virtual QStringList installedPrinters() = 0;
    // Device name of the current printer; empty when there is none.
    virtual QString currentPrinter() = 0;
    // Makes the installed printer at `index` of installedPrinters() current.
    virtual bool makeCurrent(int index) = 0;

    virtual std::optional<QString> driverName() = 0;
    virtual std::optional<QString> port() = 0;
    virtual std::optional<int> property(PrinterProperty which) = 0;
    virtual bool setProperty(PrinterProperty which, int value) = 0;
    // The size of the current paper, as the driver defines it, in twips.
    virtual std::optional<QSizeF> pageSizeTwips() = 0;
    // Makes the paper a user-defined size (paper size code 256).
    virtual bool setUserPageSizeTwips(const QSizeF& twips) = 0;
    // The paper sizes the current printer accepts, by ascending code, one entry per code except the named
    // papers of the user-defined code, in the queue's order.
    virtual QList<AcceptedPaper> acceptedPaperSizes() = 0;

    // The current printer as a selection, and a selection applied to it: an empty queue keeps the current
    // printer. False when a part of it (the paper, as a rule) was refused; the rest is still applied.
    virtual PrinterSelection selection() = 0;
    virtual bool select(const PrinterSelection& selection) = 0;

    // The settings saved for the print runs to go back to. They belong to the current printer, so they
    // live and die with this object, not with the process.
    const PrinterSettingsRecord& savedSettings() const { return m_saved; }
    void setSavedSettings(const PrinterSettingsRecord& saved) { m_saved = saved; }

private:
    PrinterSettingsRecord m_saved;
};
