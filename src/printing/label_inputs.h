#pragma once

#include "printing/barcode.h"

#include <QString>

// How far every printed element is moved and how much larger its text is, read once when a run is
// prepared (SIZE1..SIZE3).
struct PrintAdjustments {
    double offsetX = 0;  // mm, to the right
    double offsetY = 0;  // mm, down
    double fontStep = 0; // points added to every text size
    bool operator==(const PrintAdjustments&) const = default;
};

// What one label shows of its record.
struct LabelInputs {
    QString code;        // Text1: record field 0
    QString field1;      // Text2: record field 1
    QString field2;      // Text3: record field 2
    QString priceSource; // Text4: record field 3
    QString codeCopy;    // Text8: copy of Text1
    PrintAdjustments adjustments;
    BarcodeImage barcode; // Picture2: the record's barcode, empty when none was made
    // The holder's default font, which sets the line height of the label.
    QString baseFontFamily = QStringLiteral("ＭＳ Ｐゴシック");
    double baseFontSize = 9;
};
