#pragma once

#include <QString>

// The operating-system text shown on the main menu.
class OsVersionService {
public:
    virtual ~OsVersionService() = default;
    // Returns the text to show, or `current` when the platform is not one the text is defined for.
    virtual QString describe(const QString& current) = 0;
};

// Windows platform identifiers: 1 is Windows 95/98, 2 the NT family.
QString FormatWindowsVersion(int platformId, int major, int minor, int build, const QString& current);
