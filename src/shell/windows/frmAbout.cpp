/*
 * Builds four small windows. Each constructor runs setupUi on the window and, where there are
 * buttons, connects them to its handlers. The handlers pass a support page to openUrl or, for OK,
 * unload the window.
 */
#include "shell/windows/frmAbout.h"

#include "common/support_site.h"
#include "ui_Form10.h"
#include "ui_Form8.h"
#include "ui_Form9.h"
#include "ui_frmAbout.h"

Form8::Form8(WindowRegistry& registry) : AppWindow(registry), ui(std::make_unique<Ui::Form8>()) {
    ui->setupUi(this);
}
// Defaulted here, where Ui::Form8 is a complete type, so the unique_ptr can destroy it.
Form8::~Form8() = default;

Form9::Form9(WindowRegistry& registry) : AppWindow(registry), ui(std::make_unique<Ui::Form9>()) {
    ui->setupUi(this);
    // The label shows the same page that Command1 opens.
    ui->Label2->setText(SupportPage(SupportPaths::OnlineHelp));
    connect(ui->Command1, &QPushButton::clicked, this, &Form9::Command1_Click);
}
Form9::~Form9() = default;
void Form9::Command1_Click() {
    context().platform.shell->openUrl(SupportPage(SupportPaths::OnlineHelp));
}

Form10::Form10(WindowRegistry& registry) : AppWindow(registry), ui(std::make_unique<Ui::Form10>()) {
    ui->setupUi(this);
    ui->Label2->setText(SupportPage(SupportPaths::OnlineSupport));
    connect(ui->Command1, &QPushButton::clicked, this, &Form10::Command1_Click);
}
Form10::~Form10() = default;
void Form10::Command1_Click() {
    context().platform.shell->openUrl(SupportPage(SupportPaths::OnlineSupport));
}

frmAbout::frmAbout(WindowRegistry& registry) : AppWindow(registry), ui(std::make_unique<Ui::frmAbout>()) {
    ui->setupUi(this);
    ui->lblVersion->setText(QStringLiteral("バージョン %1").arg(ApplicationVersion));
    connect(ui->cmdOK, &QPushButton::clicked, this, &frmAbout::cmdOK_Click);
    connect(ui->cmdSysInfo, &QPushButton::clicked, this, &frmAbout::cmdSysInfo_Click);
    connect(ui->Command1, &QPushButton::clicked, this, &frmAbout::Command1_Click);
}
frmAbout::~frmAbout() = default;
void frmAbout::cmdOK_Click() {
    unload();
}
// Each of frmAbout's link buttons opens a different support path: cmdSysInfo opens Purchase and
// Command1 opens LayoutOrder.
void frmAbout::cmdSysInfo_Click() {
    context().platform.shell->openUrl(SupportPage(SupportPaths::Purchase));
}
void frmAbout::Command1_Click() {
    context().platform.shell->openUrl(SupportPage(SupportPaths::LayoutOrder));
}
