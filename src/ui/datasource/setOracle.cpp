#include "ui/datasource/setOracle.h"

#include "datasource/data_source_checks.h"
#include "settings/settings_files.h"
#include "settings/settings_reader.h"
#include "ui/registry/window_geometry.h"
#include "ui_setOracle.h"

namespace {
const QString SettingsErrorTitle = QStringLiteral("設定エラー");
}

setOracle::setOracle(WindowRegistry& registry) : AppWindow(registry), ui(std::make_unique<Ui::setOracle>()) {
    ui->setupUi(this);
    // Working holders for the record read back and the count; never shown.
    for (QWidget* holder : {ui->Labeldb, ui->Labeluser, ui->Labelpass, ui->Labeltb, ui->Labelsql, ui->Label1})
        holder->hide();
    connect(ui->Command2, &QPushButton::clicked, this, &setOracle::Command2_Click);
    connect(ui->Command4, &QPushButton::clicked, this, &setOracle::Command4_Click);
}

setOracle::~setOracle() = default;

DatabaseSettings setOracle::entered() const {
    return {ui->Text1->text(), ui->Text2->text(), ui->Text3->text(), ui->Text4->text(), ui->Text5->text()};
}

void setOracle::setEntered(const DatabaseSettings& s) {
    ui->Text1->setText(s.db);
    ui->Text2->setText(s.user);
    ui->Text3->setText(s.pass);
    ui->Text4->setText(s.table);
    ui->Text5->setText(s.kensaku);
}

bool setOracle::Form_Load() {
    PlaceWindowTwips(this, 10, 10, 7950, 6810);
    const Result<SettingsRow> row =
        QuerySettingsFile(context().settingsDir, SettingsFiles::Database, DatabaseSettings::columns());
    if (!row) {
        // The window still opens, empty, so that the user can enter and store the settings anew.
        message(row.error(), SettingsErrorTitle, MessageIcon::None);
        return true;
    }
    setEntered(DatabaseSettings::fromValues(row->values()));
    return true;
}

void setOracle::Command2_Click() {
    const ConnectionTestOutcome out =
        RunConnectionTest(context().settingsDir, context().programDir, entered());
    if (out.readBack) {
        ui->Labeluser->setText(out.readBack->user);
        ui->Labelpass->setText(out.readBack->pass);
        ui->Labeldb->setText(out.readBack->db);
        ui->Labeltb->setText(out.readBack->table);
        ui->Labelsql->setText(out.readBack->kensaku);
    }
    if (!out.countText.isEmpty())
        ui->Label1->setText(out.countText);
    message(out.box);
    // The read-only session does not stop a user who may write another way: the user is told who could.
    if (!out.warnings.isEmpty())
        message(out.warnings.join(u'\n'), QStringLiteral("警告"), MessageIcon::Warning);
}

void setOracle::Command4_Click() {
    if (Status saved = SaveEnteredDatabaseSettings(context().settingsDir, entered()); !saved) {
        // Nothing is lost: the window stays open with what was entered.
        message(saved.error(), SettingsErrorTitle, MessageIcon::None);
        return;
    }
    setEntered({});
    unload();
    message(QStringLiteral("設定が変更されました｡アプリケーションを再起動してください。"),
            QStringLiteral("設定変更"), MessageIcon::Information);
}
