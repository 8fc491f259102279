/*
 * Decodes a label printer's raster job into pages for tests. The loop walks the byte stream
 * command by command. Compression, auto cut and margin persist from page to page, while media
 * fields and raster lines belong to the current page. At each page-end byte the collected lines
 * become a grayscale image, with set bits black and the row mirrored. Any unknown byte, unknown
 * command or truncated command returns an empty list, which looks the same as a job with no pages.
 */
#include "support/brother_raster.h"

#include <algorithm>

namespace {

// TIFF PackBits: a count byte n, then n + 1 bytes as they are (n >= 0) or one byte repeated 1 - n times
// (n < 0; -128 is nothing).
bool UnpackBits(const QByteArray& packed, QByteArray& out) {
    out.clear();
    qsizetype at = 0;
    while (at < packed.size()) {
        // Example: bytes 02 61 62 63 give n = 2 and copy three bytes; FE 78 gives n = -2 and three
        // copies of 78.
        const int n = static_cast<signed char>(packed[at++]);
        if (n >= 0) {
            // A literal run that reaches past the input fails, leaving out partly filled.
            if (at + n + 1 > packed.size())
                return false;
            out.append(packed.mid(at, n + 1));
            at += n + 1;
        } else if (n != -128) {
            if (at >= packed.size())
                return false;
            // For n from -127 to -1, 1 - n gives a run of 2 to 128 bytes.
            out.append(QByteArray(1 - n, packed[at++]));
        }
    }
    return true;
}

QImage PageImage(const QList<QByteArray>& lines, int bytesPerLine) {
    const int width = bytesPerLine * 8;
    // Width comes from the longest line; shorter lines leave their remaining columns white.
    QImage image(width, int(lines.size()), QImage::Format_Grayscale8);
    image.fill(255);
    for (int y = 0; y < int(lines.size()); ++y) {
        uchar* row = image.scanLine(y);
        const QByteArray& line = lines[y];
        for (int i = 0; i < int(line.size()); ++i) {
            for (int b = 0; b < 8; ++b) {
                // Example with width 16: bit 7 of byte 0 (b = 0) lands in column 15, and bit 0 of
                // byte 1 (i = 1, b = 7) lands in column 0.
                if ((uchar(line[i]) >> (7 - b)) & 1)
                    row[width - 1 - (i * 8 + b)] = 0; // the stream starts at the tape's right edge
            }
        }
    }
    return image;
}

} // namespace

QList<BrotherPage> DecodeBrotherRaster(const QByteArray& job) {
    QList<BrotherPage> pages;
    BrotherPage page;
    QList<QByteArray> lines;
    qsizetype at = 0;
    // Reads past the end give 0, so lookahead never leaves the buffer; has(n) checks that n bytes
    // remain from at.
    const auto byteAt = [&](qsizetype i) { return i < job.size() ? uchar(job[i]) : uchar(0); };
    const auto has = [&](qsizetype n) { return at + n <= job.size(); };
    // Modes the printer keeps from page to page.
    bool compressed = false;
    bool autoCut = false;
    int margin = 0;
    const auto addLine = [&](const QByteArray& data) {
        if (!compressed) {
            lines.append(data);
            return true;
        }
        QByteArray line;
        if (!UnpackBits(data, line))
            return false;
        lines.append(line);
        return true;
    };
    while (at < job.size()) {
        const uchar c = byteAt(at);
        if (c == 0x00) {
            ++at; // invalidate
        } else if (c == 0x1b) {
            if (!has(2))
                return {};
            const uchar command = byteAt(at + 1);
            // ESC @ takes no parameter and is skipped.
            if (command == '@') {
                at += 2;
                continue;
            }
            // Apart from ESC @, only ESC i commands are accepted.
            if (command != 'i' || !has(3))
                return {};
            const uchar sub = byteAt(at + 2);
            switch (sub) {
            case 'a': // switch to raster mode
            case '!': // automatic status notification
            case 'K': // expanded mode
            case 'A': // cut every n labels
                // Each of these takes one parameter byte, which is ignored.
                if (!has(4))
                    return {};
                at += 4;
                break;
            case 'M':
                if (!has(4))
                    return {};
                autoCut = (byteAt(at + 3) & 0x40) != 0;
                at += 4;
                break;
            case 'd':
                if (!has(5))
                    return {};
                // Two-byte little-endian value: 23 00 gives 35 dots.
                margin = byteAt(at + 3) | (byteAt(at + 4) << 8);
                at += 5;
                break;
            case 'z':
                // Three command bytes and ten parameters; parameters at offsets 3, 11 and 12 are
                // skipped.
                if (!has(13))
                    return {};
                page.mediaType = byteAt(at + 4);
                page.mediaWidthMm = byteAt(at + 5);
                page.mediaLengthMm = byteAt(at + 6);
                // Four-byte little-endian line count, stored as declared and not checked against
                // the lines received.
                page.rasterLines = int(byteAt(at + 7) | (byteAt(at + 8) << 8) | (byteAt(at + 9) << 16) |
                                       (uint(byteAt(at + 10)) << 24));
                at += 13;
                break;
            case 'S': // status request
                at += 3;
                break;
            default:
                return {};
            }
        } else if (c == 'M') {
            if (!has(2))
                return {};
            // Any value other than 02 turns compression off again.
            compressed = byteAt(at + 1) == 0x02;
            at += 2;
        } else if (c == 'g' || c == 'G') {
            // 'g' needs a zero first byte and takes a one-byte length; 'G' takes a two-byte
            // little-endian length, so 10 00 means 16 bytes.
            if (!has(3) || (c == 'g' && byteAt(at + 1) != 0))
                return {};
            const int n = c == 'g' ? byteAt(at + 2) : byteAt(at + 1) | (byteAt(at + 2) << 8);
            at += 3;
            // With compression on, the stored line is the unpacked one, and a bad run fails the
            // whole job.
            if (!has(n) || !addLine(job.mid(at, n)))
                return {};
            at += n;
        } else if (c == 'Z') {
            // An empty line becomes an all-white row.
            lines.append(QByteArray());
            ++at;
        } else if (c == 0x0c || c == 0x1a) {
            // A page made only of empty lines gets width 0.
            int bytesPerLine = 0;
            for (const QByteArray& line : lines)
                bytesPerLine = std::max(bytesPerLine, int(line.size()));
            page.image = PageImage(lines, bytesPerLine);
            page.dotsPerLine = bytesPerLine * 8;
            page.marginDots = margin;
            page.compressed = compressed;
            page.autoCut = autoCut;
            page.lastPage = c == 0x1a;
            pages.append(page);
            // Media fields start over for the next page, while the modes above carry on.
            page = BrotherPage();
            lines.clear();
            ++at;
        } else {
            return {};
        }
    }
    // Lines after the last page-end byte are dropped.
    return pages;
}
