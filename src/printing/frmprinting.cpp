/*
 * Shows progress while one label is drawn and lets the user cancel it. PrintLabel shows the
 * window, hands it the label's holder, and draws through a WindowProgress that pumps events and
 * paints the progress text. It then detaches the holder and unloads the window on both return
 * paths. A cancel click sets the shared Module1::CancelRequested flag, which PrintLabel clears
 * before drawing.
 */
#include "printing/frmprinting.h"

#include "common/twips.h"
#include "layout/Form3.h"
#include "ui_frmprinting.h"

#include <QApplication>

frmprinting::frmprinting(WindowRegistry& registry)
    : AppWindow(registry), ui(std::make_unique<Ui::frmprinting>()) {
    ui->setupUi(this);
    connect(ui->comcancel1, &QPushButton::clicked, this, &frmprinting::comcancel1_Click);
}

frmprinting::~frmprinting() = default;

bool frmprinting::Form_Load() {
    ui->txtprogress->clear();
    PlaceWindowTwips(this, 3000, 3300, 5000, 2300);
    return true;
}

void frmprinting::setProgressText(const QString& text) {
    ui->txtprogress->setText(text);
}
QString frmprinting::progressText() const {
    return ui->txtprogress->text();
}

void frmprinting::comcancel1_Click() {
    // Setting the remaining count needs a holder, and one is attached only between PrintLabel's
    // two setHolder calls.
    Module1::CancelRequested = true;
    if (m_holder)
        m_holder->setRemainingCount(QStringLiteral("1"));
}

namespace Module1 {

namespace {
// Lets the progress window's cancel through and keeps it painted.
class WindowProgress : public LabelProgress {
public:
    explicit WindowProgress(QPointer<frmprinting> window) : m_window(std::move(window)) {}
    // Runs pending events, so a click on the cancel button is handled while drawing is under way.
    void processEvents() override { QApplication::processEvents(); }
    void setProgressText(const QString& text) override {
        if (m_window) {
            m_window->setProgressText(text);
            m_window->repaint();
        }
    }

private:
    // A QPointer turns null when the window is destroyed, so text updates after an unload are
    // skipped.
    QPointer<frmprinting> m_window;
};
} // namespace

Result<LabelOutcome> PrintLabel(WindowRegistry& registry, LabelHolder& holder, PrintSurface& surface) {
    // qobject_cast gives null when the registry returns no window or one of another type; each
    // later use checks for it, so the label is still drawn without a progress window.
    QPointer<frmprinting> progress = qobject_cast<frmprinting*>(registry.show(QStringLiteral("frmprinting")));
    if (progress) {
        progress->setHolder(&holder);
        progress->repaint();
    }
    // Cleared after the window is shown, so a cancel left over from an earlier label does not stop
    // this one.
    CancelRequested = false;
    const auto closeProgress = [&] {
        if (progress) {
            // Detaching first means a cancel click can no longer reach the holder once this
            // function has returned.
            progress->setHolder(nullptr);
            registry.unload(QStringLiteral("frmprinting"));
        }
    };
    LabelContent content;
    content.inputs = holder.labelInputs();
    Form3* layout = registry.window<Form3>(QStringLiteral("Form3"));
    if (!layout) {
        closeProgress();
        return Result<LabelOutcome>::failure(QStringLiteral(
            "出力形式の設定を読めないため、タイトルを印刷できません。出力形式を設定しなおしてください。"));
    }
    content.title1 = layout->title1();
    content.title2 = layout->title2();
    WindowProgress events(progress);
    Result<LabelOutcome> outcome = RenderLabel(surface, content, events);
    closeProgress();
    return outcome;
}

} // namespace Module1
