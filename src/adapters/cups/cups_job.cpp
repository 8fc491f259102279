#include "adapters/cups/cups_job.h"

#include "adapters/cups/cups_exchange.h"
#include "adapters/cups/ipp_request.h"

#include <QIODevice>
#include <QStringList>
#include <algorithm>
#include <cups/cups.h>

using namespace cups_exchange;

namespace {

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
    } else if (httpGetStatus(http) == HTTP_STATUS_ERROR || IppOk(cupsLastError()) ||
               cupsLastError() == IPP_STATUS_ERROR_SERVICE_UNAVAILABLE ||
               cupsLastError() == IPP_STATUS_ERROR_INTERNAL) {
        // The request failed without a failing status from the scheduler: the connection broke. Its
        // status ("successful-ok" of the last answer) says nothing; the system's error does.
        r.outcome = CupsJobResult::Outcome::ConnectionLost;
        const int error = httpError(http);
        r.reason = error ? qt_error_string(error) : QString();
        r.cause = error ? CupsJobResult::Cause::Stated : CupsJobResult::Cause::ConnectionClosed;
    } else {
        r.outcome = CupsJobResult::Outcome::Refused;
    }
    return r;
}

// Create-Job with the options as job attributes. Sent as is rather than through cupsCreateJob, which first
// fetches every attribute of the printer (tens of kilobytes) for each job. 0 when no job was created.
int CreateJob(http_t* http, const QByteArray& queue, const QByteArray& title,
              const std::vector<std::pair<QByteArray, QByteArray>>& options) {
    IppMessage request = QueueRequest(IPP_OP_CREATE_JOB, queue);
    if (!request)
        return 0;
    ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    if (!title.isEmpty())
        ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, title.constData());
    cups_option_t* cupsOptions = nullptr;
    int count = 0;
    for (const auto& [name, value] : options)
        count = cupsAddOption(name.constData(), value.constData(), count, &cupsOptions);
    cupsEncodeOptions2(request.get(), count, cupsOptions, IPP_TAG_OPERATION);
    cupsEncodeOptions2(request.get(), count, cupsOptions, IPP_TAG_JOB);
    cupsFreeOptions(count, cupsOptions);
    const IppMessage response = Ask(http, std::move(request), ("/printers/" + queue).constData());
    int jobId = 0;
    if (IppOk(AnswerStatus(response))) {
        if (ipp_attribute_t* id = ippFindAttribute(response.get(), "job-id", IPP_TAG_INTEGER))
            jobId = ippGetInteger(id, 0);
    }
    return jobId;
}

const char* const JobAttributes[] = {"job-id", "job-state", "job-uuid", "time-at-processing"};

// Get-Job-Attributes for the job with this number.
IppMessage JobQuery(int jobId) {
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(), "/jobs/%d",
                     jobId);
    IppMessage ask(ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES));
    ippAddString(ask.get(), IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri);
    ippAddString(ask.get(), IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    ippAddStrings(ask.get(), IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                  int(std::size(JobAttributes)), nullptr, JobAttributes);
    return ask;
}

QByteArray JobUuidOf(const IppMessage& answer) {
    ipp_attribute_t* uuid = ippFindAttribute(answer.get(), "job-uuid", IPP_TAG_URI);
    return uuid ? QByteArray(ippGetString(uuid, 0, nullptr)) : QByteArray();
}

int JobStateOf(const IppMessage& answer) {
    ipp_attribute_t* state = ippFindAttribute(answer.get(), "job-state", IPP_TAG_ENUM);
    return state ? ippGetInteger(state, 0) : 0;
}

// Whether the printer ever started the job: a job cancelled while it waited has no processing time.
bool JobEverStarted(const IppMessage& answer) {
    ipp_attribute_t* at = ippFindAttribute(answer.get(), "time-at-processing", IPP_TAG_ZERO);
    return !at || ippGetValueTag(at) != IPP_TAG_NOVALUE;
}

bool StateStopped(const IppMessage& answer) {
    ipp_attribute_t* state = ippFindAttribute(answer.get(), "printer-state", IPP_TAG_ENUM);
    return state && ippGetInteger(state, 0) == IPP_PSTATE_STOPPED;
}

bool PrinterPaused(http_t* http, const QByteArray& queue);

