#pragma once

#include "platform/shell.h"

// Opens addresses with QDesktopServices.
class QtShellService : public ShellService {
public:
    void openUrl(const QString& address) override;
};
