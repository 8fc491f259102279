/*
 * Version window: lblVersion shows ApplicationVersion, and the two link buttons open the purchase
 * and layout order pages through the platform shell.
 */
#include "ui/shell/frmAbout.h"

#include "common/support_site.h"
#include "ui_frmAbout.h"

frmAbout::frmAbout(WindowRegistry& registry) : AppWindow(registry), ui(std::make_unique<Ui::frmAbout>()) {
    ui->setupUi(this);
    ui->lblVersion->setText(QStringLiteral("バージョン %1").arg(ApplicationVersion));
    connect(ui->cmdOK, &QPushButton::clicked, this, &frmAbout::cmdOK_Click);
    connect(ui->cmdSysInfo, &QPushButton::clicked, this, &frmAbout::cmdSysInfo_Click);
    connect(ui->Command1, &QPushButton::clicked, this, &frmAbout::Command1_Click);
}
frmAbout::~frmAbout() = default;
void frmAbout::cmdOK_Click() {
    // Unloads rather than hides, so the next request through the registry creates and loads a new
    // window.
    unload();
}
void frmAbout::cmdSysInfo_Click() {
    context().platform.shell->openUrl(SupportPage(SupportPaths::Purchase));
}
void frmAbout::Command1_Click() {
    context().platform.shell->openUrl(SupportPage(SupportPaths::LayoutOrder));
}