// A class prints nothing while every one of its printers is paused, though it is not paused itself.
bool AllMembersPaused(http_t* http, const IppMessage& answer) {
    ipp_attribute_t* members = ippFindAttribute(answer.get(), "member-names", IPP_TAG_NAME);
    if (!members || ippGetCount(members) == 0)
        return false;
    for (int i = 0; i < ippGetCount(members); ++i)
        if (!PrinterPaused(http, QByteArray(ippGetString(members, i, nullptr))))
            return false;
    return true;
}

bool PrinterPaused(http_t* http, const QByteArray& queue) {
    IppMessage request = QueueRequest(IPP_OP_GET_PRINTER_ATTRIBUTES, queue);
    if (!request)
        return false;
    static const char* const attributes[] = {"printer-state", "member-names"};
    ippAddStrings(request.get(), IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                  int(std::size(attributes)), nullptr, attributes);
    const IppMessage answer = Ask(http, std::move(request), "/");
    if (!IppOk(AnswerStatus(answer)))
        return false;
    return StateStopped(answer) || AllMembersPaused(http, answer);
}

// Fills in what the scheduler says of a job just accepted: its uuid (empty when it does not say; the number
// alone then names the job) and whether it waits at a paused printer.
void AskAcceptedJob(http_t* http, const QByteArray& queue, CupsJobResult& accepted) {
    const IppMessage answer = Ask(http, JobQuery(accepted.job.id), "/jobs/");
    if (IppOk(AnswerStatus(answer))) {
        accepted.job.uuid = JobUuidOf(answer);
        const int state = JobStateOf(answer);
        accepted.waitsAtPausedPrinter =
            (state == IPP_JSTATE_PENDING || state == IPP_JSTATE_HELD) && PrinterPaused(http, queue);
    }
}

