/*
 * Made on the first call as a function-local static, then shared by every caller.
 */
#include "platform/system_printer.h"

#include <QPrinter>

QPrinter& SystemPrintObject() {
    static QPrinter printer(QPrinter::HighResolution);
    return printer;
}
