#include "cli/interrupt.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <system_error>
#include <unistd.h>

namespace {
volatile std::sig_atomic_t receivedSignal = 0;
volatile std::sig_atomic_t wakeDescriptor = -1;

// What the watching thread reads: a signal came, or the watch ends.
constexpr char SignalByte = 's';
constexpr char QuitByte = 'q';

extern "C" void RecordSignal(int signal) {
    receivedSignal = signal;
    const int fd = wakeDescriptor;
    if (fd < 0)
        return;
    const int savedErrno = errno;
    // Nothing can be reported from a signal handler; a wake-up that fails still leaves the recorded
    // signal, which the run polls.
    const ssize_t written = ::write(fd, &SignalByte, 1);
    static_cast<void>(written);
    errno = savedErrno;
}

QString SystemReason(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}
} // namespace

InterruptWatch::InterruptWatch(std::function<void()> onSignal) : m_onSignal(std::move(onSignal)) {}

Status InterruptWatch::install() {
    const auto failed = [](int error) {
        return Status::failure(
            QStringLiteral("Ctrl-C の受け付けを準備できません: %1").arg(SystemReason(error)));
    };
    if (::pipe2(m_wake, O_CLOEXEC) != 0)
        return failed(errno);
    // The handler must never wait on a full pipe.
    const int flags = ::fcntl(m_wake[1], F_GETFL);
    if (flags < 0 || ::fcntl(m_wake[1], F_SETFL, flags | O_NONBLOCK) != 0)
        return failed(errno);
    // The watching thread takes no signal itself: the handler runs on a thread doing the work, whose
    // blocking call it may cut short.
    sigset_t blocked;
    sigset_t previous;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGINT);
    sigaddset(&blocked, SIGTERM);
    if (const int error = pthread_sigmask(SIG_BLOCK, &blocked, &previous); error != 0)
        return failed(error);
    int started = 0;
    try {
        m_watcher = std::thread(&InterruptWatch::watch, this);
    } catch (const std::system_error& e) {
        started = e.code().value();
    }
    if (const int error = pthread_sigmask(SIG_SETMASK, &previous, nullptr); error != 0 || started != 0)
        return failed(started != 0 ? started : error);
    wakeDescriptor = m_wake[1];

    struct sigaction action {};
    action.sa_handler = RecordSignal;
    sigemptyset(&action.sa_mask);
    // The handler is reset on the first signal, so a second Ctrl-C stops the process even when the
    // run is stuck waiting for the database or the printer.
    action.sa_flags = SA_RESETHAND;
    if (sigaction(SIGINT, &action, &m_oldInt) != 0)
        return failed(errno);
    if (sigaction(SIGTERM, &action, &m_oldTerm) != 0) {
        const int error = errno;
        sigaction(SIGINT, &m_oldInt, nullptr);
        return Status::failure(
            QStringLiteral("終了要求の受け付けを準備できません: %1").arg(SystemReason(error)));
    }
    m_installed = true;
    return {};
}

void InterruptWatch::watch() {
    bool told = false;
    for (;;) {
        char byte = 0;
        const ssize_t n = ::read(m_wake[0], &byte, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0 || byte == QuitByte)
            return;
        if (!told && m_onSignal) {
            told = true;
            m_onSignal();
        }
    }
}

InterruptWatch::~InterruptWatch() {
    if (m_installed) {
        // Restoring the previous handlers cannot fail for these two signals; nothing is left to report to.
        sigaction(SIGINT, &m_oldInt, nullptr);
        sigaction(SIGTERM, &m_oldTerm, nullptr);
    }
    wakeDescriptor = -1;
    if (m_watcher.joinable()) {
        // A pipe that cannot take the byte is closed instead, which ends the thread's read as well.
        if (::write(m_wake[1], &QuitByte, 1) != 1) {
            ::close(m_wake[1]);
            m_wake[1] = -1;
        }
        m_watcher.join();
    }
    for (int& fd : m_wake)
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
}

int InterruptWatch::received() {
    return receivedSignal;
}
