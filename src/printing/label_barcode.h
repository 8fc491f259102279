#pragma once

#include "common/result.h"
#include "printing/barcode.h"

#include <QString>

// The most characters the label data holder's text boxes keep (a line edit's default maximum length).
inline constexpr int HolderTextLimit = 32767;

// The record's barcode for the label. An error names the record's code and what is wrong with it. A code is
// refused before it reaches the holder when it is longer than the holder keeps, or longer than 13
// characters once the blanks padding it are removed.
Result<BarcodeImage> MakeLabelBarcode(const QString& code, const BarcodeParams& params);

// Refuses a paper whose printable area (millimetres) cannot hold the bars of a label's JAN barcode, as
// the label draws them at `dotsPerInch` (0: unknown), wherever the adjustments put them: no label with a
// barcode could print on it. `paper` names it in the message.
Status CheckPaperHoldsLabel(double printableWidth, double printableHeight, double dotsPerInch,
                            const QString& paper);
