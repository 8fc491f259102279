#pragma once

#include "platform/platform.h"

#include <QString>

// What every window needs from outside: where the settings live, where the program and its default
// files are, and the system services.
struct AppContext {
    QString settingsDir;
    QString programDir;
    Platform platform;

    void message(QWidget* owner, const QString& text, const QString& title, MessageIcon icon) const {
        platform.messages->show(owner, text, title, icon);
    }
};
