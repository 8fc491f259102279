#include "ui/printer/Form7.h"

#include "printer/paper_list.h"
#include "printer/printer_setup.h"
#include "ui/registry/window_geometry.h"
#include "ui_Form7.h"

#include <QSignalBlocker>

Form7::Form7(WindowRegistry& registry) : AppWindow(registry), ui(std::make_unique<Ui::Form7>()) {
    ui->setupUi(this);
    // The bare codes are kept beside the visible lines, not shown.
    ui->List2_1->hide();
    connect(ui->Command2, &QPushButton::clicked, this, &Form7::Command2_Click);
    connect(ui->Command3, &QPushButton::clicked, this, &Form7::Command3_Click);
    connect(ui->List2_0, &QListWidget::itemSelectionChanged, this, [this] { List2_Click(0); });
    connect(ui->List2_1, &QListWidget::itemSelectionChanged, this, [this] { List2_Click(1); });
}

Form7::~Form7() = default;

bool Form7::Form_Load() {
    PlaceWindowTwips(this, 10, 10, 8000, 3000);
    const Result<OutputSettings> record = QueryOutputSettings(context().settingsDir);
    if (!record.ok())
        return false;
    writeForm(record.value());
    PaperLists lists = BuildPaperLists(*context().platform.printers);
    const int current = AddCurrentPaper(lists, *context().platform.printers);
    ui->List2_0->addItems(lists.lines);
    ui->List2_1->addItems(lists.codes);
    // The paper the runs print on now (the queue's own until one is chosen) shows as the current choice;
    // the stored code changes only when the user picks a line.
    if (current >= 0) {
        const QSignalBlocker quiet(ui->List2_0);
        ui->List2_0->setCurrentRow(current);
    }
    return true;
}

void Form7::Command2_Click() {
    for (const UserMessage& m :
         ShowPrintSetupDialog(context().platform, PrintDialogFlags::PrinterButton).messages)
        message(m);
}

void Form7::List2_Click(int) {
    for (int row = 0; row < ui->List2_0->count(); ++row)
        if (ui->List2_0->item(row)->isSelected() && row < ui->List2_1->count())
            ui->Text5->setText(ui->List2_1->item(row)->text());
}

void Form7::Command3_Click() {
    const OutputSettings record = PaperChoiceRecord(readForm());
    writeForm(record);
    const Status written = WriteOutputSettings(context().settingsDir, record);
    if (!written.ok()) {
        // The window stays open so that nothing chosen is lost.
        message(written.error(), QStringLiteral("設定変更"), MessageIcon::Critical);
        return;
    }
    unload();
    message(QStringLiteral("設定が変更されました｡"), QStringLiteral("設定変更"), MessageIcon::Information);
}

OutputSettings Form7::readForm() const {
    return {ui->Text1->text(), ui->Text2->text(), ui->Text5->text(), ui->Text4->text()};
}

void Form7::writeForm(const OutputSettings& record) {
    ui->Text1->setText(record.title1);
    ui->Text2->setText(record.title2);
    ui->Text5->setText(record.yoshi);
    ui->Text4->setText(record.printer);
}
