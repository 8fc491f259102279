/*
 * Backs the progress window shown while a label is drawn. The constructor builds the form and ties
 * its cancel button to comcancel1_Click, which runs whatever action setCancelAction last stored.
 * PrinterWaitText builds the text shown while the printer is awaited.
 */
#include "ui/printing/frmprinting.h"

#include "ui/registry/window_geometry.h"
#include "ui_frmprinting.h"

frmprinting::frmprinting(WindowRegistry& registry)
    : AppWindow(registry), ui(std::make_unique<Ui::frmprinting>()) {
    ui->setupUi(this);
    connect(ui->comcancel1, &QPushButton::clicked, this, &frmprinting::comcancel1_Click);
}

frmprinting::~frmprinting() = default;

bool frmprinting::Form_Load() {
    ui->txtprogress->clear();
    // Left 3000, top 3300, width 5000, height 2300 twips; at 96 DPI the left edge is about 200
    // pixels.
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
    // An empty std::function throws when called, and the action is empty once the label has ended.
    if (m_cancel)
        m_cancel();
}

QString PrinterWaitText(const QString& condition) {
    return condition.isEmpty() ? QStringLiteral("プリンターの印刷を待っています…")
                               : QStringLiteral("プリンターの印刷を待っています（%1）…").arg(condition);
}
