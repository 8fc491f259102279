#pragma once

#include <QByteArray>
#include <QImage>
#include <QSizeF>
#include <memory>

class QIODevice;

// A print job's document as raster pages for a driver that takes raster (a label printer's driver) or
// for a driverless printer that takes PWG raster or Apple raster (URF, 8-bit grey, every dot black or
// white): the page is already the print head's dots, so the scheduler runs the driver alone, or passes the
// pages through, and nothing re-rasterises them.
class RasterDocument {
public:
    enum class Kind { Cups, Pwg, Apple };
    // With a `spool`, the stream is written there as it is made (a long job), and finish() hands over
    // nothing; a write that fails there fails the page.
    explicit RasterDocument(Kind kind, QIODevice* spool = nullptr);
    ~RasterDocument();
    RasterDocument(const RasterDocument&) = delete;
    RasterDocument& operator=(const RasterDocument&) = delete;

    // Adds a page: `dots` is a Grayscale8 image at `dotsPerInch`, where a dot darker than mid-grey is
    // black; paperPoints is the paper's size in points (1/72 inch). False when the page could not be
    // encoded; the document then takes no more pages.
    bool addPage(const QImage& dots, int dotsPerInch, const QSizeF& paperPoints, const QByteArray& mediaName);
    int pageCount() const { return m_pages; }
    // Ends the stream (libcups writes what it still holds) and hands it over; no page is added after it.
    QByteArray finish();
    QByteArray mimeType() const;

    static QByteArray mimeType(Kind kind);

private:
    struct Stream;
    Kind m_kind;
    QByteArray m_data;
    QIODevice* m_spool = nullptr;
    std::unique_ptr<Stream> m_stream;
    int m_pages = 0;
    bool m_failed = false;
};

// One row of a Grayscale8 image as 1-bit pixels, most significant bit first, 1 for a black dot.
void PackBlackRow(const uchar* grey, int width, uchar* packed);
