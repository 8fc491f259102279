#pragma once

#include "common/result.h"

#include <csignal>

// Ctrl-C (SIGINT) and a termination request (SIGTERM) while a command runs. The handler only records
// the signal; the run polls it and cancels itself, so the label being drawn is dropped and what was
// printed before it is finished properly. A second signal ends the process at once.
class InterruptWatch {
public:
    InterruptWatch() = default;
    ~InterruptWatch();
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;

    Status install();
    // The signal received, 0 while none.
    static int received();

private:
    struct sigaction m_oldInt {};
    struct sigaction m_oldTerm {};
    bool m_installed = false;
};
