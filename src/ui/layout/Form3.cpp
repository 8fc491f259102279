/*
 * Edits the layout selection and the two title lines, and saves them as the output settings. On
 * load the stored record is turned into the form's boxes, and a failed read refuses to open the
 * window. On save the form is read back, its empty boxes are filled, and the filled form is shown
 * again before being turned into a record. If no layout option is chosen, the save stops with an
 * error message and nothing is written.
 */
#include "ui/layout/Form3.h"

#include "common/support_site.h"
#include "ui/registry/window_geometry.h"
#include "ui_Form3.h"

#include <QFont>

namespace {
const QString SaveErrorTitle = QStringLiteral("設定変更エラー");
}

Form3::Form3(WindowRegistry& registry) : AppWindow(registry), ui(std::make_unique<Ui::Form3>()) {
    ui->setupUi(this);
    // The designer file holds whole points only.
    QFont title = ui->Label1->font();
    title.setPointSizeF(14.25);
    ui->Label1->setFont(title);
    // These two boxes stay hidden, yet they are still read and written as part of the form.
    ui->Text5->hide();
    ui->Text6->hide();
    connect(ui->Command4, &QPushButton::clicked, this, &Form3::Command4_Click);
    connect(ui->Command1, &QPushButton::clicked, this, &Form3::Command1_Click);
}

Form3::~Form3() = default;

bool Form3::Form_Load() {
    PlaceWindowTwips(this, 10, 10, 6930, 5250);
    const Result<OutputSettings> record = QueryOutputSettings(context().settingsDir);
    if (!record.ok()) {
        message(record.error(), QStringLiteral("設定エラー"), MessageIcon::Critical);
        return false;
    }
    writeForm(LayoutFormFromRecord(record.value()));
    return true;
}

QString Form3::title1() const {
    return ui->Text1->text();
}
QString Form3::title2() const {
    return ui->Text2->text();
}

LayoutSelectionForm Form3::readForm() const {
    LayoutSelectionForm form;
    form.text1 = ui->Text1->text();
    form.text2 = ui->Text2->text();
    form.text3 = ui->Text3->text();
    form.text4 = ui->Text4->text();
    form.text5 = ui->Text5->text();
    form.text6 = ui->Text6->text();
    form.label3 = ui->Label3->text();
    // If neither option is checked, choice keeps its default value and LayoutSelectionRecord may
    // produce no record.
    if (ui->Option1_0->isChecked())
        form.choice = LayoutSelectionForm::StandardLabel;
    else if (ui->Option1_3->isChecked())
        form.choice = LayoutSelectionForm::CustomisedSlip;
    return form;
}

void Form3::writeForm(const LayoutSelectionForm& form) {
    ui->Text1->setText(form.text1);
    ui->Text2->setText(form.text2);
    ui->Text3->setText(form.text3);
    ui->Text4->setText(form.text4);
    ui->Text5->setText(form.text5);
    ui->Text6->setText(form.text6);
    ui->Label3->setText(form.label3);
}

void Form3::Command4_Click() {
    LayoutSelectionForm form = readForm();
    FillEmptyLayoutBoxes(form);
    // The filled-in values are shown before anything is written, so they stay visible even when
    // the save fails.
    writeForm(form);
    const std::optional<OutputSettings> record = LayoutSelectionRecord(form);
    if (!record) {
        message(QStringLiteral("設定項目が選択されていません。"), SaveErrorTitle, MessageIcon::Critical);
        return;
    }
    // When the write fails, the window stays open with the form as it now stands.
    if (const Status written = WriteOutputSettings(context().settingsDir, *record); !written.ok()) {
        message(written.error(), SaveErrorTitle, MessageIcon::Critical);
        return;
    }
    unload();
    message(QStringLiteral("設定が変更されました｡"), QStringLiteral("設定変更"), MessageIcon::Information);
}

void Form3::Command1_Click() {
    // Opens the layout order page of the support site through the platform shell.
    context().platform.shell->openUrl(SupportPage(SupportPaths::LayoutOrder));
}
