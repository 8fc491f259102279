#pragma once

#include "platform/printer_system.h"
#include "settings/records.h"

#include <QStringList>

// The paper sizes shown in the printer and paper selection window: one line "code<TAB>W x H" (millimetres)
// per accepted code, and beside it the bare codes, line for line. The queue's papers without a standard
// code share the user-defined code, one line each with the queue's own name: "256<TAB>62 x 29<TAB>62x29mm".
struct PaperLists {
    QStringList lines;
    QStringList codes;
};

QString PaperListLine(int code, const QSizeF& twips, const QString& name = {});

// Walks the codes 1 to 1024 against the sizes the current printer accepts, asked once; the named papers
// of the user-defined code come in the queue's order. The printer's paper size is left as it was.
PaperLists BuildPaperLists(PrinterSystem& printers);

// Puts the current printer's user-defined paper (code 256, such as a label printer's own default paper)
// into the lists in code order unless a named paper of that size is listed. Returns the row of the current
// paper; -1 when it is not listed.
int AddCurrentPaper(PaperLists& lists, PrinterSystem& printers);

// What the paper selection window writes: an empty title or paper code becomes "_".
OutputSettings PaperChoiceRecord(OutputSettings record);

// What the connection type window writes: the variable type (marker "999") stores the marker as the paper
// code and PRINTER "1"; the fixed type (empty marker) keeps the paper code and stores PRINTER "0".
OutputSettings ConnectionTypeRecord(const OutputSettings& loaded, const QString& marker);

// PRINTER read as a number; nothing when it is not one.
std::optional<double> ConnectionTypeNumber(const QString& printer);
