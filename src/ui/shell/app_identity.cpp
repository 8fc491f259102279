#include "ui/shell/app_identity.h"

#include <QGuiApplication>
#include <QIcon>

void SetApplicationIdentity() {
    // The icon lives in a static library, whose resources are not registered on their own.
    Q_INIT_RESOURCE(shell);
    QGuiApplication::setDesktopFileName(QStringLiteral("tagmill"));
    // The installed theme icon when there is one, else the copy built in.
    QGuiApplication::setWindowIcon(
        QIcon::fromTheme(QStringLiteral("tagmill"), QIcon(QStringLiteral(":/tagmill/tagmill.svg"))));
}
