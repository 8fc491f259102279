/*
 * Online help window: Label2 shows the help page's address, and Command1 opens that same page
 * through the platform shell.
 */
#include "ui/shell/Form9.h"

#include "common/support_site.h"
#include "ui_Form9.h"

Form9::Form9(WindowRegistry& registry) : AppWindow(registry), ui(std::make_unique<Ui::Form9>()) {
    ui->setupUi(this);
    ui->Label2->setText(SupportPage(SupportPaths::OnlineHelp));
    connect(ui->Command1, &QPushButton::clicked, this, &Form9::Command1_Click);
}
Form9::~Form9() = default;
void Form9::Command1_Click() {
    context().platform.shell->openUrl(SupportPage(SupportPaths::OnlineHelp));
}
