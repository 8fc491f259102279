#include "adapters/cups/cups_job.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cups/cups.h>
#include <fcntl.h>
#include <mutex>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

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

int KeepWaiting(http_t*, void* data) {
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

bool IppOk(ipp_status_t status) {
    return status <= IPP_STATUS_OK_EVENTS_COMPLETE;
}

// What the last libcups call on this thread left behind, sorted by who ended the exchange.
CupsJobResult Failure(const WaitLimit& limit, const Control& control, http_t* http) {
    CupsJobResult r;
    r.ippStatus = int(cupsLastError());
    r.reason = QString::fromUtf8(cupsLastErrorString());
    const StopReason stopped = control.reason();
    if (stopped == StopReason::Cancelled) {
        r.outcome = CupsJobResult::Outcome::Cancelled;
        r.reason.clear();
    } else if (stopped == StopReason::TimedOut || limit.timedOut) {
        r.outcome = CupsJobResult::Outcome::TimedOut;
    } else if (httpGetStatus(http) == HTTP_STATUS_ERROR ||
               cupsLastError() == IPP_STATUS_ERROR_SERVICE_UNAVAILABLE) {
        r.outcome = CupsJobResult::Outcome::ConnectionLost;
    } else {
        r.outcome = CupsJobResult::Outcome::Refused;
    }
    return r;
}

QByteArray QueueName(const QString& destination) {
    // "queue/instance" names a set of saved options of the queue; jobs go to the queue itself.
    return destination.section(QLatin1Char('/'), 0, 0).toUtf8();
}

// Create-Job with the options as job attributes. Sent as is rather than through cupsCreateJob, which first
// fetches every attribute of the printer (tens of kilobytes) for each job. 0 when no job was created.
int CreateJob(http_t* http, const QByteArray& queue, const QByteArray& title,
              const std::vector<std::pair<QByteArray, QByteArray>>& options) {
    char uri[HTTP_MAX_URI];
    if (httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(),
                         "/printers/%s", queue.constData()) < HTTP_URI_STATUS_OK) {
        return 0;
    }
    ipp_t* request = ippNewRequest(IPP_OP_CREATE_JOB);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    if (!title.isEmpty())
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, title.constData());
    cups_option_t* cupsOptions = nullptr;
    int count = 0;
    for (const auto& [name, value] : options)
        count = cupsAddOption(name.constData(), value.constData(), count, &cupsOptions);
    cupsEncodeOptions2(request, count, cupsOptions, IPP_TAG_OPERATION);
    cupsEncodeOptions2(request, count, cupsOptions, IPP_TAG_JOB);
    cupsFreeOptions(count, cupsOptions);
    // cupsDoRequest frees the request.
    ipp_t* response = cupsDoRequest(http, request, ("/printers/" + queue).constData());
    int jobId = 0;
    if (response && IppOk(cupsLastError())) {
        if (ipp_attribute_t* id = ippFindAttribute(response, "job-id", IPP_TAG_INTEGER))
            jobId = ippGetInteger(id, 0);
    }
    ippDelete(response);
    return jobId;
}

// Cancels a job that was created but not accepted, on a fresh connection. True when the scheduler
// confirmed it.
bool CancelJob(const QByteArray& queue, int jobId, std::chrono::milliseconds bound) {
    WaitLimit limit{Clock::now() + std::min(bound, CleanupBound)};
    Connection connection(limit, nullptr);
    if (!connection.get())
        return false;
    return IppOk(cupsCancelJob2(connection.get(), queue.constData(), jobId, 0));
}

// The whole exchange, on the worker thread.
CupsJobResult Exchange(const CupsJobRequest& request, std::chrono::milliseconds bound, Control& control) {
    WaitLimit limit{Clock::now() + bound, &control};
    const QByteArray queue = QueueName(request.queue);
    const QByteArray title = request.title.toUtf8();
    Connection connection(limit, &control);
    http_t* http = connection.get();
    if (!http) {
        CupsJobResult r;
        r.outcome = control.reason() == StopReason::Cancelled ? CupsJobResult::Outcome::Cancelled
                    : Clock::now() >= limit.deadline          ? CupsJobResult::Outcome::TimedOut
                                                              : CupsJobResult::Outcome::Unreachable;
        r.reason = qt_error_string(connection.error() ? connection.error() : ECONNREFUSED);
        return r;
    }
    if (control.reason() != StopReason::None)
        return Failure(limit, control, http);

    const int jobId = CreateJob(http, queue, title, request.options);
    connection.refresh();
    if (jobId == 0) {
        CupsJobResult r = Failure(limit, control, http);
        if (r.outcome == CupsJobResult::Outcome::Refused && IppOk(ipp_status_t(r.ippStatus)))
            r.reason = QStringLiteral("ジョブ番号が返されませんでした");
        return r;
    }

    // From here on a failure leaves a job without its document: cancel it so that it never prints.
    const auto failed = [&](bool documentSent) {
        CupsJobResult r = Failure(limit, control, http);
        const bool jobCancelled = CancelJob(queue, jobId, bound);
        r.maybePrinted = documentSent && r.outcome != CupsJobResult::Outcome::Refused && !jobCancelled;
        return r;
    };
    if (control.reason() != StopReason::None)
        return failed(false);
    const http_status_t started =
        cupsStartDocument(http, queue.constData(), jobId, title.isEmpty() ? nullptr : title.constData(),
                          request.format.constData(), 1);
    connection.refresh();
    if (started != HTTP_STATUS_CONTINUE)
        return failed(false);
    constexpr qsizetype Chunk = qsizetype(64) * 1024;
    for (qsizetype at = 0; at < request.document.size(); at += Chunk) {
        if (control.reason() != StopReason::None)
            return failed(false);
        const size_t length = size_t(std::min(Chunk, request.document.size() - at));
        if (cupsWriteRequestData(http, request.document.constData() + at, length) != HTTP_STATUS_CONTINUE)
            return failed(false);
    }
    if (control.reason() != StopReason::None)
        return failed(false);
    if (!IppOk(cupsFinishDocument(http, queue.constData())))
        return failed(true);

    CupsJobResult accepted;
    accepted.outcome = CupsJobResult::Outcome::Accepted;
    return accepted;
}

} // namespace

