#include "ui/printing/progress_window_observer.h"

#include "printing/print_surface.h"
#include "ui/printing/frmprinting.h"

ProgressWindowObserver::ProgressWindowObserver(WindowRegistry& registry, PrintSurface& surface,
                                               std::function<void()> cancel)
    : m_registry(registry), m_surface(surface), m_cancel(std::move(cancel)) {}

void ProgressWindowObserver::labelStarting(const LabelRecord& record) {
    m_code = record.code;
    m_window = m_registry.show<frmprinting>();
    if (m_window) {
        m_window->setCancelAction(m_cancel);
        m_window->repaint();
    }
    m_drawing = m_window ? m_window->progressText() : QString();
}

void ProgressWindowObserver::labelProgress(const QString& text) {
    if (m_window) {
        m_window->setProgressText(text);
        m_window->repaint();
    }
}

// The cancel keeps working while the printer has the run's earlier labels still to print.
void ProgressWindowObserver::printerWaiting(bool waiting, const QString& condition) {
    if (m_window)
        m_window->setProgressText(waiting ? PrinterWaitText(condition) : m_drawing);
}

void ProgressWindowObserver::labelEnded(const Result<Module1::LabelOutcome>& outcome) {
    if (m_window) {
        m_window->setCancelAction({});
        m_registry.unload<frmprinting>();
    }
    // A cancel that came after the label's document reached the printer, with no answer: the label may
    // still print, and the count does not hold it.
    const auto& messages = m_registry.context().platform.messages;
    if (messages && outcome.ok() && outcome.value() == Module1::LabelOutcome::Cancelled &&
        m_surface.checkSent().uncertainLabel > 0)
        messages->show(
            QStringLiteral("コード「%1」のラベルはプリンターに送りましたが、応答がなかったため印刷されたか"
                           "どうか分かりません。プリンターで確かめてから続きを印刷してください。")
                .arg(m_code),
            QStringLiteral("印刷中止"), MessageIcon::Warning);
}
