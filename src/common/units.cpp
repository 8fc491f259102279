/*
 * Converts between twips, millimetres, tenths of a millimetre and pixels through twips per inch.
 */
#include "common/units.h"

#include <cmath>

double MillimetresToTwips(double millimetres) {
    return millimetres * TwipsPerInch / MillimetresPerInch;
}

double TwipsToMillimetresExact(double twips) {
    return twips * MillimetresPerInch / TwipsPerInch;
}

int TwipsToMillimetres(double twips) {
    // nearbyint rounds halves to even under the default rounding mode, unlike lround below, which
    // rounds them away from zero.
    return static_cast<int>(std::nearbyint(twips / 56.7));
}

int TwipsToTenthsOfMillimetre(double twips) {
    // 254 tenths make an inch, so 1440 twips give 254.
    return static_cast<int>(std::lround(twips * 254.0 / TwipsPerInch));
}

double TenthsOfMillimetreToTwips(int tenths) {
    return tenths * TwipsPerInch / 254.0;
}

int TwipsToPixels(int twips, double dotsPerInch) {
    return static_cast<int>(std::lround(twips * dotsPerInch / TwipsPerInch));
}
