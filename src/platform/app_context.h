#pragma once

#include "platform/platform.h"

#include <QString>

// What every window and every run needs from outside: where the settings live, where the program and
// its default files are, and the system services.
struct AppContext {
    QString settingsDir;
    QString programDir;
    Platform platform;
};
