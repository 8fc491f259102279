#pragma once

#include "printing/print_run.h"
#include "ui/registry/window_registry.h"

#include <QPointer>
#include <QString>
#include <functional>

class frmprinting;
class PrintSurface;

// The progress window as a run's observer: shown while each label is drawn, its cancel calls `cancel`
// (which drops that label and ends the run), it says when the label waits for the printer, and it closes
// when the label is done, also when it failed.
class ProgressWindowObserver : public PrintRunObserver {
public:
    ProgressWindowObserver(WindowRegistry& registry, PrintSurface& surface, std::function<void()> cancel);

    void labelStarting(const LabelRecord& record) override;
    void labelProgress(const QString& text) override;
    void printerWaiting(bool waiting, const QString& condition) override;
    void labelEnded(const Result<Module1::LabelOutcome>& outcome) override;

private:
    WindowRegistry& m_registry;
    PrintSurface& m_surface;
    std::function<void()> m_cancel;
    QPointer<frmprinting> m_window;
    // What the window showed when the label started, shown again once a wait for the printer is over.
    QString m_drawing;
    QString m_code;
};