// Asks the scheduler to cancel one job; the status of its answer.
ipp_status_t CancelJobOn(http_t* http, const QByteArray& queue, int jobId) {
    IppMessage request = QueueRequest(IPP_OP_CANCEL_JOB, queue);
    if (!request)
        return IPP_STATUS_ERROR_INTERNAL;
    ippAddInteger(request.get(), IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", jobId);
    ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    return AnswerStatus(Ask(http, std::move(request), "/jobs/"));
}

// Cancels a job that was created but not accepted, on a fresh connection. True when the scheduler
// confirmed it.
bool CancelJob(const QByteArray& queue, int jobId, std::chrono::milliseconds bound) {
    WaitLimit limit{Clock::now() + std::min(bound, CleanupBound)};
    Connection connection(limit, nullptr);
    if (!connection.get())
        return false;
    return IppOk(CancelJobOn(connection.get(), queue, jobId));
}

// How the document's bytes went.
enum class Written { Whole, Broken, Unreadable };

// Writes the document of a started job in chunks, from its spooled file or from memory; stops at once when
// the exchange is stopped. `reason` says why a spooled file could not be read back.
Written WriteDocument(http_t* http, const CupsJobRequest& request, const Control& control, QString& reason) {
    constexpr qsizetype Chunk = qsizetype(64) * 1024;
    if (QIODevice* file = request.documentFile) {
        if (!file->seek(0)) {
            reason = file->errorString();
            return Written::Unreadable;
        }
        QByteArray chunk(Chunk, Qt::Uninitialized);
        while (true) {
            if (control.reason() != StopReason::None)
                return Written::Broken;
            const qint64 n = file->read(chunk.data(), Chunk);
            if (n < 0) {
                reason = file->errorString();
                return Written::Unreadable;
            }
            if (n == 0)
                return Written::Whole;
            if (cupsWriteRequestData(http, chunk.constData(), size_t(n)) != HTTP_STATUS_CONTINUE)
                return Written::Broken;
        }
    }
    for (qsizetype at = 0; at < request.document.size(); at += Chunk) {
        if (control.reason() != StopReason::None)
            return Written::Broken;
        const size_t length = size_t(std::min(Chunk, request.document.size() - at));
        if (cupsWriteRequestData(http, request.document.constData() + at, length) != HTTP_STATUS_CONTINUE)
            return Written::Broken;
    }
    return Written::Whole;
}

// Why no connection was made: a cancel, the bound, or the scheduler refusing it.
CupsJobResult NoConnection(const WaitLimit& limit, const Control& control, const Connection& connection) {
    CupsJobResult r;
    r.outcome = control.reason() == StopReason::Cancelled ? CupsJobResult::Outcome::Cancelled
                : Clock::now() >= limit.deadline          ? CupsJobResult::Outcome::TimedOut
                                                          : CupsJobResult::Outcome::Unreachable;
    // libcups closes what it tried, which may leave EBADF behind instead of the refusal.
    const int error = connection.error();
    r.reason = qt_error_string(error && error != EBADF ? error : ECONNREFUSED);
    return r;
}

// Why Create-Job gave no job: the exchange failed, or an answer came, successful but without a number.
CupsJobResult NoJob(const WaitLimit& limit, const Control& control, http_t* http) {
    CupsJobResult r = Failure(limit, control, http);
    if (r.outcome == CupsJobResult::Outcome::ConnectionLost && httpError(http) == 0 &&
        httpGetStatus(http) == HTTP_STATUS_OK && IppOk(ipp_status_t(r.ippStatus))) {
        r.outcome = CupsJobResult::Outcome::Refused;
        r.reason.clear();
        r.cause = CupsJobResult::Cause::NoJobNumber;
    }
    return r;
}

// One job's exchange once it was created: its document sent, and the scheduler's answer.
struct JobExchange {
    const CupsJobRequest& request;
    QByteArray queue;
    QByteArray title;
    int jobId = 0;
    std::chrono::milliseconds bound;
};

// Sends the created job's document and takes the scheduler's answer. A failure leaves a job without its
// document: it is cancelled so that it never prints.
CupsJobResult SendJobDocument(const JobExchange& job, Connection& connection, const WaitLimit& limit,
                              const Control& control) {
    http_t* http = connection.get();
    const auto failed = [&](bool documentSent) {
        CupsJobResult r = Failure(limit, control, http);
        const bool jobCancelled = CancelJob(job.queue, job.jobId, job.bound);
        r.maybePrinted = documentSent && r.outcome != CupsJobResult::Outcome::Refused && !jobCancelled;
        if (!jobCancelled)
            r.jobLeft = job.jobId;
        return r;
    };
    if (control.reason() != StopReason::None)
        return failed(false);
    const http_status_t started = cupsStartDocument(http, job.queue.constData(), job.jobId,
                                                    job.title.isEmpty() ? nullptr : job.title.constData(),
                                                    job.request.format.constData(), 1);
    connection.refresh();
    if (started != HTTP_STATUS_CONTINUE)
        return failed(false);
    QString unreadableReason;
    switch (WriteDocument(http, job.request, control, unreadableReason)) {
    case Written::Whole:
        break;
    case Written::Broken:
        return failed(false);
    case Written::Unreadable: {
        // The spooled document could not be read back: the job is cancelled, nothing of it printed.
        CupsJobResult r;
        r.outcome = CupsJobResult::Outcome::Refused;
        r.reason = unreadableReason;
        r.cause = CupsJobResult::Cause::DocumentUnreadable;
        if (!CancelJob(job.queue, job.jobId, job.bound))
            r.jobLeft = job.jobId;
        return r;
    }
    }
    if (control.reason() != StopReason::None)
        return failed(false);
    // The document counts as taken only on the scheduler's own answer (cupsFinishDocument would report
    // the earlier request's success when the connection fails here).
    const ipp_status_t finished =
        AnswerStatus(IppMessage(cupsGetResponse(http, ("/printers/" + job.queue).constData())));
    if (!IppOk(finished))
        return failed(true);
    CupsJobResult accepted;
    accepted.outcome = CupsJobResult::Outcome::Accepted;
    accepted.job.id = job.jobId;
    AskAcceptedJob(http, job.queue, accepted);
    return accepted;
}

// The whole exchange, on the worker thread.
CupsJobResult Exchange(const CupsJobRequest& request, std::chrono::milliseconds bound, Control& control) {
    WaitLimit limit{Clock::now() + bound, &control};
    JobExchange job{request, QueueName(request.queue), request.title.toUtf8(), 0, bound};
    Connection connection(limit, &control);
    http_t* http = connection.get();
    if (!http)
        return NoConnection(limit, control, connection);
    if (control.reason() != StopReason::None)
        return Failure(limit, control, http);
    job.jobId = CreateJob(http, job.queue, job.title, request.options);
    connection.refresh();
    if (job.jobId == 0)
        return NoJob(limit, control, http);
    return SendJobDocument(job, connection, limit, control);
}

} // namespace

