#pragma once

#include "adapters/cups/cups_job.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cups/cups.h>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

// The machinery every exchange with the scheduler shares: its own connection with a deadline, stopped from
// the waiting thread, and run on a worker thread of its own.
namespace cups_exchange {

using Clock = std::chrono::steady_clock;

// How long one read or write of libcups waits before it asks whether to go on. An abort does not wait for
// it: it shuts the connection down, which ends a blocked read or write at once.
constexpr double PollSeconds = 1.0;
// The most a cancel of an unfinished job may take once the submission itself has given up.
constexpr std::chrono::milliseconds CleanupBound{5000};

enum class StopReason { None, Cancelled, TimedOut };

// Shared by the waiting thread and the worker: the waiting thread stops the exchange, the worker tells it
// which connection to shut down. The control keeps a duplicate of the socket, so that it never shuts down
// a descriptor that libcups has closed and the system has handed to someone else.
class Control {
public:
    ~Control() { detach(); }
    void stop(StopReason reason) {
        const std::lock_guard lock(m_mutex);
        if (m_reason == StopReason::None)
            m_reason = reason;
        m_connectCancelled = 1;
        if (m_socket >= 0)
            ::shutdown(m_socket, SHUT_RDWR);
    }
    // The flag libcups polls while it waits for a connection: there is no socket to shut down yet.
    int* connectCancel() { return &m_connectCancelled; }
    StopReason reason() const {
        const std::lock_guard lock(m_mutex);
        return m_reason;
    }
    // The connection the worker uses now.
    void attach(int fd) {
        const std::lock_guard lock(m_mutex);
        closeSocket();
        if (fd >= 0)
            m_socket = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (m_reason != StopReason::None && m_socket >= 0)
            ::shutdown(m_socket, SHUT_RDWR);
    }
    void detach() {
        const std::lock_guard lock(m_mutex);
        closeSocket();
    }

private:
    void closeSocket() {
        if (m_socket >= 0)
            ::close(m_socket);
        m_socket = -1;
    }

    mutable std::mutex m_mutex;
    StopReason m_reason = StopReason::None;
    int m_socket = -1;
    int m_connectCancelled = 0;
};

// What libcups asks after each poll interval of waiting.
struct WaitLimit {
    Clock::time_point deadline;
    const Control* control = nullptr;
    bool timedOut = false;
};

inline int KeepWaiting(http_t*, void* data) {
    auto* limit = static_cast<WaitLimit*>(data);
    if (limit->control && limit->control->reason() != StopReason::None)
        return 0;
    if (Clock::now() >= limit->deadline) {
        limit->timedOut = true;
        return 0;
    }
    return 1;
}

// A connection of its own to the scheduler (not libcups's shared one), with the wait limit applied and,
// while the exchange runs, known to the control.
class Connection {
public:
    Connection(WaitLimit& limit, Control* control) : m_control(control) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(limit.deadline - Clock::now());
        const int msec = int(std::max<qint64>(1, left.count()));
        errno = 0;
        m_http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, msec,
                              control ? control->connectCancel() : nullptr);
        m_error = errno;
        if (!m_http)
            return;
        httpSetTimeout(m_http, PollSeconds, KeepWaiting, &limit);
        refresh();
    }
    ~Connection() {
        if (m_control)
            m_control->detach();
        if (m_http)
            httpClose(m_http);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // libcups reconnects by itself in some cases; the control must know the socket in use.
    void refresh() {
        if (m_control && m_http)
            m_control->attach(httpGetFd(m_http));
    }
    http_t* get() const { return m_http; }
    int error() const { return m_error; }

private:
    Control* m_control = nullptr;
    http_t* m_http = nullptr;
    int m_error = 0;
};

// Runs `exchange` on a worker thread while the calling thread waits, asking `cancelled` every 50 ms. The
// wait ends once `bound` has passed or `cancelled` answers true; the exchange is then stopped through its
// control. A window's run calls this from a thread of its own, so the windows never wait here.
template <typename R>
R RunOnWorker(const std::function<R(Control&)>& exchange, std::chrono::milliseconds bound,
              const std::function<bool()>& cancelled) {
    Control control;
    R result;
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::thread worker([&] {
        R r = exchange(control);
        {
            const std::lock_guard lock(mutex);
            result = std::move(r);
            done = true;
        }
        finished.notify_all();
    });
    const Clock::time_point deadline = Clock::now() + bound;
    {
        std::unique_lock lock(mutex);
        const auto step = std::chrono::milliseconds(50);
        while (!done) {
            if (Clock::now() >= deadline) {
                lock.unlock();
                control.stop(StopReason::TimedOut);
                break;
            }
            if (finished.wait_for(lock, step, [&] { return done; }))
                break;
            if (cancelled) {
                lock.unlock();
                const bool stop = cancelled();
                if (stop)
                    control.stop(StopReason::Cancelled);
                lock.lock();
                if (stop)
                    break;
            }
        }
    }
    // A stopped worker returns within moments, or after the short cancel of its job.
    worker.join();
    return result;
}

} // namespace cups_exchange
