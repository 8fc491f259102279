#pragma once

#include <QThread>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

// Runs tasks one after another, in the order posted, on a thread of its own, so that the caller can
// prepare the next task meanwhile. At most `capacity` tasks wait: post() blocks until there is room,
// which keeps memory flat however many tasks a caller has.
class SerialWorker {
public:
    explicit SerialWorker(std::size_t capacity);
    // Runs what is still waiting, then stops the thread.
    ~SerialWorker();
    SerialWorker(const SerialWorker&) = delete;
    SerialWorker& operator=(const SerialWorker&) = delete;

    void post(std::function<void()> task);
    // Waits until every task posted so far has run.
    void drain();

private:
    void loop();

    const std::size_t m_capacity;
    std::mutex m_mutex;
    // Waking a thread costs a system call each time: the worker is woken only when it waits for work,
    // and a full queue's poster only once half the queue has run.
    std::condition_variable m_workAdded;
    std::condition_variable m_workDone;
    bool m_workerWaiting = false;
    int m_postersWaiting = 0;
    std::deque<std::function<void()>> m_tasks;
    bool m_running = false; // a task taken from the queue is running
    bool m_stopping = false;
    std::unique_ptr<QThread> m_thread;
};
