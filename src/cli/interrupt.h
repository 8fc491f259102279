#pragma once

#include "common/result.h"

#include <csignal>
#include <functional>
#include <thread>

// Ctrl-C (SIGINT) and a termination request (SIGTERM) while a command runs. The handler only records
// the signal and wakes a thread of the watch's own, which runs `onSignal` (stopping the database's
// statement, so that a command waiting on the database comes back); the run polls received() and cancels
// itself, so the label being drawn is dropped and what was printed before it is finished properly. A
// second signal ends the process at once.
class InterruptWatch {
public:
    explicit InterruptWatch(std::function<void()> onSignal = {});
    ~InterruptWatch();
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;

    Status install();
    // The signal received, 0 while none.
    static int received();

private:
    void watch();

    std::function<void()> m_onSignal;
    struct sigaction m_oldInt {};
    struct sigaction m_oldTerm {};
    int m_wake[2] = {-1, -1}; // the handler writes to [1], the watching thread reads [0]
    std::thread m_watcher;
    bool m_installed = false;
};
