#pragma once

#include "printing/label_renderer.h"

#include <QString>

// The tests' goods label: green tea at the given price, the shop's two title lines, and the code's JAN
// barcode (none when the code cannot be one), shifted by `adjustments`.
Module1::LabelContent SampleLabel(const QString& code, const PrintAdjustments& adjustments,
                                  const QString& price = QStringLiteral("140"));
