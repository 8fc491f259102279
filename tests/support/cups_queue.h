#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <atomic>
#include <thread>
#include <vector>

class QPrinter;

// Runs a CUPS administration command (as root, through sudo when the tests are not root). True when it
// ran and succeeded.
bool RunCupsCommand(const QString& command, const QStringList& args);
// The same, on the scheduler at `server` (a CUPS_SERVER value; empty: the test scheduler).
bool RunCupsCommandOn(const QString& server, const QString& command, const QStringList& args);

// Points this process's print jobs at another scheduler (CUPS_SERVER) while it lives. The scheduler named
// before is named again when it goes, so that the tests after it use the test scheduler, never the system's.
class SchedulerOverride {
public:
    explicit SchedulerOverride(const QString& server);
    ~SchedulerOverride() { restore(); }
    SchedulerOverride(const SchedulerOverride&) = delete;
    SchedulerOverride& operator=(const SchedulerOverride&) = delete;
    // Names the earlier scheduler again now.
    void restore();

private:
    QByteArray m_previous;
    bool m_restored = false;
};

// Sends a signal to a process of root's (a scheduler), through password-less sudo when the tests are not
// root. True when it was sent.
bool SignalAsRoot(int pid, int signal);

// Waits (up to 30 s) until the queue has no job left to print: every PDF it made is complete, and a change
// to the queue falls between two labels.
void WaitUntilDrained(const QString& queue);

// A PDF print queue of the test's own on the test scheduler, made the given printer's queue; it is removed
// when it goes, and the shared queue made that printer's queue again.
class PrivateQueue {
public:
    PrivateQueue(QPrinter& printer, QString sharedQueue);
    ~PrivateQueue();
    PrivateQueue(const PrivateQueue&) = delete;
    PrivateQueue& operator=(const PrivateQueue&) = delete;

    const QString name;
    bool created = false;

private:
    QPrinter& m_printer;
    QString m_shared;
};

// A raw queue of the test's own on the test scheduler whose printer is a socket in this process that takes
// each job at once (on a thread of its own) and counts it: fast enough for hundreds of labels. Removed with
// the jobs it still holds when it goes.
class SinkQueue {
public:
    // On the scheduler at `server` (a CUPS_SERVER value), by default the test scheduler.
    explicit SinkQueue(QString server = {});
    ~SinkQueue();
    SinkQueue(const SinkQueue&) = delete;
    SinkQueue& operator=(const SinkQueue&) = delete;

    // Pauses or resumes the queue as its administrator would: jobs are still accepted while it is paused.
    bool pause();
    bool resume();
    // Jobs the printer received whole.
    int received() const { return m_received.load(); }
    // How long the printer takes for each job after it received it, as a real printer prints (0: none).
    void setPrintTime(int milliseconds) { m_printMs = milliseconds; }
    // Jobs the scheduler holds for the queue and has not finished.
    int waitingJobs() const;

    const QString name;
    bool created = false;

private:
    void serve();

    QString m_server;
    int m_listener = -1;
    std::atomic<bool> m_stop = false;
    std::atomic<int> m_received = 0;
    std::atomic<int> m_printMs = 0;
    std::thread m_thread;
};

// A print scheduler of the test's own, in a temporary folder with its own configuration, port and socket,
// for tests that stop or kill it. It keeps the jobs it accepts in memory for minutes before it writes them
// down, as a busy scheduler does, so a kill loses them. Stopped and removed when it goes.
class PrivateScheduler {
public:
    // `settings`: lines added to its configuration ("PreserveJobHistory No").
    explicit PrivateScheduler(const QString& settings = {});
    ~PrivateScheduler();
    PrivateScheduler(const PrivateScheduler&) = delete;
    PrivateScheduler& operator=(const PrivateScheduler&) = delete;

    bool running() const { return m_pid > 0; }
    // The CUPS_SERVER value that reaches it.
    QString server() const;
    bool pause();    // SIGSTOP: it stops answering
    bool goOn();     // SIGCONT
    bool kill();     // SIGKILL: what it had not written down is lost
    bool start();    // starts it (again) on the same folder, port and socket
    bool shutDown(); // SIGTERM: it writes everything down and ends

private:
    bool signal(int number);
    QTemporaryDir m_dir;
    int m_pid = 0;
    int m_starts = 0;
};

// A scheduler that creates jobs and then never answers again, as one that stops in the middle of taking a
// document: on a socket of its own, it answers each Create-Job with job 7 and leaves every other request
// (the document, a cancel) without an answer. Point CUPS_SERVER at socketPath().
class SilentScheduler {
public:
    SilentScheduler();
    ~SilentScheduler();
    SilentScheduler(const SilentScheduler&) = delete;
    SilentScheduler& operator=(const SilentScheduler&) = delete;

    bool listening() const { return m_listener >= 0; }
    QString socketPath() const { return m_dir.filePath("cups.sock"); }
    // The jobs it created, and the requests it left unanswered.
    int created() const { return m_created.load(); }
    int unanswered() const { return m_unanswered.load(); }
    static constexpr int JobId = 7;

private:
    void serve();
    void converse(int client);

    QTemporaryDir m_dir;
    int m_listener = -1;
    std::atomic<bool> m_stop = false;
    std::atomic<int> m_created = 0;
    std::atomic<int> m_unanswered = 0;
    std::vector<std::thread> m_clients;
    std::thread m_thread;
};
