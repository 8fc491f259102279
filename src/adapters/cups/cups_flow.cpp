#include "adapters/cups/cups_flow.h"

#include <algorithm>
#include <thread>
#include <utility>

namespace {

using Clock = std::chrono::steady_clock;

// How often a label waiting for the printer asks the scheduler again.
constexpr std::chrono::milliseconds PollInterval{500};
// The most a question to the scheduler may take while a label waits; the label's own bound applies to
// sending it.
constexpr std::chrono::milliseconds QueryBound{10000};
// The most a cancel of left jobs may hold up the next label.
constexpr std::chrono::milliseconds CancelBound{2000};
// The most starting, reading or ending the watch over the jobs may take.
constexpr std::chrono::milliseconds WatchBound{2000};
// The watch is read at least this often, in labels: the scheduler keeps the last hundred events of a watch.
constexpr int WatchReadEvery = 40;

// Waits `interval`, asking `cancelled` every 50 ms; false when cancelled.
bool Pause(std::chrono::milliseconds interval, const std::function<bool()>& cancelled) {
    const Clock::time_point end = Clock::now() + interval;
    while (Clock::now() < end) {
        if (cancelled && cancelled())
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return !(cancelled && cancelled());
}

} // namespace

CupsJobFlow::~CupsJobFlow() {
    if (m_watch)
        EndCupsJobWatch(*m_watch, WatchBound);
}

std::optional<int> CupsJobFlow::watch(const QString& queue, const std::function<bool()>& cancelled) {
    if (!std::exchange(m_watchAsked, true)) {
        m_queue = queue;
        m_watch = WatchCupsJobs(WatchBound, cancelled);
    }
    return m_watch;
}

void CupsJobFlow::takeCompletedJobs(std::chrono::milliseconds bound, const std::function<bool()>& cancelled) {
    m_eventsReadAt = m_accepted;
    if (!m_watch || m_eventsBroken)
        return;
    const CupsJobEvents events =
        ReadCupsJobEvents(*m_watch, m_eventMark, std::min(bound, WatchBound), cancelled);
    if (!events.answered)
        return;
    // A job the watch saw completed printed, though a scheduler without history forgets it at once.
    for (const CupsJobEnded& ended : events.ended)
        if (ended.completed)
            std::erase_if(m_waiting, [&ended](const Waiting& w) { return w.job.id == ended.id; });
    m_eventMark = events.last;
    m_eventsBroken = events.broken;
    if (events.restarted && !std::exchange(m_restartSeen, true))
        for (int label = 1; label <= m_accepted; ++label)
            if (std::none_of(m_waiting.begin(), m_waiting.end(),
                             [label](const Waiting& w) { return w.label == label && !w.mayHaveStarted(); }))
                m_beforeRestart.push_back(label);
}

std::vector<int> CupsJobFlow::possiblyTwiceLabels() const {
    std::vector<int> labels;
    const auto among = [](const std::vector<int>& list, int label) {
        return std::find(list.begin(), list.end(), label) != list.end();
    };
    // A job the scheduler lost it cannot print again.
    for (const int label : m_beforeRestart)
        if (!among(m_lost, label) && !among(m_possiblyPrinted, label) && !among(m_unconfirmed, label))
            labels.push_back(label);
    return labels;
}

CupsQueueState CupsJobFlow::ask(const QString& queue, std::chrono::milliseconds bound,
                                const std::function<bool()>& cancelled) {
    CupsQueueState state = QueryCupsQueue(queue, waitingJobs(), bound, cancelled);
    // Read after the answer: a job it no longer knows has its completion among the events by then.
    if (state.answered)
        takeCompletedJobs(bound, cancelled);
    return state;
}

std::vector<CupsJobRef> CupsJobFlow::waitingJobs() const {
    std::vector<CupsJobRef> jobs;
    for (const Waiting& waiting : m_waiting)
        jobs.push_back(waiting.job);
    return jobs;
}

std::vector<int> CupsJobFlow::heldLabels() const {
    std::vector<int> labels;
    for (const Waiting& waiting : m_waiting)
        if (!waiting.mayHaveStarted())
            labels.push_back(waiting.label);
    return labels;
}

namespace {
bool Holds(const std::vector<CupsJobRef>& jobs, const CupsJobRef& job) {
    return std::find(jobs.begin(), jobs.end(), job) != jobs.end();
}
} // namespace

bool CupsJobFlow::refresh(const QString& queue, const CupsQueueState& state) {
    if (!state.answered)
        return false;
    std::vector<Waiting> still;
    for (Waiting waiting : m_waiting) {
        if (Holds(state.unknown, waiting.job)) {
            // A dropped job is certainly unprinted only when it never started: cancelled while it waited, or
            // lost by a restart while the printer was paused before and after. A restarted scheduler
            // forgets the jobs it printed last as well as those it had not started.
            const bool unprinted =
                Holds(state.neverStarted, waiting.job) ||
                (!Holds(state.droppedAfterStart, waiting.job) && !waiting.mayHaveStarted() && state.paused);
            (unprinted ? m_lost : m_possiblyPrinted).push_back(waiting.label);
        } else if (Holds(state.waiting, waiting.job)) {
            waiting.started = waiting.started || Holds(state.started, waiting.job);
            waiting.paused = state.paused && !Holds(state.started, waiting.job);
            still.push_back(waiting);
        }
    }
    m_waiting = std::move(still);
    if (!m_left.empty())
        cancelLeftJobs(queue, CancelBound);
    return true;
}

void CupsJobFlow::cancelLeftJobs(const QString& queue, std::chrono::milliseconds bound) {
    m_left = CancelCupsJobs(queue, m_left, bound);
}

CupsJobResult CupsJobFlow::send(const CupsJobRequest& request, std::chrono::milliseconds bound,
                                const std::function<bool()>& cancelled, const WaitReport& report) {
    m_queue = request.queue;
    bool reported = false;
    while (int(m_waiting.size()) >= m_maxWaiting) {
        const CupsQueueState state = ask(request.queue, std::min(bound, QueryBound), cancelled);
        if (cancelled && cancelled())
            break;
        // A scheduler that does not answer is left to the submission, which says how it failed.
        if (!refresh(request.queue, state))
            break;
        if (int(m_waiting.size()) < m_maxWaiting)
            break;
        if (report) {
            report(true, state);
            reported = true;
        }
        if (!Pause(PollInterval, cancelled))
            break;
    }
    if (reported && report)
        report(false, CupsQueueState{});
    if (cancelled && cancelled()) {
        CupsJobResult r;
        r.outcome = CupsJobResult::Outcome::Cancelled;
        return r;
    }
    CupsJobResult result = SubmitCupsJob(request, bound, cancelled);
    if (result.accepted()) {
        ++m_accepted;
        m_waiting.push_back({result.job, m_accepted, false, result.waitsAtPausedPrinter});
        if (m_accepted - m_eventsReadAt >= WatchReadEvery)
            takeCompletedJobs(QueryBound, cancelled);
    }
    m_uncertain = !result.accepted() && result.maybePrinted;
    if (!result.accepted()) {
        if (result.jobLeft)
            m_left.push_back(result.jobLeft);
    }
    return result;
}

bool CupsJobFlow::review(std::chrono::milliseconds bound) {
    if (m_queue.isEmpty())
        return true;
    const Clock::time_point deadline = Clock::now() + bound;
    // A job left behind may still print: its cancel comes first.
    cancelLeftJobs(bound);
    const auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (m_waiting.empty())
        return true;
    return rest.count() > 0 && refresh(m_queue, ask(m_queue, rest, {}));
}

void CupsJobFlow::recheck(std::chrono::milliseconds bound) {
    if (m_queue.isEmpty())
        return;
    const Clock::time_point deadline = Clock::now() + bound;
    // The scheduler may be starting again: ask until it answers or the bound has passed.
    while (true) {
        const auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (rest.count() <= 0)
            break;
        const CupsQueueState state = ask(m_queue, rest, {});
        if (state.answered) {
            refresh(m_queue, state);
            if (!m_left.empty()) {
                const auto left =
                    std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
                cancelLeftJobs(m_queue, std::max(left, std::chrono::milliseconds(1)));
            }
            return;
        }
        if (!Pause(PollInterval, {}))
            break;
    }
    for (const Waiting& waiting : m_waiting)
        m_unconfirmed.push_back(waiting.label);
    m_waiting.clear();
}
