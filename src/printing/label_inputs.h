#pragma once

#include "printing/barcode.h"

#include <QString>

// What one label shows of its record, with the print adjustments as the user typed them.
struct LabelInputs {
    QString code;         // Text1: record field 0
    QString field1;       // Text2: record field 1
    QString field2;       // Text3: record field 2
    QString priceSource;  // Text4: record field 3
    QString codeCopy;     // Text8: copy of Text1
    QString size1;        // Textsize1: horizontal offset in mm
    QString size2;        // Textsize2: vertical offset in mm
    QString size3;        // Textsize3: font size adjustment in points
    BarcodeImage barcode; // Picture2: the record's barcode, empty when none was made
    // The holder's default font, which sets the line height of the label.
    QString baseFontFamily = QStringLiteral("ＭＳ Ｐゴシック");
    double baseFontSize = 9;
};
