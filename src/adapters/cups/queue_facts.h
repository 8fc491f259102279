#pragma once

#include <QByteArray>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <optional>

// The document a queue's driver takes: a PDF (the scheduler's filters rasterise it), raster pages the
// driver prints as they are, or for a driver that rasterises PDF with Ghostscript itself, a PDF of the
// label's dots at the queue's resolution.
enum class QueueDocument { Pdf, CupsRaster, PwgRaster, AppleRaster, DotsPdf };

// A paper as CUPS names it, with its size.
struct QueuePaper {
    QByteArray name; // a media or PPD name the scheduler understands, such as "w171h85"
    QSizeF millimetres;
    bool operator==(const QueuePaper&) const = default;
};

// What a print run needs to know of a queue before its first label.
struct QueueFacts {
    QueuePaper defaultPaper; // the queue's own default: its saved option, else its driver's default
    int resolution = 0;      // its default resolution in dots per inch, 0 when it does not say
    QueueDocument document = QueueDocument::Pdf;
    // A class's member queues; empty for a printer. A class has its members' paper, resolution and
    // document (a PDF when their drivers take different ones); `unlike` names two members whose paper or
    // resolution differ, on which the class cannot print one layout.
    QStringList members;
    QStringList unlike;
};

// Asks the scheduler; nothing when the queue does not answer.
std::optional<QueueFacts> ReadQueueFacts(const QString& queue);

// The document for a driver's description: raster when a filter of it takes CUPS raster (every thermal
// label driver does) or, failing that, PWG raster or else Apple raster (a driverless printer takes one
// of them as it is); the label's dots in a PDF when
// its filter is foomatic-rip (Ghostscript feeding a raster driver); PDF otherwise.
QueueDocument DocumentForPpd(const QByteArray& ppd);

// Whether two papers (millimetres) are the same within half a millimetre, as a driver's points round them.
bool SamePaperSize(const QSizeF& a, const QSizeF& b);

// A paper named the way CUPS names them ("w171h85", "iso_a4_210x297mm", "A4", "Custom.60x30mm") or as
// "WxHmm" ("60x30mm"); nothing for a name that is none of these.
std::optional<QueuePaper> PaperNamed(const QString& name);
