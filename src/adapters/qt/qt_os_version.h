#pragma once

#include "platform/os_version.h"

// The running system's version from QSysInfo: on Windows the NT version numbers, elsewhere the product
// name and kernel version.
class QtOsVersionService : public OsVersionService {
public:
    QString describe(const QString& current) override;
};
