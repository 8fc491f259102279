#pragma once

// Lengths as the application meets them: twips (1/1440 inch) for window geometry and paper sizes,
// millimetres on the label, tenths of a millimetre for a user-defined paper size in a device record.
inline constexpr double TwipsPerInch = 1440.0;
inline constexpr double MillimetresPerInch = 25.4;

double MillimetresToTwips(double millimetres);
double TwipsToMillimetresExact(double twips);
// Millimetres shown to the user: twips / 56.7 rounded to the nearest whole number, halves to even.
int TwipsToMillimetres(double twips);
int TwipsToTenthsOfMillimetre(double twips);
double TenthsOfMillimetreToTwips(int tenths);
// Whole pixels at a resolution in dots per inch.
int TwipsToPixels(int twips, double dotsPerInch);
