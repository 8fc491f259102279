/*
 * Chooses between a variable and a fixed printer connection, using the output settings record.
 * Text4 holds the variable marker or is left empty, and that field drives both the record that is
 * saved and whether the paper selection window follows.
 */
#include "ui/printer/Form17.h"

#include "printer/paper_list.h"
#include "printer/printer_setup.h"
#include "ui/printer/Form7.h"
#include "ui/registry/window_geometry.h"
#include "ui_Form17.h"

namespace {
const QString SaveError = QStringLiteral("プリンター設定エラー1525");
const QString VariableMarker = QStringLiteral("999");
} // namespace

Form17::Form17(WindowRegistry& registry) : AppWindow(registry), ui(std::make_unique<Ui::Form17>()) {
    ui->setupUi(this);
    // toggled also fires when an option is switched off, so only the option being switched on is
    // handled.
    connect(ui->Option1_0, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            Option1_Click(0);
    });
    connect(ui->Option1_1, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            Option1_Click(1);
    });
    connect(ui->Command1, &QPushButton::clicked, this, &Form17::Command1_Click);
}

Form17::~Form17() = default;

bool Form17::Form_Load() {
    PlaceWindowTwips(this, 300, 300, 6200, 3000);
    const Result<OutputSettings> record = QueryOutputSettings(context().settingsDir);
    if (!record.ok())
        return false;
    ui->Text1->setText(record->title1);
    ui->Text2->setText(record->title2);
    ui->Text3->setText(record->yoshi);
    ui->Text5->setText(record->printer);
    // If the connection type cannot be worked out from the printer field, loading returns false.
    const std::optional<double> type = ConnectionTypeNumber(record->printer);
    if (!type)
        return false;
    // Checking an option emits toggled, which sets Text4 through Option1_Click: a nonzero type
    // gives the marker, zero gives an empty box.
    if (*type != 0)
        ui->Option1_1->setChecked(true);
    else
        ui->Option1_0->setChecked(true);
    SavePrinterSettings(context().platform);
    return true;
}

void Form17::Option1_Click(int index) {
    ui->Text4->setText(index == 1 ? VariableMarker : QString());
}

OutputSettings Form17::loaded() const {
    return {ui->Text1->text(), ui->Text2->text(), ui->Text3->text(), ui->Text5->text()};
}

void Form17::Command1_Click() {
    // An empty Text4 means the fixed connection, which goes on to the paper selection window.
    const bool fixed = ui->Text4->text().isEmpty();
    const Status written =
        WriteOutputSettings(context().settingsDir, ConnectionTypeRecord(loaded(), ui->Text4->text()));
    if (!written.ok()) {
        ui->Label2->setText(SaveError);
        return;
    }
    if (fixed) {
        // If the paper selection window cannot be shown, the error label is set and this window
        // stays open, even though the record was already written.
        if (!registry().showBehindWaitWindow<Form7>()) {
            ui->Label2->setText(SaveError);
            return;
        }
    }
    unload();
}
