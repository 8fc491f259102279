#pragma once

#include "adapters/cups/cups_job.h"
#include "adapters/cups/job_watch.h"

#include <QString>
#include <chrono>
#include <functional>
#include <vector>

// The labels of one run on their way through a queue. The scheduler keeps a few hundred unfinished jobs
// at most and refuses more, so at most MaxWaiting of the run's labels wait at the queue: with that many
// waiting, the next label waits for the printer to take one (reporting why it does not) before it is
// sent. A cancel then stops the printer within that many labels.
class CupsJobFlow {
public:
    static constexpr int MaxWaiting = 30;
    // Told while a label waits for the printer (`waiting` true, with what the scheduler says of the queue),
    // and once with `waiting` false when the wait is over.
    using WaitReport = std::function<void(bool waiting, const CupsQueueState& queue)>;

    explicit CupsJobFlow(int maxWaiting = MaxWaiting) : m_maxWaiting(maxWaiting) {}
    // Ends the watch over the jobs: what it would tell from now on concerns no one.
    ~CupsJobFlow();
    CupsJobFlow(const CupsJobFlow&) = delete;
    CupsJobFlow& operator=(const CupsJobFlow&) = delete;

    // Starts watching the queue's jobs, before the first is sent, so that a job the scheduler forgets as
    // soon as it printed (it keeps no history) is known printed, not lost. The watch's number, for the
    // journal to find it again after a crash; none when the scheduler made none (the labels' fates then
    // rest on what the scheduler still holds).
    std::optional<int> watch(const QString& queue, const std::function<bool()>& cancelled);

    // Waits for room at the queue, then sends the label. A cancel during the wait sends nothing.
    CupsJobResult send(const CupsJobRequest& request, std::chrono::milliseconds bound,
                       const std::function<bool()>& cancelled, const WaitReport& report);

    // Labels the scheduler accepted, counted from 1 in the order sent.
    int accepted() const { return m_accepted; }
    // The label (accepted() + 1) whose document was sent but whose answer never came: it may print.
    bool lastUncertain() const { return m_uncertain; }
    // Labels the scheduler accepted and then lost or dropped (cancelled, aborted) before the printer could
    // have started them: not printed. By their number.
    const std::vector<int>& lostLabels() const { return m_lost; }
    // Labels the scheduler accepted and then lost or dropped after the printer may have started them: the
    // printer may have received them whole. By their number.
    const std::vector<int>& possiblyPrintedLabels() const { return m_possiblyPrinted; }
    // Labels the scheduler had accepted when it was seen to restart, that may have reached the printer and
    // that it has not lost since: it may print them again. By their number.
    std::vector<int> possiblyTwiceLabels() const;
    // Whether the scheduler was seen to restart during the run.
    bool restartSeen() const { return m_restartSeen; }
    // Labels accepted whose fate the scheduler could not be asked about, by number.
    const std::vector<int>& unconfirmedLabels() const { return m_unconfirmed; }
    // Labels that, at the scheduler's last answer, waited at a paused printer without having started: none
    // of them has reached the printer. By their number.
    std::vector<int> heldLabels() const;

    // After a failure of the connection: asks the scheduler again, up to `bound`, about the labels still
    // waiting, so that those it lost are known; those it cannot be asked about become unconfirmed. Also
    // cancels the jobs left behind by failed labels.
    void recheck(std::chrono::milliseconds bound);

    // Where the scheduler did not fail: cancels the jobs left behind by failed labels, then asks once,
    // within what is left of `bound`, about the labels still waiting, so that those a scheduler restarted
    // meanwhile has lost are known. False when it did not answer: nothing is known then, and recheck()
    // must follow.
    bool review(std::chrono::milliseconds bound);
    // Cancels, within `bound`, the jobs of failed labels that could not be cancelled when they failed.
    void cancelLeftJobs(std::chrono::milliseconds bound) {
        if (!m_left.empty())
            cancelLeftJobs(m_queue, bound);
    }

private:
    // A label the scheduler accepted and has not finished, with what is known of its progress.
    struct Waiting {
        CupsJobRef job;
        int label = 0;
        bool started = false; // the printer was seen printing it
        bool paused = false;  // at the last answer it waited at a paused printer
        // Whether any of it may have reached the printer.
        bool mayHaveStarted() const { return started || !paused; }
    };
    std::vector<CupsJobRef> waitingJobs() const;
    // Drops the waiting labels that printed and notes those lost; false when the scheduler did not answer.
    bool refresh(const QString& queue, const CupsQueueState& state);
    // Asks the scheduler about the waiting labels, then drops those whose jobs the watch saw completed.
    CupsQueueState ask(const QString& queue, std::chrono::milliseconds bound,
                       const std::function<bool()>& cancelled);
    void takeCompletedJobs(std::chrono::milliseconds bound, const std::function<bool()>& cancelled);
    void cancelLeftJobs(const QString& queue, std::chrono::milliseconds bound);

    int m_maxWaiting;
    QString m_queue;
    std::vector<Waiting> m_waiting;
    std::vector<int> m_left; // jobs of failed labels that could not be cancelled
    std::vector<int> m_lost;
    std::vector<int> m_possiblyPrinted;
    std::vector<int> m_unconfirmed;
    int m_accepted = 0;
    bool m_uncertain = false;
    std::optional<int> m_watch;
    bool m_watchAsked = false;
    CupsJobEventMark m_eventMark;
    // The watch lost events: from then on only what the scheduler holds counts.
    bool m_eventsBroken = false;
    // The labels accepted before the scheduler was seen to restart that may have reached the printer.
    std::vector<int> m_beforeRestart;
    bool m_restartSeen = false;
    // The label accepted last when the watch was read.
    int m_eventsReadAt = 0;
};
