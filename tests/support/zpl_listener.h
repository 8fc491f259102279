#pragma once

#include <QByteArray>
#include <QList>
#include <atomic>
#include <mutex>
#include <thread>

// A "printer" on a TCP port of the loopback: it saves what each connection (one job of a socket:// queue)
// sends until it closes.
class ZplListener {
public:
    ZplListener();
    ~ZplListener();
    ZplListener(const ZplListener&) = delete;
    ZplListener& operator=(const ZplListener&) = delete;

    bool listening() const { return m_fd >= 0; }
    int port() const { return m_port; }
    // The jobs received in full so far.
    QList<QByteArray> jobs() const;
    // Waits until `count` jobs have come, up to `msec`.
    bool waitForJobs(int count, int msec) const;

private:
    void run();

    int m_fd = -1;
    int m_port = 0;
    std::atomic<bool> m_stop = false;
    mutable std::mutex m_mutex;
    QList<QByteArray> m_jobs;
    std::thread m_thread;
};
