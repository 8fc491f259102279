/*
 * Builds CUPS fixtures for the tests from external commands and sockets. Administration commands
 * run as root, directly or through `sudo -n`, on a scheduler named by CUPS_SERVER. PrivateQueue
 * and SinkQueue add a queue with lpadmin when built and remove it when destroyed; SinkQueue's
 * device is a loopback socket served on its own thread. PrivateScheduler writes a cupsd
 * configuration into a temporary folder, starts cupsd detached, and keeps its process number for
 * later signals. SilentScheduler listens on a Unix socket and speaks just enough HTTP and IPP to
 * answer Create-Job, with one thread per connection that its destructor joins.
 */
#include "support/cups_queue.h"

#include "support/loopback_socket.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPrinter>
#include <QProcess>
#include <QTest>
#include <QUuid>
#include <cerrno>
#include <csignal>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

// An empty server means whatever CUPS_SERVER this process already has.
bool RunCupsCommand(const QString& command, const QStringList& args) {
    return RunCupsCommandOn({}, command, args);
}

bool RunCupsCommandOn(const QString& server, const QString& command, const QStringList& args) {
    QProcess p;
    // The scheduler name is needed only for the sudo line; without sudo, the child inherits or
    // receives CUPS_SERVER through its environment.
    const QString scheduler = server.isEmpty() ? qEnvironmentVariable("CUPS_SERVER") : server;
    if (!server.isEmpty()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("CUPS_SERVER", server);
        p.setProcessEnvironment(env);
    }
    if (geteuid() == 0) {
        p.start(command, args);
    } else {
        // sudo drops the environment: the scheduler the tests run on is named again.
        QStringList sudoArgs{"-n", "env", "CUPS_SERVER=" + scheduler};
        p.start("sudo", sudoArgs + QStringList{command} + args);
    }
    // A 10 s timeout, a crash or a nonzero exit code all count as failure.
    return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Polls `lpstat -o` every 100 ms against this process's CUPS_SERVER, where empty output means no
// jobs. It returns without any sign of failure once 30 s have passed.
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
    // The same PDF device as the service's queue, so that its files land in the same folder.
    const QString device = qEnvironmentVariable("TAGMILL_CUPS_DEVICE_URI", QStringLiteral("cups-pdf:/"));
    created = RunCupsCommand("lpadmin",
                             {"-p", name, "-E", "-v", device, "-m", "lsb/usr/cups-pdf/CUPS-PDF_opt.ppd"});
    m_printer.setPrinterName(name);
    // created is true only when lpadmin succeeded and the printer reports the new name back.
    created = created && m_printer.printerName() == name;
}

PrivateQueue::~PrivateQueue() {
    // Already gone when the test deleted it.
    RunCupsCommand("lpadmin", {"-x", name});
    // The shared queue is put back even when creating the private one failed.
    m_printer.setPrinterName(m_shared);
}

// The random suffix keeps queues of different instances apart. On a negative listener no thread
// starts and created stays false.
SinkQueue::SinkQueue(QString server)
    : name("Tagmill_S" + QUuid::createUuid().toString(QUuid::Id128).left(10)), m_server(std::move(server)) {
    int port = 0;
    m_listener = ListenOnLoopback(64, port);
    if (m_listener < 0)
        return;
    // The thread runs before the queue exists, so it is serving by the time the scheduler can send
    // a job.
    m_thread = std::thread([this] { serve(); });
    // No driver: the document goes to the socket as it is.
    created = RunCupsCommandOn(m_server, "lpadmin",
                               {"-p", name, "-E", "-v", QString("socket://127.0.0.1:%1").arg(port)});
}

// Each connection is read until ReadFromClient returns a negative value, and it counts as one job
// only if any bytes arrived. The simulated print time is then slept in 10 ms steps, so a stop is
// noticed within 10 ms. For example, setPrintTime(250) gives 25 sleeps before the close.
void SinkQueue::serve() {
    while (!m_stop) {
        const int client = AcceptClient(m_listener);
        // A negative result only loops back to the stop check.
        if (client < 0)
            continue;
        qint64 bytes = 0;
        char buffer[65536];
        while (!m_stop) {
            const ssize_t n = ReadFromClient(client, buffer, sizeof buffer);
            if (n < 0)
                break;
            bytes += n;
        }
        if (bytes > 0)
            ++m_received;
        // The backend waits for the printer to close the connection: the job takes the print time.
        for (int waited = 0; waited < m_printMs && !m_stop; waited += 10)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ::close(client);
    }
}

