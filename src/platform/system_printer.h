#pragma once

class QPrinter;

// The process-wide "system print object": one QPrinter, created on first use on the system's default
// printer. The printer system chooses and configures it; the print surface prints on it. A printer made
// current stays current for every later print until changed again.
QPrinter& SystemPrintObject();
