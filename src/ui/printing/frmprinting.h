#pragma once

#include "ui/registry/window_registry.h"

#include <functional>
#include <memory>

namespace Ui {
class frmprinting;
}

// The progress window shown while one label is drawn; its cancel drops that label and ends the run.
class frmprinting : public AppWindow {
    Q_OBJECT
public:
    explicit frmprinting(WindowRegistry& registry);
    ~frmprinting() override;

    bool Form_Load() override;
    // What the cancel button does: the run drops the label being drawn and ends after it.
    void setCancelAction(std::function<void()> cancel) { m_cancel = std::move(cancel); }
    void setProgressText(const QString& text);
    QString progressText() const;
    void comcancel1_Click();

private:
    std::unique_ptr<Ui::frmprinting> ui;
    std::function<void()> m_cancel;
};

// The progress window's text while a label waits for the printer; `condition` is what the printer
// reports, possibly empty.
QString PrinterWaitText(const QString& condition);
