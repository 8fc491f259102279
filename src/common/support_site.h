#pragma once

#include "common/tagmill_version.h"

#include <QString>

// The maker's support site; every web page the application opens lives under this one address.
inline const QString SupportSiteBase = QStringLiteral("https://support.tagmill.example");

// Paths of the support site's pages.
namespace SupportPaths {
inline const QString OnlineHelp = QStringLiteral("/ora.htm");
inline const QString OnlineSupport = QStringLiteral("/qqq.htm");
inline const QString Purchase = QStringLiteral("/soft2.htm#2");
inline const QString LayoutOrder = QStringLiteral("/pppmail2/form.html");
} // namespace SupportPaths

inline QString SupportPage(const QString& path) {
    return SupportSiteBase + path;
}

// The version as the captions show it.
inline const QString ApplicationVersion = QStringLiteral("Va") + QLatin1String(TagmillVersion);