SinkQueue::~SinkQueue() {
    // The queue is removed first, so the scheduler stops sending before the thread is told to end.
    RunCupsCommandOn(m_server, "lpadmin", {"-x", name});
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    if (m_listener >= 0)
        ::close(m_listener);
}

// cupsdisable and cupsenable change only whether the queue prints, not whether it accepts jobs.
bool SinkQueue::pause() {
    return RunCupsCommandOn(m_server, "cupsdisable", {name});
}

bool SinkQueue::resume() {
    return RunCupsCommandOn(m_server, "cupsenable", {name});
}

int SinkQueue::waitingJobs() const {
    QProcess lpstat;
    if (!m_server.isEmpty()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("CUPS_SERVER", m_server);
        lpstat.setProcessEnvironment(env);
    }
    lpstat.start("lpstat", {"-o", name});
    lpstat.waitForFinished(10000);
    const QByteArray out = lpstat.readAllStandardOutput().trimmed();
    // Counts one job per output line: "a\nb" has one newline, so 2 jobs.
    return out.isEmpty() ? 0 : int(out.count('\n')) + 1;
}

// An empty previous value is treated as unset, so restore() removes the variable in that case.
SchedulerOverride::SchedulerOverride(const QString& server) : m_previous(qgetenv("CUPS_SERVER")) {
    qputenv("CUPS_SERVER", server.toLocal8Bit());
}

void SchedulerOverride::restore() {
    // Runs once, so an explicit restore() followed by the destructor does not overwrite a value
    // set in between.
    if (m_restored)
        return;
    m_restored = true;
    if (m_previous.isEmpty())
        qunsetenv("CUPS_SERVER");
    else
        qputenv("CUPS_SERVER", m_previous);
}

// A command line that runs as root: as it is when the tests are root, otherwise through password-less sudo.
static QStringList AsRoot(const QStringList& command) {
    return ::geteuid() == 0 ? command : QStringList{"sudo", "-n"} + command;
}

