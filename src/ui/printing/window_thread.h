#pragma once

#include "printing/print_run.h"

#include <atomic>
#include <functional>

// Runs `work` on a thread of its own while the window thread goes on handling events, so the windows
// repaint and a cancel reaches the run however long the printer keeps it waiting; returns once `work` has
// returned. What `work` hands to OnWindowThread meanwhile runs on the window thread, in order.
void RunOffWindowThread(const std::function<void()>& work);

// Runs `call` on the window thread and waits for it: windows, message boxes and the shared printer
// settings are only ever touched there. On the window thread itself it just runs it.
void OnWindowThread(const std::function<void()>& call);

// A run on a thread of its own, watched by an observer of the window thread: each hook runs there while
// the run waits. A cancel is read from `cancel`, which the window thread sets, without waiting on it.
class WindowThreadObserver : public PrintRunObserver {
public:
    WindowThreadObserver(PrintRunObserver& window, const std::atomic<bool>& cancel)
        : m_window(window), m_cancel(cancel) {}

    void recordRead(qint64 row, const QStringList& fields) override;
    void recordPassedOver(const PassedOverRecord& record) override;
    void barcodeMade(const QString& code, const BarcodeImage& image) override;
    void sequenceNumber(qint64 row) override;
    void beforeLabel() override;
    void labelStarting(const LabelRecord& record) override;
    void labelProgress(const QString& text) override;
    void printerWaiting(bool waiting, const QString& condition) override;
    void labelEnded(const Result<Module1::LabelOutcome>& outcome) override;
    void labelPrinted(int printed, std::optional<int> budgetLeft) override;
    bool cancelRequested() const override { return m_cancel.load(); }

private:
    PrintRunObserver& m_window;
    const std::atomic<bool>& m_cancel;
};
