#include "ui/printing/frmprinting.h"

#include "ui/printing/print_run_texts.h"
#include "ui/registry/window_geometry.h"
#include "ui_frmprinting.h"

#include <QApplication>
#include <QScopeGuard>
#include <algorithm>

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
    if (m_cancel)
        m_cancel();
}

QString PrinterWaitText(const QString& condition) {
    return condition.isEmpty() ? QStringLiteral("プリンターの印刷を待っています…")
                               : QStringLiteral("プリンターの印刷を待っています（%1）…").arg(condition);
}

namespace Module1 {

namespace {
// Lets the progress window's cancel through and keeps it painted.
class WindowProgress : public LabelProgress {
public:
    WindowProgress(QPointer<frmprinting> window, const LabelProgress& run)
        : m_window(std::move(window)), m_run(run) {}
    void processEvents() override { QApplication::processEvents(); }
    bool cancelled() const override { return m_run.cancelled(); }
    void setProgressText(const QString& text) override {
        if (m_window) {
            m_window->setProgressText(text);
            m_window->repaint();
        }
    }

private:
    QPointer<frmprinting> m_window;
    const LabelProgress& m_run;
};
} // namespace

Result<LabelOutcome> PrintLabel(WindowRegistry& registry, const LabelContent& content, PrintSurface& surface,
                                const LabelProgress& run, const std::function<void()>& cancel) {
    QPointer<frmprinting> progress = registry.show<frmprinting>();
    if (progress) {
        progress->setCancelAction(cancel);
        progress->repaint();
    }
    const auto closeProgress = [&] {
        if (progress) {
            progress->setCancelAction({});
            registry.unload<frmprinting>();
        }
    };
    WindowProgress events(progress, run);
    // While the printer has the run's earlier labels still to print, the window says so and why; its
    // cancel keeps working.
    const QString drawing = progress ? progress->progressText() : QString();
    surface.setPrinterWaitHandler([&progress, drawing](bool waiting, const QString& condition) {
        if (!progress)
            return;
        progress->setProgressText(waiting ? PrinterWaitText(condition) : drawing);
    });
    const auto forgetWait = qScopeGuard([&surface] { surface.setPrinterWaitHandler({}); });
    Result<LabelOutcome> outcome = RenderLabel(surface, content, events);
    closeProgress();
    // A cancel that came after the label's document reached the printer, with no answer: the label may
    // still print, and the count does not hold it.
    const auto& messages = registry.context().platform.messages;
    if (messages && outcome.ok() && outcome.value() == LabelOutcome::Cancelled &&
        surface.checkSent().uncertainLabel > 0)
        messages->show(
            QStringLiteral("コード「%1」のラベルはプリンターに送りましたが、応答がなかったため印刷されたか"
                           "どうか分かりません。プリンターで確かめてから続きを印刷してください。")
                .arg(content.inputs.code),
            QStringLiteral("印刷中止"), MessageIcon::Warning);
    // A failure of the scheduler may also have lost labels it had accepted before: they are counted, but
    // will not print.
    if (!outcome.ok()) {
        PrintSurface::SendDoubts doubts = surface.checkSent();
        // The failed label itself is named by the failure.
        doubts.uncertainLabel = 0;
        if (doubts.any())
            return Result<LabelOutcome>::failure(outcome.error() + SendDoubtsText(doubts));
    }
    return outcome;
}

} // namespace Module1
