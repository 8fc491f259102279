#include "support/zpl_listener.h"

#include <QElapsedTimer>
#include <QThread>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

ZplListener::ZplListener() {
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0)
        return;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0; // the system picks a free port
    socklen_t length = sizeof address;
    if (::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(m_fd, 8) != 0 ||
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(m_fd);
        m_fd = -1;
        return;
    }
    m_port = ntohs(address.sin_port);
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
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0)
            continue;
        const int client = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        QByteArray job;
        char buffer[65536];
        while (!m_stop) {
            pollfd c{client, POLLIN, 0};
            if (::poll(&c, 1, 100) <= 0)
                continue;
            const ssize_t n = ::read(client, buffer, sizeof buffer);
            if (n <= 0)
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