CupsJobResult SubmitCupsJob(const CupsJobRequest& request, std::chrono::milliseconds bound,
                            const std::function<bool()>& cancelled, CupsWait wait) {
    Control control;
    CupsJobResult result;
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    QCoreApplication* app = QCoreApplication::instance();
    const bool runEvents = wait == CupsWait::RunEvents && app && QThread::currentThread() == app->thread();
    QEventLoop loop;
    std::thread worker([&] {
        CupsJobResult r = Exchange(request, bound, control);
        {
            const std::lock_guard lock(mutex);
            result = std::move(r);
            done = true;
        }
        finished.notify_all();
        if (runEvents)
            QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    const auto isDone = [&] {
        const std::lock_guard lock(mutex);
        return done;
    };
    const Clock::time_point deadline = Clock::now() + bound;
    if (runEvents) {
        // The worker's quit ends the wait at once; the timer passes a cancel or the deadline on, and catches
        // a quit that came before the loop ran.
        QTimer poll;
        poll.setInterval(50);
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (isDone())
                loop.quit();
            else if (cancelled && cancelled())
                control.stop(StopReason::Cancelled);
            else if (Clock::now() >= deadline)
                control.stop(StopReason::TimedOut);
        });
        poll.start();
        if (!isDone())
            loop.exec();
        // Ended from outside (the application is quitting): the label is given up.
        if (!isDone())
            control.stop(StopReason::Cancelled);
    } else {
        std::unique_lock lock(mutex);
        if (!finished.wait_until(lock, deadline, [&] { return done; })) {
            lock.unlock();
            control.stop(StopReason::TimedOut);
        }
    }
    // A stopped worker returns within moments, or after the short cancel of its job.
    worker.join();
    return result;
}

QString CupsJobFailureText(const CupsJobResult& result, const QString& printer,
                           std::chrono::milliseconds bound) {
    using Outcome = CupsJobResult::Outcome;
    const QString reason = result.reason.trimmed();
    const QString because = reason.isEmpty() ? QString() : QStringLiteral("（%1）").arg(reason);
    const QString printed =
        result.maybePrinted ? QStringLiteral("このラベルが印刷されたかどうか、プリンターで確かめてください。")
                            : QStringLiteral("このラベルは印刷されていません。");
    const QString check = QStringLiteral("プリンターの設定と接続を確認してください。");
    switch (result.outcome) {
    case Outcome::Accepted:
        return {};
    case Outcome::Refused:
        if (result.ippStatus == IPP_STATUS_ERROR_NOT_ACCEPTING_JOBS)
            return QStringLiteral("プリンター「%1」は印刷を受け付けていません%2。").arg(printer, because) +
                   printed + check;
        if (result.ippStatus == IPP_STATUS_ERROR_NOT_FOUND)
            return QStringLiteral("プリンター「%1」が見つかりません%2。").arg(printer, because) + printed +
                   check;
        return QStringLiteral("プリンター「%1」が印刷を受け付けませんでした%2。").arg(printer, because) +
               printed + check;
    case Outcome::Unreachable:
        return QStringLiteral("印刷スケジューラーに接続できないため、プリンター「%1」に印刷できません%2。")
                   .arg(printer, because) +
               printed + check;
    case Outcome::ConnectionLost:
        return QStringLiteral("プリンター「%1」への送信中に印刷スケジューラーとの接続が切れました%2。")
                   .arg(printer, because) +
               printed + check;
    case Outcome::TimedOut:
        return QStringLiteral("プリンター「%1」の印刷スケジューラーが%2秒待っても応答しません。")
                   .arg(printer)
                   .arg((bound.count() + 999) / 1000) +
               printed + check;
    case Outcome::Cancelled:
        return QStringLiteral("プリンター「%1」への送信を中止しました。").arg(printer) + printed;
    }
    return {};
}
