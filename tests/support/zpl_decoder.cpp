/*
 * Turns captured ZPL jobs back into pictures. DecodeZpl finds each ~DG header, checks its sizes
 * and hands the bytes after it to DecodeGraphic, which expands the compressed hex into a
 * black-and-white image. DarkLightRuns then measures one row of such an image as run lengths. A
 * malformed graphic anywhere makes the whole result empty.
 */
#include "support/zpl_decoder.h"

#include <QRegularExpression>

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// One graphic of `rows` rows of `bytesPerRow` bytes from `data` at `at`; `at` is left after it.
bool DecodeGraphic(const QByteArray& data, qsizetype& at, int rows, int bytesPerRow, QImage& image) {
    image = QImage(bytesPerRow * 8, rows, QImage::Format_Grayscale8);
    image.fill(255);
    const qsizetype digits = qsizetype(bytesPerRow) * 2;
    // Starts as an all-white row, so a ':' on the first row repeats white.
    QByteArray previous(digits, '0');
    QByteArray row;
    int repeat = 0;
    int y = 0;
    const auto endRow = [&](char fill) {
        while (row.size() < digits)
            row.append(fill);
        uchar* line = image.scanLine(y);
        // Each hex digit gives 4 dots, highest bit first, and a 1 is black: 'A' (1010) draws
        // black, white, black, white.
        for (int i = 0; i < int(digits); ++i) {
            const int v = HexValue(row[i]);
            for (int b = 0; b < 4; ++b)
                line[i * 4 + b] = (v >> (3 - b)) & 1 ? 0 : 255;
        }
        previous = row;
        row.clear();
        ++y;
    };
    while (y < rows && at < data.size()) {
        const char c = data[at++];
        if (c >= 'G' && c <= 'Y') {
            // Counts add up before their digit: "hJ" is 40 + 4, so "hJF" writes 44 F digits.
            repeat += c - 'G' + 1;
        } else if (c >= 'g' && c <= 'z') {
            repeat += (c - 'g' + 1) * 20;
        } else if (c == ',') {
            endRow('0');
        } else if (c == '!') {
            endRow('F');
        } else if (c == ':') {
            row = previous;
            endRow('0');
        } else if (HexValue(c) >= 0) {
            row.append(QByteArray(std::max(1, repeat), c));
            repeat = 0;
            if (row.size() > digits)
                return false;
            if (row.size() == digits)
                endRow('0');
        } else if (c == '^' || c == '~') {
            // A command starts before the last row, so the graphic was cut short.
            return false;
        }
    }
    // Data that runs out first leaves y short of rows, which fails too; characters not handled
    // above, such as line breaks, are skipped.
    return y == rows;
}

} // namespace

QList<ZplLabel> DecodeZpl(const QByteArray& job) {
    QList<ZplLabel> labels;
    static const QRegularExpression graphic(QStringLiteral("~DG[^,]*,(\\d+),(\\d+),"));
    static const QRegularExpression width(QStringLiteral("\\^PW(\\d+)"));
    // Latin-1 maps each byte to one character, so match positions are byte offsets into job.
    const QString text = QString::fromLatin1(job);
    qsizetype from = 0;
    while (true) {
        const QRegularExpressionMatch m = graphic.match(text, from);
        if (!m.hasMatch())
            break;
        const int total = m.captured(1).toInt();
        const int bytesPerRow = m.captured(2).toInt();
        // For example, 1200 bytes at 30 per row decode as 40 rows of 240 dots.
        if (bytesPerRow <= 0 || total % bytesPerRow != 0)
            return {};
        qsizetype at = m.capturedEnd();
        ZplLabel label;
        if (!DecodeGraphic(job, at, total / bytesPerRow, bytesPerRow, label.image))
            return {};
        if (const QRegularExpressionMatch w = width.match(text, at); w.hasMatch())
            label.printWidth = w.captured(1).toInt();
        labels.append(label);
        from = at;
    }
    return labels;
}

QList<int> DarkLightRuns(const QImage& image, int row) {
    QList<int> runs;
    const uchar* line = image.constScanLine(row);
    int x = 0;
    while (x < image.width() && line[x] != 0)
        ++x;
    int last = image.width() - 1;
    while (last >= x && line[last] != 0)
        --last;
    // Light dots at either end are left out: light, dark, dark, light, dark, light gives [2, 1,
    // 1], and an all-light row gives nothing.
    while (x <= last) {
        const bool dark = line[x] == 0;
        int n = 0;
        while (x <= last && (line[x] == 0) == dark) {
            ++n;
            ++x;
        }
        runs.append(n);
    }
    return runs;
}
