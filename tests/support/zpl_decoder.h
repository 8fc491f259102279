#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>

// A label as the ZPL driver sent it: its downloaded graphic as an image (black dots black) and the print
// width it set.
struct ZplLabel {
    QImage image;       // Format_Grayscale8, 0 or 255
    int printWidth = 0; // ^PW, in dots
};

// Every ~DG graphic of a job, decoded from ZPL's compressed hex: G-Y repeat the next digit 1-19 times,
// g-z 20-400 times, "," fills the row with 0, "!" with F, ":" repeats the row before. Nothing for input
// that is not such a job.
QList<ZplLabel> DecodeZpl(const QByteArray& job);

// The runs of one row: lengths of alternating dark and light runs, from the first dark dot to the last.
QList<int> DarkLightRuns(const QImage& image, int row);
