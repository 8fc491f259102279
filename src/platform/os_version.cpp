/*
 * Turns a Windows platform id and version numbers into the main menu's text.
 */
#include "platform/os_version.h"

QString FormatWindowsVersion(int platformId, int major, int minor, int build, const QString& current) {
    if (platformId == 1)
        return QStringLiteral("Windows 95 or Windows 98");
    if (platformId == 2)
        return QStringLiteral("%1.%2 (%3)").arg(major).arg(minor).arg(build & 0xFFFF);
    return current;
}
