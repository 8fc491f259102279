#pragma once

// What a run is prepared from: the settings it reads once and the rows it is given.

#include "common/result.h"
#include "layout/print_adjustments.h"
#include "printing/print_run.h"
#include "settings/records.h"

#include <QString>

// What a print window reads when it opens: the print adjustments and the database settings.
struct PrintWindowSettings {
    // SIZE1..SIZE3 as the file holds them, which the windows show.
    QString size1;
    QString size2;
    QString size3;
    // The same as numbers; one outside the position window's range is refused, naming it, when a run
    // starts and before any label.
    Result<PrintAdjustments> adjustments = PrintAdjustments{};
    DatabaseSettings database;
};
Result<PrintWindowSettings> ReadPrintWindowSettings(const QString& settingsDir);
// The two title lines of the output settings, as a run prints them.
Result<LabelTitles> ReadRunTitles(const QString& settingsDir);

// The from-row .. to-row range typed by the user (rows counted from 1). Empty boxes are refused by the
// caller before this; text that is not a whole number is an error.
Result<RowRange> ParseRowRange(const QString& fromRow, const QString& toRow);
