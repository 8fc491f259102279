#include "cli/interrupt.h"

#include <cerrno>
#include <cstring>

namespace {
volatile std::sig_atomic_t receivedSignal = 0;

extern "C" void RecordSignal(int signal) {
    receivedSignal = signal;
}
} // namespace

Status InterruptWatch::install() {
    struct sigaction action {};
    action.sa_handler = RecordSignal;
    sigemptyset(&action.sa_mask);
    // The handler is reset on the first signal, so a second Ctrl-C stops the process even when the
    // run is stuck waiting for the database or the printer.
    action.sa_flags = SA_RESETHAND;
    if (sigaction(SIGINT, &action, &m_oldInt) != 0)
        return Status::failure(QStringLiteral("Ctrl-C の受け付けを準備できません: %1")
                                   .arg(QString::fromLocal8Bit(std::strerror(errno))));
    if (sigaction(SIGTERM, &action, &m_oldTerm) != 0) {
        const int error = errno;
        sigaction(SIGINT, &m_oldInt, nullptr);
        return Status::failure(QStringLiteral("終了要求の受け付けを準備できません: %1")
                                   .arg(QString::fromLocal8Bit(std::strerror(error))));
    }
    m_installed = true;
    return {};
}

InterruptWatch::~InterruptWatch() {
    if (!m_installed)
        return;
    // Restoring the previous handlers cannot fail for these two signals; nothing is left to report to.
    sigaction(SIGINT, &m_oldInt, nullptr);
    sigaction(SIGTERM, &m_oldTerm, nullptr);
}

int InterruptWatch::received() {
    return receivedSignal;
}
