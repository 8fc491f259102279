#include "adapters/cups/job_watch.h"

#include "adapters/cups/cups_exchange.h"
#include "adapters/cups/ipp_request.h"

#include <QByteArray>
#include <iterator>

using namespace cups_exchange;

namespace {

// How long the scheduler keeps a watch that a crashed run could not end. A run is recovered at the next
// start, within the day as a rule; after that the run's doubtful labels stay doubtful.
constexpr int LeaseSeconds = 24 * 60 * 60;

// One event of a watch as the scheduler tells it.
struct Event {
    int sequence = 0;
    QByteArray kind; // job-completed, server-started, ...
    QByteArray mark; // what tells this event from another one given the same number after a restart
    CupsJobEnded job;
};

// Runs `exchange` on a connection of its own, on a worker thread as every exchange (libcups keeps the
// scheduler's address per thread), stopped by `cancelled` or the bound; `fallback` without a connection.
template <typename R>
R OnOwnConnection(std::chrono::milliseconds bound, R fallback, const std::function<R(http_t*)>& exchange,
                  const std::function<bool()>& cancelled = {}) {
    return RunOnWorker<R>(
        [&](Control& control) {
            WaitLimit limit{Clock::now() + bound, &control};
            Connection connection(limit, &control);
            return connection.get() ? exchange(connection.get()) : fallback;
        },
        bound, cancelled);
}

// A request about the watch. The watch is the whole scheduler's: a class's jobs are told under the name of
// the member that prints them, never under the class's.
IppMessage WatchRequest(ipp_op_t operation) {
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(), "/");
    IppMessage request(ippNewRequest(operation));
    ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    return request;
}

// The events of an answer to Get-Notifications, in the order told.
std::vector<Event> EventsOf(const IppMessage& answer) {
    std::vector<Event> events;
    Event event;
    int state = 0;
    const auto take = [&] {
        if (event.sequence > 0) {
            event.job.completed = state == IPP_JSTATE_COMPLETED;
            events.push_back(event);
        }
        event = {};
        state = 0;
    };
    for (ipp_attribute_t* at = ippFirstAttribute(answer.get()); at; at = ippNextAttribute(answer.get())) {
        const char* name = ippGetName(at);
        if (!name || ippGetGroupTag(at) != IPP_TAG_EVENT_NOTIFICATION) {
            take();
            continue;
        }
        const QByteArray key(name);
        if (key == "notify-sequence-number")
            event.sequence = ippGetInteger(at, 0);
        else if (key == "notify-subscribed-event")
            event.kind = ippGetString(at, 0, nullptr);
        else if (key == "notify-job-id")
            event.job.id = ippGetInteger(at, 0);
        else if (key == "job-name")
            event.job.name = QString::fromUtf8(ippGetString(at, 0, nullptr));
        else if (key == "job-state")
            state = ippGetInteger(at, 0);
        else if (key == "printer-up-time")
            event.mark += QByteArray::number(ippGetInteger(at, 0));
    }
    take();
    for (Event& e : events)
        e.mark += '/' + e.kind + '/' + QByteArray::number(e.job.id);
    return events;
}

// Keeps the jobs ended in the unbroken run of events after `after`; `broken` at the first sign of a loss.
CupsJobEvents Follow(const std::vector<Event>& events, const CupsJobEventMark& after) {
    CupsJobEvents read;
    read.answered = true;
    read.last = after;
    auto it = events.begin();
    // The event read last must still be there, the same: else the scheduler dropped or renumbered some.
    if (after.sequence > 0) {
        if (it == events.end() || it->sequence != after.sequence || it->mark != after.what) {
            read.broken = true;
            return read;
        }
        ++it;
    }
    int expected = after.sequence + 1;
    for (; it != events.end(); ++it, ++expected) {
        if (it->sequence != expected || it->kind.startsWith("server-")) {
            read.broken = true;
            read.restarted = it->kind.startsWith("server-");
            return read;
        }
        if (it->kind == "job-completed")
            read.ended.push_back(it->job);
        read.last = {it->sequence, it->mark};
    }
    return read;
}

} // namespace

std::optional<int> WatchCupsJobs(std::chrono::milliseconds bound, const std::function<bool()>& cancelled) {
    const auto watch = [&](http_t* http) -> std::optional<int> {
        IppMessage request = WatchRequest(IPP_OP_CREATE_PRINTER_SUBSCRIPTIONS);
        static const char* const events[] = {"job-completed", "server-started", "server-restarted",
                                             "server-stopped"};
        ippAddString(request.get(), IPP_TAG_SUBSCRIPTION, IPP_TAG_KEYWORD, "notify-pull-method", nullptr,
                     "ippget");
        ippAddStrings(request.get(), IPP_TAG_SUBSCRIPTION, IPP_TAG_KEYWORD, "notify-events",
                      int(std::size(events)), nullptr, events);
        ippAddInteger(request.get(), IPP_TAG_SUBSCRIPTION, IPP_TAG_INTEGER, "notify-lease-duration",
                      LeaseSeconds);
        const IppMessage answer = Ask(http, std::move(request), "/");
        if (!IppOk(AnswerStatus(answer)))
            return std::nullopt;
        ipp_attribute_t* id = ippFindAttribute(answer.get(), "notify-subscription-id", IPP_TAG_INTEGER);
        return id ? std::optional(ippGetInteger(id, 0)) : std::nullopt;
    };
    return OnOwnConnection<std::optional<int>>(bound, std::nullopt, watch, cancelled);
}

CupsJobEvents ReadCupsJobEvents(int watch, const CupsJobEventMark& after, std::chrono::milliseconds bound,
                                const std::function<bool()>& cancelled) {
    const auto read = [&](http_t* http) {
        IppMessage request = WatchRequest(IPP_OP_GET_NOTIFICATIONS);
        ippAddInteger(request.get(), IPP_TAG_OPERATION, IPP_TAG_INTEGER, "notify-subscription-ids", watch);
        ippAddInteger(request.get(), IPP_TAG_OPERATION, IPP_TAG_INTEGER, "notify-sequence-numbers",
                      std::max(1, after.sequence));
        const IppMessage answer = Ask(http, std::move(request), "/");
        const ipp_status_t status = AnswerStatus(answer);
        // The watch is gone: lost by a restart, or its lease ran out.
        if (status == IPP_STATUS_ERROR_NOT_FOUND) {
            CupsJobEvents gone;
            gone.answered = true;
            gone.broken = gone.restarted = true;
            return gone;
        }
        if (!IppOk(status))
            return CupsJobEvents{};
        return Follow(EventsOf(answer), after);
    };
    return OnOwnConnection<CupsJobEvents>(bound, {}, read, cancelled);
}

void EndCupsJobWatch(int watch, std::chrono::milliseconds bound) {
    OnOwnConnection<bool>(bound, false, [&](http_t* http) {
        IppMessage request = WatchRequest(IPP_OP_CANCEL_SUBSCRIPTION);
        ippAddInteger(request.get(), IPP_TAG_OPERATION, IPP_TAG_INTEGER, "notify-subscription-id", watch);
        return IppOk(AnswerStatus(Ask(http, std::move(request), "/")));
    });
}
