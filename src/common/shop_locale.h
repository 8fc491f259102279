#pragma once

#include <QLocale>

// The locale the shop's own texts follow (prices on labels, the date on the main window): the process's,
// or Japan's where that is C or POSIX (an unset LANG under cron, service units, bare SSH sessions), which
// has no currency and writes dates the English way.
QLocale ShopLocale(const QLocale& process);
