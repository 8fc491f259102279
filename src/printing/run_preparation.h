#pragma once

// What a run is prepared from: the settings it reads once and the rows it is given.

#include "common/result.h"
#include "printing/print_run.h"
#include "settings/records.h"

#include <QString>

// What a print window reads when it opens: the print adjustments and the database settings.
struct PrintWindowSettings {
    QString size1;
    QString size2;
    QString size3;
    DatabaseSettings database;
};
Result<PrintWindowSettings> ReadPrintWindowSettings(const QString& settingsDir);
// The window's print adjustments as numbers, read once for a run; one outside the position window's range
// is refused, naming it, before any label.
Result<PrintAdjustments> RunAdjustments(const PrintWindowSettings& settings);
// The two title lines of the output settings, as a run prints them.
Result<LabelTitles> ReadRunTitles(const QString& settingsDir);

// The from-row .. to-row range typed by the user (rows counted from 1). Empty boxes are refused by the
// caller before this; text that is not a whole number is an error.
Result<RowRange> ParseRowRange(const QString& fromRow, const QString& toRow);
