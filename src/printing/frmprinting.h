#pragma once

#include "printing/label_holder.h"
#include "printing/label_renderer.h"
#include "shell/window_registry.h"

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
    // The holder of the label being printed, whose remaining count the cancel sets to 1.
    void setHolder(LabelHolder* holder) { m_holder = holder; }
    void setProgressText(const QString& text);
    QString progressText() const;
    void comcancel1_Click();

private:
    std::unique_ptr<Ui::frmprinting> ui;
    LabelHolder* m_holder = nullptr;
};

namespace Module1 {
// Prints the holder's record as one label: shows the progress window, takes the title lines from the
// layout selection window (loading it hidden when it is not open), draws, and closes the progress window,
// also when the label fails. The result says whether the label was printed or cancelled.
Result<LabelOutcome> PrintLabel(WindowRegistry& registry, LabelHolder& holder, PrintSurface& surface);
} // namespace Module1
