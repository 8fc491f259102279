/*
 * Online support window: Label2 shows the support page's address, and Command1 opens that same
 * page through the platform shell.
 */
#include "ui/shell/Form10.h"

#include "common/support_site.h"
#include "ui_Form10.h"

Form10::Form10(WindowRegistry& registry) : AppWindow(registry), ui(std::make_unique<Ui::Form10>()) {
    ui->setupUi(this);
    ui->Label2->setText(SupportPage(SupportPaths::OnlineSupport));
    connect(ui->Command1, &QPushButton::clicked, this, &Form10::Command1_Click);
}
Form10::~Form10() = default;
void Form10::Command1_Click() {
    context().platform.shell->openUrl(SupportPage(SupportPaths::OnlineSupport));
}