static bool RunAsRoot(const QStringList& command) {
    const QStringList line = AsRoot(command);
    QProcess p;
    p.start(line.first(), line.mid(1));
    return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// If the folder, the port or either configuration file cannot be made, the constructor returns
// before start(), so m_pid stays 0 and running() is false.
PrivateScheduler::PrivateScheduler(const QString& settings) {
    if (!m_dir.isValid())
        return;
    const QString d = m_dir.path();
    for (const char* sub : {"spool", "cache", "state", "tmp", "log"})
        QDir(d).mkpath(sub);
    // A free port: taken from the system, then handed to the scheduler.
    int port = 0;
    // Binding port 0 lets the system choose a free port; the probe is closed at once so cupsd can
    // bind the same number.
    const int probe = ListenOnLoopback(1, port);
    if (probe >= 0)
        ::close(probe);
    else
        port = 0;
    QFile conf(d + "/cupsd.conf");
    QFile files(d + "/cups-files.conf");
    if (port == 0 || !conf.open(QIODevice::WriteOnly) || !files.open(QIODevice::WriteOnly))
        return;
    // The scheduler listens on a socket inside the folder and on the chosen loopback port, and
    // lets every client in. The caller's settings come last.
    conf.write(QString("Listen %1/cups.sock\nListen 127.0.0.1:%2\nBrowsing No\nDirtyCleanInterval 300\n"
                       "LogLevel warn\n<Location />\n  Order allow,deny\n  Allow all\n</Location>\n%3\n")
                   .arg(d)
                   .arg(port)
                   .arg(settings)
                   .toUtf8());
    // Every path the scheduler writes to lies inside the temporary folder, so nothing touches the
    // system's CUPS.
    files.write(QString("ServerRoot %1\nRequestRoot %1/spool\nCacheDir %1/cache\nStateDir %1/state\n"
                        "TempDir %1/tmp\nErrorLog %1/log/error_log\nAccessLog %1/log/access_log\n"
                        "PageLog %1/log/page_log\n")
                    .arg(d)
                    .toUtf8());
    conf.close();
    files.close();
    // Grants read and search rights to group and others, so processes not running as the test user
    // can reach the files.
    QFile::setPermissions(d, QFile::permissions(d) | QFile::ExeGroup | QFile::ExeOther | QFile::ReadGroup |
                                 QFile::ReadOther);
    start();
}

QString PrivateScheduler::server() const {
    return m_dir.path() + "/cups.sock";
}

bool PrivateScheduler::start() {
    if (m_pid > 0)
        return true;
    const QString d = m_dir.path();
    // The scheduler runs as root (through sudo for a user) in a session of its own: sudo is not its parent
    // (sudo stops itself when its command is stopped, and would never reap it), and it holds none of the
    // test's output open. Its number is the one the shell writes, to a file of its own for each start, as
    // the folder may be root's by now.
    const QString pidFile = QString("%1/cupsd-%2.pid").arg(d).arg(++m_starts);
    // In `sh -c`, $0 is the pid file and $1 and $2 are the two configuration files. cupsd's -f
    // keeps it in the foreground of the detached session.
    const QStringList line =
        AsRoot({"/bin/sh", "-c",
                "setsid /usr/sbin/cupsd -f -c \"$1\" -s \"$2\" </dev/null >/dev/null 2>&1 & echo $! >\"$0\"",
                pidFile, d + "/cupsd.conf", d + "/cups-files.conf"});
    QProcess launcher;
    launcher.setStandardInputFile(QProcess::nullDevice());
    launcher.start(line.first(), line.mid(1));
    if (!launcher.waitForFinished(10000) || launcher.exitStatus() != QProcess::NormalExit ||
        launcher.exitCode() != 0)
        return false;
    QElapsedTimer timer;
    timer.start();
    // First waits for a positive number in the pid file, then asks the scheduler through its
    // socket with `lpstat -r` until it reports running. On timeout, m_pid keeps any number already
    // read.
    while (timer.elapsed() < 10000) {
        if (m_pid <= 0) {
            QFile file(pidFile);
            if (file.open(QIODevice::ReadOnly))
                m_pid = file.readAll().trimmed().toInt();
            if (m_pid <= 0) {
                QTest::qWait(50);
                continue;
            }
        }
        QProcess lpstat;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("CUPS_SERVER", server());
        lpstat.setProcessEnvironment(env);
        lpstat.start("lpstat", {"-r"});
        lpstat.waitForFinished(5000);
        if (lpstat.exitCode() == 0 && lpstat.readAllStandardOutput().contains("is running"))
            return true;
        QTest::qWait(100);
    }
    return false;
}

bool SignalAsRoot(int pid, int signal) {
    // Rejecting 0 and negatives keeps kill from reaching a process group or every process.
    if (pid <= 0)
        return false;
    if (::geteuid() == 0)
        return ::kill(pid, signal) == 0;
    // The shell's own kill: a minimal system may have no kill program.
    return RunAsRoot({"/bin/sh", "-c", QString("kill -%1 %2").arg(signal).arg(pid)});
}

bool PrivateScheduler::signal(int number) {
    return SignalAsRoot(m_pid, number);
}

bool PrivateScheduler::pause() {
    return signal(SIGSTOP);
}
bool PrivateScheduler::goOn() {
    return signal(SIGCONT);
}

// Waits until the scheduler has ended (reaped, when it is this process's child).
static void Reap(int pid) {
    for (int i = 0; i < 100; ++i) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid || (::kill(pid, 0) != 0 && errno == ESRCH))
            return;
        QTest::qWait(100);
    }
}

bool PrivateScheduler::kill() {
    if (!signal(SIGKILL))
        return false;
    Reap(m_pid);
    // The number is cleared even if the wait ran out.
    m_pid = 0;
    return true;
}

bool PrivateScheduler::shutDown() {
    // SIGCONT comes first because a scheduler stopped by pause() would not act on SIGTERM until
    // continued.
    if (!signal(SIGCONT) || !signal(SIGTERM))
        return false;
    Reap(m_pid);
    m_pid = 0;
    return true;
}

PrivateScheduler::~PrivateScheduler() {
    if (m_pid > 0)
        shutDown();
    // What the scheduler wrote is root's.
    if (m_dir.isValid() && ::geteuid() != 0)
        RunAsRoot({"rm", "-rf", "--", m_dir.path()});
}

SilentScheduler::SilentScheduler() {
    const QByteArray path = socketPath().toLocal8Bit();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path must leave room for the terminating NUL, which the zero-initialised address
    // supplies.
    if (!m_dir.isValid() || size_t(path.size()) >= sizeof address.sun_path)
        return;
    std::copy(path.cbegin(), path.cend(), address.sun_path);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 16) != 0) {
        ::close(fd);
        return;
    }
    m_listener = fd;
    m_thread = std::thread([this] { serve(); });
}

