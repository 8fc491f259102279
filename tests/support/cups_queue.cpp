#include "support/cups_queue.h"

#include <QElapsedTimer>
#include <QPrinter>
#include <QProcess>
#include <QTest>
#include <QUuid>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

bool RunCupsCommand(const QString& command, const QStringList& args) {
    QProcess p;
    if (geteuid() == 0)
        p.start(command, args);
    else
        p.start("sudo", QStringList{"-n", command} + args);
    return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

void WaitUntilDrained(const QString& queue) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 30000) {
        QProcess lpstat;
        lpstat.start("lpstat", {"-o", queue});
        lpstat.waitForFinished(10000);
        if (lpstat.readAllStandardOutput().trimmed().isEmpty())
            return;
        QTest::qWait(100);
    }
}

PrivateQueue::PrivateQueue(QPrinter& printer, QString sharedQueue)
    : name("Tagmill_T" + QUuid::createUuid().toString(QUuid::Id128).left(10)), m_printer(printer),
      m_shared(std::move(sharedQueue)) {
    created = RunCupsCommand(
        "lpadmin", {"-p", name, "-E", "-v", "cups-pdf:/", "-m", "lsb/usr/cups-pdf/CUPS-PDF_opt.ppd"});
    m_printer.setPrinterName(name);
    created = created && m_printer.printerName() == name;
}

PrivateQueue::~PrivateQueue() {
    // Already gone when the test deleted it.
    RunCupsCommand("lpadmin", {"-x", name});
    m_printer.setPrinterName(m_shared);
}

SinkQueue::SinkQueue() : name("Tagmill_S" + QUuid::createUuid().toString(QUuid::Id128).left(10)) {
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listener, 64) != 0 ||
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return;
    }
    m_thread = std::thread([this] { serve(); });
    // No driver: the document goes to the socket as it is.
    created = RunCupsCommand(
        "lpadmin", {"-p", name, "-E", "-v", QString("socket://127.0.0.1:%1").arg(ntohs(address.sin_port))});
}

void SinkQueue::serve() {
    while (!m_stop) {
        pollfd wait{m_listener, POLLIN, 0};
        if (::poll(&wait, 1, 100) <= 0)
            continue;
        const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        qint64 bytes = 0;
        char buffer[65536];
        while (!m_stop) {
            pollfd in{client, POLLIN, 0};
            if (::poll(&in, 1, 100) <= 0)
                continue;
            const ssize_t n = ::read(client, buffer, sizeof buffer);
            if (n <= 0)
                break;
            bytes += n;
        }
        ::close(client);
        if (bytes > 0)
            ++m_received;
    }
}

SinkQueue::~SinkQueue() {
    RunCupsCommand("lpadmin", {"-x", name});
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    if (m_listener >= 0)
        ::close(m_listener);
}

bool SinkQueue::pause() {
    return RunCupsCommand("cupsdisable", {name});
}

bool SinkQueue::resume() {
    return RunCupsCommand("cupsenable", {name});
}

int SinkQueue::waitingJobs() const {
    QProcess lpstat;
    lpstat.start("lpstat", {"-o", name});
    lpstat.waitForFinished(10000);
    const QByteArray out = lpstat.readAllStandardOutput().trimmed();
    return out.isEmpty() ? 0 : int(out.count('\n')) + 1;
}
