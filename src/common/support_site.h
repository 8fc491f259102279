#pragma once

#include <QString>

// The maker's support site; every web page the application opens lives under this one address.
inline const QString SupportSiteBase = QStringLiteral("https://support.tagmill.example");

inline QString SupportPage(const QString& path) {
    return SupportSiteBase + path;
}

inline const QString ApplicationVersion = QStringLiteral("Va2.0.6");
