/*
 * Opens an address by passing it to the desktop's default handler through QDesktopServices.
 */
#include "adapters/qt/qt_shell.h"

#include <QDesktopServices>
#include <QUrl>

void QtShellService::openUrl(const QString& address) {
    QDesktopServices::openUrl(QUrl(address));
}
