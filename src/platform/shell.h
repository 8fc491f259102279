#pragma once

#include <QString>

// Hands a web address to the system, which opens it in the default browser. The result is not checked.
class ShellService {
public:
    virtual ~ShellService() = default;
    virtual void openUrl(const QString& address) = 0;
};