// The accepting thread is joined before the connection threads. Those notice m_stop only between
// reads.
SilentScheduler::~SilentScheduler() {
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    for (std::thread& client : m_clients)
        client.join();
    if (m_listener >= 0)
        ::close(m_listener);
}

// Each accepted connection gets a thread of its own, kept in m_clients until the destructor joins
// it.
void SilentScheduler::serve() {
    while (!m_stop) {
        const int client = AcceptClient(m_listener);
        if (client >= 0)
            m_clients.emplace_back([this, client] { converse(client); });
    }
}

namespace {

// Writes a big-endian 16-bit length, as IPP needs: 300 becomes 0x01 0x2c.
void Append16(QByteArray& out, int value) {
    out.append(char((value >> 8) & 0xff)).append(char(value & 0xff));
}

// Encodes one IPP attribute as value tag, name length, name, value length, value.
void AppendAttribute(QByteArray& out, char tag, const QByteArray& name, const QByteArray& value) {
    out.append(tag);
    Append16(out, int(name.size()));
    out.append(name);
    Append16(out, int(value.size()));
    out.append(value);
}

// successful-ok with the job's number, for the request whose id is in `request`.
QByteArray CreatedAnswer(const QByteArray& request, int jobId) {
    // Builds the IPP reply: version 2.0, status 0 (successful-ok), and the request id copied from
    // bytes 4 to 7. It then adds an operation group (0x01) with charset and language, a job group
    // (0x02) with job-id as a 4-byte integer (tag 0x21, so 7 is 00 00 00 07), and the end tag
    // 0x03. The whole reply is wrapped in an HTTP 200.
    QByteArray ipp;
    ipp.append(char(2)).append(char(0));
    Append16(ipp, 0);
    ipp.append(request.mid(4, 4));
    ipp.append(char(0x01));
    AppendAttribute(ipp, char(0x47), "attributes-charset", "utf-8");
    AppendAttribute(ipp, char(0x48), "attributes-natural-language", "en");
    ipp.append(char(0x02));
    QByteArray id;
    for (int shift = 24; shift >= 0; shift -= 8)
        id.append(char((jobId >> shift) & 0xff));
    AppendAttribute(ipp, char(0x21), "job-id", id);
    ipp.append(char(0x03));
    return "HTTP/1.1 200 OK\r\nContent-Type: application/ipp\r\nContent-Length: " +
           QByteArray::number(ipp.size()) + "\r\n\r\n" + ipp;
}

} // namespace

// Gathers one request's bytes until the header end and sends 100 Continue once per request if it
// is asked for. When the body is complete, only operation 0x0005 is answered. After any other
// request, the connection stays open but every further read is dropped until the peer closes or
// the scheduler stops.
void SilentScheduler::converse(int client) {
    QByteArray pending;
    bool silent = false;
    bool continued = false;
    char buffer[65536];
    while (!m_stop) {
        const ssize_t n = ReadFromClient(client, buffer, sizeof buffer);
        if (n < 0)
            break;
        if (n == 0 || silent)
            continue;
        pending.append(buffer, n);
        const qsizetype end = pending.indexOf("\r\n\r\n");
        if (end < 0)
            continue;
        // Lower-casing lets header names match in any case.
        const QByteArray head = pending.left(end).toLower();
        if (!continued && head.contains("expect: 100-continue")) {
            continued = true;
            static const char more[] = "HTTP/1.1 100 Continue\r\n\r\n";
            (void)!::write(client, more, sizeof more - 1);
        }
        const qsizetype at = head.indexOf("content-length:");
        const qsizetype length =
            at < 0 ? -1 : head.mid(at + 15, head.indexOf('\r', at) - at - 15).trimmed().toLongLong();
        const QByteArray body = pending.mid(end + 4);
        // Create-Job (operation 5) comes whole with its length; anything else is never answered.
        if (length < 0 || body.size() >= length) {
            if (length >= 8 && body[2] == 0 && body[3] == 5) {
                ++m_created;
                const QByteArray answer = CreatedAnswer(body, JobId);
                (void)!::write(client, answer.constData(), size_t(answer.size()));
                // The next request on the connection starts from an empty buffer; any bytes beyond
                // this body are dropped as well.
                pending.clear();
                continued = false;
            } else {
                ++m_unanswered;
                silent = true;
            }
        }
    }
    ::close(client);
}
