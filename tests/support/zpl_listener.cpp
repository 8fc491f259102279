/*
 * Runs a fake printer. The constructor opens a loopback listener and starts a thread that serves
 * one connection at a time, collecting each connection's bytes as a job under the mutex. The
 * destructor raises the stop flag, joins the thread and only then closes the socket.
 */
#include "support/zpl_listener.h"

#include "support/loopback_socket.h"

#include <QElapsedTimer>
#include <QThread>
#include <unistd.h>

ZplListener::ZplListener() {
    m_fd = ListenOnLoopback(8, m_port);
    if (m_fd >= 0)
        m_thread = std::thread([this] { run(); });
}

ZplListener::~ZplListener() {
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    if (m_fd >= 0)
        ::close(m_fd);
}

void ZplListener::run() {
    while (!m_stop) {
        const int client = AcceptClient(m_fd);
        if (client < 0)
            continue;
        QByteArray job;
        char buffer[65536];
        // Ends at the client's close, or at stop, keeping what had come so far.
        while (!m_stop) {
            const ssize_t n = ReadFromClient(client, buffer, sizeof buffer);
            if (n < 0)
                break;
            job.append(buffer, qsizetype(n));
        }
        ::close(client);
        const std::lock_guard lock(m_mutex);
        m_jobs.append(job);
    }
}

QList<QByteArray> ZplListener::jobs() const {
    const std::lock_guard lock(m_mutex);
    return m_jobs;
}

bool ZplListener::waitForJobs(int count, int msec) const {
    QElapsedTimer timer;
    timer.start();
    while (jobs().size() < count) {
        if (timer.elapsed() > msec)
            return false;
        QThread::msleep(20);
    }
    return true;
}
