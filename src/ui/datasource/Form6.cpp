/*
 * Shows the stored database settings next to the number of records their statement selects. If the
 * count cannot be taken, loading reports a connection error and returns false.
 */
#include "ui/datasource/Form6.h"

#include "datasource/data_source_checks.h"
#include "ui_Form6.h"

Form6::Form6(WindowRegistry& registry) : AppWindow(registry), ui(std::make_unique<Ui::Form6>()) {
    ui->setupUi(this);
    connect(ui->Command1, &QPushButton::clicked, this, &Form6::Command1_Click);
}

Form6::~Form6() = default;

bool Form6::Form_Load() {
    const Result<RecordCount> r = CountConfiguredRecords(context().settingsDir, context().programDir);
    if (!r) {
        message(ReportConnectionError(ConnectionCaller::RecordCount, r.error()));
        return false;
    }
    ui->Labeluser->setText(r->settings.user);
    // The password is shown masked, never as stored.
    ui->Labelpass->setText(MaskedPassword(r->settings.pass));
    ui->Labeldb->setText(r->settings.db);
    ui->Labeltb->setText(r->settings.table);
    ui->Labelsql->setText(r->settings.kensaku);
    // The count is shown as a plain decimal number.
    ui->Label1->setText(QString::number(r->count));
    return true;
}

void Form6::Command1_Click() {
    unload();
}
