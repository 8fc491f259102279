/*
 * Main menu window, placed in the frame's MDI area because isMdiChild returns true. The
 * constructor hides the four connection text fields, wires the four buttons and disables each one
 * whose target window is not registered. Form_Load runs the start-up sequence and copies its
 * summary into the labels and the hidden fields. Each button opens its window by name through the
 * registry, two of them behind the wait window, and two write an error into Label12 when their
 * window fails to load.
 */
#include "ui/shell/Form1.h"

#include "common/support_site.h"
#include "startup/startup.h"
#include "ui/registry/window_geometry.h"
#include "ui/registry/window_names.h"
#include "ui_Form1.h"

Form1::Form1(WindowRegistry& registry) : AppWindow(registry), ui(std::make_unique<Ui::Form1>()) {
    ui->setupUi(this);
    setWindowTitle(QStringLiteral("メインメニュー　　%1").arg(ApplicationVersion));
    for (QWidget* holder : {ui->Textdb, ui->Textuser, ui->Textpass, ui->Texttb})
        holder->hide();
    connect(ui->Command1, &QPushButton::clicked, this, &Form1::Command1_Click);
    connect(ui->Command3, &QPushButton::clicked, this, &Form1::Command3_Click);
    connect(ui->Command4, &QPushButton::clicked, this, &Form1::Command4_Click);
    connect(ui->Command5, &QPushButton::clicked, this, &Form1::Command5_Click);
    // Buttons whose windows this build does not have stay disabled.
    ui->Command1->setEnabled(registry.knows(WindowName::F_CustInput));
    ui->Command3->setEnabled(registry.knows(WindowName::Form6));
    ui->Command4->setEnabled(registry.knows(WindowName::Form17));
    ui->Command5->setEnabled(registry.knows(WindowName::F_CustInput2));
}

Form1::~Form1() = default;

bool Form1::Form_Load() {
    PlaceWindowTwips(this, 10, 10);
    // Label11's designed text goes in as an input, and the summary's label11 replaces it below.
    const StartupSummary s = RunStartupSequence(context().settingsDir, context().programDir,
                                                *context().platform.os, ui->Label11->text());
    ui->Label4->setText(s.label4);
    ui->Label7->setText(s.label7);
    ui->Label11->setText(s.label11);
    ui->Label12->setText(s.label12);
    ui->Label15->setText(s.label15);
    ui->Textdb->setText(s.textdb);
    ui->Textuser->setText(s.textuser);
    ui->Textpass->setText(s.textpass);
    ui->Texttb->setText(s.texttb);
    return true;
}

void Form1::Command1_Click() {
    registry().showBehindWaitWindow(WindowName::F_CustInput);
}

void Form1::Command3_Click() {
    // A null result means Form6 could not load, or closed itself while loading.
    if (!registry().showBehindWaitWindow(WindowName::Form6))
        ui->Label12->setText(QStringLiteral("DBの設定が不正です。設定し直して下さい"));
}

void Form1::Command4_Click() {
    if (!registry().showBehindWaitWindow(WindowName::Form17))
        ui->Label12->setText(QStringLiteral("プリンターエラー"));
}

void Form1::Command5_Click() {
    // Shown directly, without the wait window in front.
    registry().show(WindowName::F_CustInput2);
}
