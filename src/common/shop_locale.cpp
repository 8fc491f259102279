/*
 * Only the C locale is replaced; any other passes through unchanged.
 */
#include "common/shop_locale.h"

QLocale ShopLocale(const QLocale& process) {
    if (process.language() == QLocale::C)
        return QLocale(QLocale::Japanese, QLocale::Japan);
    return process;
}
