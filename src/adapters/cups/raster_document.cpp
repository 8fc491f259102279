/*
 * Encodes label pages as a CUPS, PWG or Apple raster stream through libcups. The stream opens on
 * the first addPage, either into m_data or straight into the spool device. Each page gets a header
 * built from the PWG media for its paper size, followed by the image's rows, packed to one bit a
 * dot or thresholded to 8-bit grey. Any failure sets m_failed, after which addPage refuses every
 * page. finish closes the stream so libcups writes out what it holds, then hands over the buffer.
 */
#include "adapters/cups/raster_document.h"

#include <QIODevice>
#include <cmath>
#include <cstring>
#include <cups/raster.h>
#include <vector>

// Holds the libcups stream so its type stays out of the header; the destructor closes a stream
// that finish never closed.
struct RasterDocument::Stream {
    cups_raster_t* raster = nullptr;
    ~Stream() {
        if (raster)
            cupsRasterClose(raster);
    }
};

namespace {

// libcups writes the stream through this; it lands in the document's buffer.
ssize_t AppendTo(void* context, unsigned char* buffer, size_t length) {
    auto* data = static_cast<QByteArray*>(context);
    data->append(reinterpret_cast<const char*>(buffer), qsizetype(length));
    return ssize_t(length);
}

// The same, into the spool file; -1 when the file does not take all of it.
ssize_t WriteTo(void* context, unsigned char* buffer, size_t length) {
    auto* spool = static_cast<QIODevice*>(context);
    const qint64 written = spool->write(reinterpret_cast<const char*>(buffer), qint64(length));
    // Returning -1 makes libcups fail the write, so addPage sees a failed header or pixel write.
    return written == qint64(length) ? ssize_t(length) : -1;
}

// One row of a Grayscale8 image with every dot black (0) or white (255), as PackBlackRow reads it.
void ThresholdRow(const uchar* grey, int width, uchar* row) {
    // 128 is the split: a dot at 127 becomes 0 (black) and one at 128 becomes 255 (white), the
    // same cut PackBlackRow makes.
    for (int x = 0; x < width; ++x)
        row[x] = grey[x] < 128 ? 0 : 255;
}

} // namespace

void PackBlackRow(const uchar* grey, int width, uchar* packed) {
    // The row is zeroed first because only black bits are set. For example, width 10 takes 2
    // bytes, and dot 9 sets bit 0x40 of byte 1.
    std::memset(packed, 0, size_t((width + 7) / 8));
    for (int x = 0; x < width; ++x)
        if (grey[x] < 128)
            packed[x / 8] |= uchar(0x80U >> (x % 8));
}

RasterDocument::RasterDocument(Kind kind, QIODevice* spool)
    : m_kind(kind), m_spool(spool), m_stream(std::make_unique<Stream>()) {}

RasterDocument::~RasterDocument() = default;

QByteArray RasterDocument::mimeType(Kind kind) {
    switch (kind) {
    case Kind::Pwg:
        return QByteArrayLiteral("image/pwg-raster");
    case Kind::Apple:
        return QByteArrayLiteral("image/urf");
    case Kind::Cups:
        break;
    }
    // Kind::Cups leaves the switch and gets the CUPS raster type.
    return QByteArrayLiteral("application/vnd.cups-raster");
}

QByteArray RasterDocument::finish() {
    if (m_stream->raster) {
        cupsRasterClose(m_stream->raster);
        m_stream->raster = nullptr;
    }
    // Later addPage calls are refused. m_data is empty when a spool took the stream.
    m_failed = true;
    return std::move(m_data);
}

QByteArray RasterDocument::mimeType() const {
    return mimeType(m_kind);
}

bool RasterDocument::addPage(const QImage& dots, int dotsPerInch, const QSizeF& paperPoints,
                             const QByteArray& mediaName) {
    // A wrong image format or a resolution of zero ends the whole document, not just this page.
    if (m_failed || dots.isNull() || dots.format() != QImage::Format_Grayscale8 || dotsPerInch <= 0) {
        m_failed = true;
        return false;
    }
    if (!m_stream->raster) {
        const cups_mode_t mode = m_kind == Kind::Pwg     ? CUPS_RASTER_WRITE_PWG
                                 : m_kind == Kind::Apple ? CUPS_RASTER_WRITE_APPLE
                                                         : CUPS_RASTER_WRITE;
        m_stream->raster =
            m_spool ? cupsRasterOpenIO(WriteTo, m_spool, mode) : cupsRasterOpenIO(AppendTo, &m_data, mode);
        if (!m_stream->raster) {
            m_failed = true;
            return false;
        }
    }
    cups_page_header2_t header;
    std::memset(&header, 0, sizeof header);
    // The paper in hundredths of millimetres, as PWG media sizes are given.
    const int width = int(std::lround(paperPoints.width() * 2540.0 / 72.0));
    const int length = int(std::lround(paperPoints.height() * 2540.0 / 72.0));
    pwg_media_t* media = pwgMediaForSize(width, length);
    // Apple raster has no 1-bit pages: its dots are 8-bit grey, 0 or 255.
    const bool grey = m_kind == Kind::Apple;
    if (!media || !cupsRasterInitPWGHeader(&header, media, grey ? "sgray_8" : "black_1", dotsPerInch,
                                           dotsPerInch, "one-sided", nullptr)) {
        m_failed = true;
        return false;
    }
    // The image decides the dots; the paper keeps the size it was given, which may not be a PWG size.
    header.cupsWidth = unsigned(dots.width());
    header.cupsHeight = unsigned(dots.height());
    // For example, a row 203 dots wide takes (203+7)/8 = 26 bytes at one bit a dot, or 203 bytes
    // as Apple grey.
    header.cupsBytesPerLine = grey ? unsigned(dots.width()) : unsigned((dots.width() + 7) / 8);
    header.PageSize[0] = unsigned(std::lround(paperPoints.width()));
    header.PageSize[1] = unsigned(std::lround(paperPoints.height()));
    header.cupsPageSize[0] = float(paperPoints.width());
    header.cupsPageSize[1] = float(paperPoints.height());
    // The imaging box spans the whole page.
    header.ImagingBoundingBox[2] = header.PageSize[0];
    header.ImagingBoundingBox[3] = header.PageSize[1];
    header.NumCopies = 1;
    if (!mediaName.isEmpty())
        qstrncpy(header.cupsPageSizeName, mediaName.constData(), sizeof header.cupsPageSizeName);
    if (!cupsRasterWriteHeader2(m_stream->raster, &header)) {
        m_failed = true;
        return false;
    }
    std::vector<uchar> row(header.cupsBytesPerLine);
    for (int y = 0; y < dots.height(); ++y) {
        if (grey)
            ThresholdRow(dots.constScanLine(y), dots.width(), row.data());
        else
            PackBlackRow(dots.constScanLine(y), dots.width(), row.data());
        // A row that libcups does not take in full fails the page and the document.
        if (cupsRasterWritePixels(m_stream->raster, row.data(), header.cupsBytesPerLine) !=
            header.cupsBytesPerLine) {
            m_failed = true;
            return false;
        }
    }
    // A page is counted only once all its rows are written.
    ++m_pages;
    return true;
}
