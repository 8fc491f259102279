#include "adapters/qt/qt_os_version.h"

#include <QOperatingSystemVersion>
#include <QSysInfo>

QString QtOsVersionService::describe(const QString& current) {
#ifdef Q_OS_WIN
    const QOperatingSystemVersion v = QOperatingSystemVersion::current();
    return FormatWindowsVersion(2, v.majorVersion(), v.minorVersion(), v.microVersion(), current);
#else
    Q_UNUSED(current);
    // The Windows platform identifiers do not exist here; show the system's own name and kernel.
    return QStringLiteral("%1 (%2 %3)")
        .arg(QSysInfo::prettyProductName(), QSysInfo::kernelType(), QSysInfo::kernelVersion());
#endif
}