namespace {

const char* const StateAttributes[] = {"printer-state", "printer-state-reasons", "printer-state-message",
                                       "printer-is-accepting-jobs", "member-names"};

// Why the queue does not print, as it says it: its reason keywords and its own message.
void ReadPrinterCondition(const IppMessage& answer, CupsQueueState& state) {
    ipp_t* response = answer.get();
    if (ipp_attribute_t* reasons = ippFindAttribute(response, "printer-state-reasons", IPP_TAG_KEYWORD)) {
        for (int i = 0; i < ippGetCount(reasons); ++i) {
            QString key = QString::fromUtf8(ippGetString(reasons, i, nullptr));
            if (key == QLatin1String("none") || key.isEmpty())
                continue;
            // Severity suffixes ("-error", "-warning", "-report") add nothing the user can act on.
            for (const char* suffix : {"-error", "-warning", "-report"})
                if (key.endsWith(QLatin1String(suffix)))
                    key.chop(qsizetype(qstrlen(suffix)));
            if (!state.reasons.contains(key))
                state.reasons << key;
        }
    }
    if (ipp_attribute_t* message = ippFindAttribute(response, "printer-state-message", IPP_TAG_TEXT)) {
        const QString text = QString::fromUtf8(ippGetString(message, 0, nullptr)).trimmed();
        // The scheduler's own word for a pause says no more than the state; an administrator's reason does.
        if (text.compare(QLatin1String("Paused"), Qt::CaseInsensitive) != 0)
            state.message = text;
    }
}

CupsQueueState QueryQueue(const QString& destination, const std::vector<CupsJobRef>& jobs, Control& control,
                          std::chrono::milliseconds bound) {
    CupsQueueState state;
    WaitLimit limit{Clock::now() + bound, &control};
    const QByteArray queue = QueueName(destination);
    Connection connection(limit, &control);
    http_t* http = connection.get();
    if (!http)
        return state;
    IppMessage request = QueueRequest(IPP_OP_GET_PRINTER_ATTRIBUTES, queue);
    if (!request)
        return state;
    ippAddStrings(request.get(), IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                  int(std::size(StateAttributes)), nullptr, StateAttributes);
    const IppMessage response = Ask(http, std::move(request), "/");
    connection.refresh();
    if (!response)
        return state;
    if (IppOk(AnswerStatus(response))) {
        ReadPrinterCondition(response, state);
        state.paused = StateStopped(response) || AllMembersPaused(http, response);
        ipp_attribute_t* accepting =
            ippFindAttribute(response.get(), "printer-is-accepting-jobs", IPP_TAG_BOOLEAN);
        state.accepting = !accepting || ippGetBoolean(accepting, 0);
    } else {
        // A queue the scheduler no longer describes (deleted meanwhile) still has jobs to ask about.
        state.accepting = false;
        state.message = QString::fromUtf8(cupsLastErrorString());
    }
    // Each job by its number: a job the scheduler no longer knows is told apart from one that is done.
    for (const CupsJobRef& job : jobs) {
        if (control.reason() != StopReason::None)
            return state;
        const IppMessage answer = Ask(http, JobQuery(job.id), "/jobs/");
        connection.refresh();
        // No answer says nothing of the job: it is not taken for a job the scheduler has lost.
        if (!answer)
            return state;
        const ipp_status_t status = AnswerStatus(answer);
        if (status == IPP_STATUS_ERROR_NOT_FOUND) {
            state.unknown.push_back(job);
        } else if (!IppOk(status)) {
            return state;
        } else {
            const int value = JobStateOf(answer);
            const QByteArray uuid = JobUuidOf(answer);
            const bool another = !job.uuid.isEmpty() && !uuid.isEmpty() && uuid != job.uuid;
            if (another) {
                state.unknown.push_back(job);
            } else if (value == IPP_JSTATE_CANCELED || value == IPP_JSTATE_ABORTED) {
                state.unknown.push_back(job);
                (JobEverStarted(answer) ? state.droppedAfterStart : state.neverStarted).push_back(job);
            } else if (value != IPP_JSTATE_COMPLETED) {
                state.waiting.push_back(job);
                if (value == IPP_JSTATE_PROCESSING || value == IPP_JSTATE_STOPPED)
                    state.started.push_back(job);
            }
        }
    }
    state.answered = true;
    return state;
}

std::optional<std::vector<CupsJobListing>> ListJobsHere(const QByteArray& queue,
                                                        std::chrono::milliseconds bound) {
    WaitLimit limit{Clock::now() + bound};
    Connection connection(limit, nullptr);
    if (!connection.get())
        return std::nullopt;
    IppMessage request = QueueRequest(IPP_OP_GET_JOBS, queue);
    if (!request)
        return std::nullopt;
    static const char* const attributes[] = {"job-id", "job-uuid", "job-name", "time-at-creation"};
    ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    ippAddBoolean(request.get(), IPP_TAG_OPERATION, "my-jobs", 1);
    ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr, "all");
    ippAddStrings(request.get(), IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                  int(std::size(attributes)), nullptr, attributes);
    const IppMessage answer = Ask(connection.get(), std::move(request), "/");
    if (!IppOk(AnswerStatus(answer)))
        return std::nullopt;
    // Each job's attributes form a group of their own, in no set order, ended by a separator.
    std::vector<CupsJobListing> jobs;
    CupsJobListing job;
    const auto take = [&jobs, &job] {
        if (job.job.id > 0)
            jobs.push_back(job);
        job = {};
    };
    for (ipp_attribute_t* at = ippFirstAttribute(answer.get()); at; at = ippNextAttribute(answer.get())) {
        const char* name = ippGetName(at);
        if (!name || ippGetGroupTag(at) != IPP_TAG_JOB) {
            take();
            continue;
        }
        const QByteArray key(name);
        if (key == "job-id")
            job.job.id = ippGetInteger(at, 0);
        else if (key == "job-uuid")
            job.job.uuid = QByteArray(ippGetString(at, 0, nullptr));
        else if (key == "job-name")
            job.name = QString::fromUtf8(ippGetString(at, 0, nullptr));
        else if (key == "time-at-creation")
            job.created = ippGetInteger(at, 0);
    }
    take();
    return jobs;
}

