#include "common/serial_worker.h"

#include <algorithm>

SerialWorker::SerialWorker(std::size_t capacity) : m_capacity(std::max<std::size_t>(1, capacity)) {
    // A QThread rather than a bare one: Qt keeps fonts and other caches per thread and frees them when
    // its own thread ends.
    m_thread.reset(QThread::create([this] { loop(); }));
    m_thread->start();
}

SerialWorker::~SerialWorker() {
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_workAdded.notify_one();
    m_thread->wait();
}

void SerialWorker::post(std::function<void()> task) {
    std::unique_lock lock(m_mutex);
    ++m_postersWaiting;
    m_workDone.wait(lock, [this] { return m_tasks.size() < m_capacity; });
    --m_postersWaiting;
    m_tasks.push_back(std::move(task));
    const bool wake = m_workerWaiting;
    lock.unlock();
    if (wake)
        m_workAdded.notify_one();
}

void SerialWorker::drain() {
    std::unique_lock lock(m_mutex);
    ++m_postersWaiting;
    m_workDone.wait(lock, [this] { return m_tasks.empty() && !m_running; });
    --m_postersWaiting;
}

void SerialWorker::loop() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_workerWaiting = true;
        m_workAdded.wait(lock, [this] { return m_stopping || !m_tasks.empty(); });
        m_workerWaiting = false;
        if (m_tasks.empty())
            return; // stopping, and nothing left to run
        std::function<void()> task = std::move(m_tasks.front());
        m_tasks.pop_front();
        m_running = true;
        lock.unlock();
        task();
        task = nullptr; // what the task holds goes here, on the thread that used it
        lock.lock();
        m_running = false;
        if (m_postersWaiting > 0 && m_tasks.size() <= m_capacity / 2)
            m_workDone.notify_all();
    }
}
