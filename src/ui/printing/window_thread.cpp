/*
 * Keeps the print run off the window thread while window work stays on it. RunOffWindowThread runs
 * the work on its own QThread and spins an event loop until the work returns. OnWindowThread
 * carries calls back to the application's thread and blocks the caller until they finish.
 * WindowThreadObserver sends every hook through OnWindowThread, so the run's thread stops at each
 * hook until the window observer returns.
 */
#include "ui/printing/window_thread.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QThread>
#include <memory>

void RunOffWindowThread(const std::function<void()>& work) {
    // The unique_ptr deletes the thread only after the wait below has seen it return.
    std::unique_ptr<QThread> thread(QThread::create(work));
    QEventLoop loop;
    // finished is emitted from the worker thread; a queued connection makes quit run in this
    // loop's thread.
    QObject::connect(thread.get(), &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    thread->start();
    loop.exec();
    // The loop also ends when the application quits: the work is still served here until it returns, as
    // it may be waiting for the window thread.
    while (!thread->wait(QDeadlineTimer(20)))
        QCoreApplication::sendPostedEvents();
}

void OnWindowThread(const std::function<void()>& call) {
    QCoreApplication* app = QCoreApplication::instance();
    // Without an application, or when already on its thread, the call runs directly. A blocking
    // queued call from the same thread would deadlock.
    if (!app || QThread::currentThread() == app->thread()) {
        call();
        return;
    }
    QMetaObject::invokeMethod(app, call, Qt::BlockingQueuedConnection);
}

void WindowThreadObserver::recordRead(qint64 row, const QStringList& fields) {
    // The lambda captures by reference because OnWindowThread waits until it has run.
    OnWindowThread([&] { m_window.recordRead(row, fields); });
}

void WindowThreadObserver::recordPassedOver(const PassedOverRecord& record) {
    OnWindowThread([&] { m_window.recordPassedOver(record); });
}

void WindowThreadObserver::barcodeMade(const QString& code, const BarcodeImage& image) {
    OnWindowThread([&] { m_window.barcodeMade(code, image); });
}

void WindowThreadObserver::sequenceNumber(qint64 row) {
    OnWindowThread([&] { m_window.sequenceNumber(row); });
}

void WindowThreadObserver::beforeLabel() {
    OnWindowThread([&] { m_window.beforeLabel(); });
}

void WindowThreadObserver::labelStarting(const LabelRecord& record) {
    OnWindowThread([&] { m_window.labelStarting(record); });
}

void WindowThreadObserver::labelProgress(const QString& text) {
    OnWindowThread([&] { m_window.labelProgress(text); });
}

void WindowThreadObserver::printerWaiting(bool waiting, const QString& condition) {
    OnWindowThread([&] { m_window.printerWaiting(waiting, condition); });
}

void WindowThreadObserver::labelEnded(const Result<Module1::LabelOutcome>& outcome) {
    OnWindowThread([&] { m_window.labelEnded(outcome); });
}

void WindowThreadObserver::labelPrinted(int printed, std::optional<int> budgetLeft) {
    OnWindowThread([&] { m_window.labelPrinted(printed, budgetLeft); });
}