// Cancels the jobs on the calling thread; see CancelCupsJobs.
std::vector<int> CancelJobsHere(const QByteArray& name, const std::vector<int>& jobs,
                                std::chrono::milliseconds bound) {
    std::vector<int> left;
    const Clock::time_point deadline = Clock::now() + bound;
    for (const int id : jobs) {
        const auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (rest.count() <= 0) {
            left.push_back(id);
            continue;
        }
        WaitLimit limit{Clock::now() + rest};
        Connection connection(limit, nullptr);
        if (!connection.get()) {
            left.push_back(id);
            continue;
        }
        const ipp_status_t status = CancelJobOn(connection.get(), name, id);
        // A job already over, or gone, has nothing left to print.
        if (!IppOk(status) && status != IPP_STATUS_ERROR_NOT_POSSIBLE && status != IPP_STATUS_ERROR_NOT_FOUND)
            left.push_back(id);
    }
    return left;
}

} // namespace

CupsJobResult SubmitCupsJob(const CupsJobRequest& request, std::chrono::milliseconds bound,
                            const std::function<bool()>& cancelled) {
    return RunOnWorker<CupsJobResult>([&](Control& control) { return Exchange(request, bound, control); },
                                      bound, cancelled);
}

CupsQueueState QueryCupsQueue(const QString& queue, const std::vector<CupsJobRef>& jobs,
                              std::chrono::milliseconds bound, const std::function<bool()>& cancelled) {
    return RunOnWorker<CupsQueueState>(
        [&](Control& control) { return QueryQueue(queue, jobs, control, bound); }, bound, cancelled);
}

std::vector<int> CancelCupsJobs(const QString& queue, const std::vector<int>& jobs,
                                std::chrono::milliseconds bound) {
    // On a thread of its own, as every exchange: libcups keeps the scheduler's address per thread.
    std::vector<int> left;
    std::thread worker([&] { left = CancelJobsHere(QueueName(queue), jobs, bound); });
    worker.join();
    return left;
}

std::optional<std::vector<CupsJobListing>> ListCupsJobs(const QString& queue,
                                                        std::chrono::milliseconds bound) {
    // On a thread of its own, as every exchange: libcups keeps the scheduler's address per thread.
    std::optional<std::vector<CupsJobListing>> jobs;
    std::thread worker([&] { jobs = ListJobsHere(QueueName(queue), bound); });
    worker.join();
    return jobs;
}

bool CupsJobResult::queueNotAccepting() const {
    return outcome == Outcome::Refused && ippStatus == IPP_STATUS_ERROR_NOT_ACCEPTING_JOBS;
}

bool CupsJobResult::queueNotFound() const {
    return outcome == Outcome::Refused && ippStatus == IPP_STATUS_ERROR_NOT_FOUND;
}
