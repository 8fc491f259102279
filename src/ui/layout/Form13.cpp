/*
 * Edits the print position record through three sliders for the two offsets and the font size
 * change. Loading reads the whole record and sets each slider from its field. Every slider change
 * writes the new value back into the record, refreshes the holders and value labels, and emits the
 * adjustments so a preview can follow them. Saving writes the whole record, so fields that no
 * slider touches go back unchanged.
 */
#include "ui/layout/Form13.h"

#include "ui/registry/window_names.h"

#include "layout/print_position.h"
#include "ui/registry/window_geometry.h"
#include "ui_Form13.h"

#include <QLineEdit>
#include <QSignalBlocker>

namespace {
// Window background and value-label text colours.
const QColor Peach(255, 224, 192);
const QColor Orange(255, 128, 0);
const QString Title = QStringLiteral("印刷位置調整");

// Designer name of the holder of each field, in column order.
QStringList HolderNames() {
    // Five named holders followed by Text1 to Text94 gives 99 names; showRecord indexes m_holders
    // up to PrintPositionRecord::FieldCount, so that count must not exceed this list.
    QStringList names{"Textdb1", "Textdb2", "Textsize1", "Textsize2", "Textsize3"};
    for (int n = 1; n <= 94; ++n)
        names << QStringLiteral("Text%1").arg(n);
    return names;
}
} // namespace

Form13::Form13(WindowRegistry& registry) : AppWindow(registry), ui(std::make_unique<Ui::Form13>()) {
    ui->setupUi(this);
    // Slider k edits the record field at Size1Index + k and is shown in value label k, so all
    // three lists must keep the same order.
    m_sliders = {ui->Slider1, ui->Slider2, ui->Slider3};
    m_valueLabels = {ui->Label14, ui->Label15, ui->Label16};

    // Each holder has the window as its parent and stays hidden; its object name lets it be found
    // under its designer name.
    for (const QString& name : HolderNames()) {
        auto* holder = new QLineEdit(this);
        holder->setObjectName(name);
        holder->hide();
        m_holders << holder;
    }

    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Peach);
    setPalette(palette);
    setAutoFillBackground(true);

    QFont title = ui->Label1->font();
    title.setPointSizeF(14.25);
    ui->Label1->setFont(title);
    ui->Label1->setAlignment(Qt::AlignCenter);
    QFont value(QStringLiteral("ＭＳ Ｐゴシック"));
    value.setPointSizeF(9.75);
    value.setBold(true);
    for (QLabel* label : m_valueLabels) {
        label->setFont(value);
        QPalette p = label->palette();
        p.setColor(QPalette::WindowText, Orange);
        label->setPalette(p);
    }
    for (QLabel* mark : {ui->Label5, ui->Label6, ui->Label7, ui->Label8, ui->Label9, ui->Label10, ui->Label11,
                         ui->Label12, ui->Label13})
        mark->setAlignment(Qt::AlignCenter);

    // Value changes rather than mouse releases, so a change made with the keys is shown and saved too.
    connect(ui->Slider1, &QSlider::valueChanged, this, &Form13::Slider1_Change);
    connect(ui->Slider2, &QSlider::valueChanged, this, &Form13::Slider2_Change);
    connect(ui->Slider3, &QSlider::valueChanged, this, &Form13::Slider3_Change);
    connect(ui->Command1, &QPushButton::clicked, this, &Form13::Command1_Click);
}

Form13::~Form13() = default;

void Form13::placeControls() {
    auto place = [this](QWidget* w, int left, int top, int width, int height) {
        w->setGeometry(TwipsRect(left, top, width, height, this));
    };
    place(ui->Label1, 240, 120, 7420, 420);
    constexpr int sliderLeft = 1560;
    constexpr int sliderWidth = 5175;
    constexpr int sliderHeight = 450;
    constexpr int markWidth = 480;
    constexpr int markHeight = 255;
    // Mark centres in twips for a row: 1560 + 140 = 1700 at the left end, 1560 + 5175 / 2 = 4147
    // in the middle, and 1560 + 5175 - 140 = 6595 at the right end; each mark is 480 wide, so the
    // first one starts at 1460.
    constexpr int endInset = 140; // the thumb's centre at either end sits this far inside the slider
    const struct {
        QLabel* caption;
        QSlider* slider;
        QLabel* marks[3];
        QLabel* value;
        int top;
    } rows[] = {
        {ui->Label2, ui->Slider1, {ui->Label5, ui->Label6, ui->Label7}, ui->Label14, 720},
        {ui->Label3, ui->Slider2, {ui->Label8, ui->Label9, ui->Label10}, ui->Label15, 1620},
        {ui->Label4, ui->Slider3, {ui->Label11, ui->Label12, ui->Label13}, ui->Label16, 2520},
    };
    for (const auto& row : rows) {
        place(row.caption, 240, row.top + 90, 1300, 270);
        place(row.slider, sliderLeft, row.top, sliderWidth, sliderHeight);
        const int centres[] = {sliderLeft + endInset, sliderLeft + sliderWidth / 2,
                               sliderLeft + sliderWidth - endInset};
        for (int i = 0; i < 3; ++i)
            place(row.marks[i], centres[i] - markWidth / 2, row.top + sliderHeight, markWidth, markHeight);
        place(row.value, 6840, row.top + 90, 900, 270);
    }
    place(ui->Command1, 3240, 3360, 1815, 375);
}

bool Form13::Form_Load() {
    PlaceWindowTwips(this, 10, 10, 7900, 4700);
    placeControls();

    Result<PrintPositionEdit> edit = LoadPrintPositionEdit(context().settingsDir);
    if (!edit) {
        message(edit.error() + QStringLiteral("\n印刷位置の設定を読めないため、印刷位置調整を開けません。"),
                Title, MessageIcon::Warning);
        return false;
    }
    loadRecord(edit->record);
    // Problems found in the record are shown as a warning, but the window still opens with what
    // could be read.
    if (!edit->problems.isEmpty())
        message(edit->problems.join(u'\n'), Title, MessageIcon::Warning);
    return true;
}

void Form13::loadRecord(const PrintPositionRecord& record) {
    m_record = record;
    for (int k = 0; k < 3; ++k) {
        // Setting the slider must not reformat the text that was read ("05" is saved back as "05").
        const QSignalBlocker block(m_sliders[k]);
        // A field that does not parse leaves its slider at the neutral position, while the field's
        // text stays in the record unchanged until that slider moves.
        m_sliders[k]->setValue(ParseAdjustment(m_record.fields[PrintPositionRecord::Size1Index + k])
                                   .value_or(PrintAdjustment::Neutral));
    }
    showRecord();
}

// The one place the holders and value labels are written: from the record, never the other way.
void Form13::showRecord() {
    for (int i = 0; i < PrintPositionRecord::FieldCount; ++i)
        m_holders[i]->setText(m_record.fields[i]);
    for (int k = 0; k < 3; ++k)
        m_valueLabels[k]->setText(m_record.fields[PrintPositionRecord::Size1Index + k]);
}

void Form13::sliderChanged(int index) {
    // The record gets the slider value as a plain number, so a field read as "05" becomes "5" once
    // its slider moves.
    m_record.fields[PrintPositionRecord::Size1Index + index] = QString::number(m_sliders[index]->value());
    showRecord();
    // The emitted adjustments come from the sliders, not from the record, and are not saved.
    emit adjustmentsChanged(adjustments());
}

PrintAdjustments Form13::adjustments() const {
    return {double(m_sliders[0]->value()), double(m_sliders[1]->value()), double(m_sliders[2]->value())};
}

void Form13::Slider1_Change() {
    sliderChanged(0);
}
void Form13::Slider2_Change() {
    sliderChanged(1);
}
void Form13::Slider3_Change() {
    sliderChanged(2);
}

void Form13::Command1_Click() {
    // Only the record is written; the holders and labels play no part in the save.
    const Status written = WritePrintPositionRecord(context().settingsDir, m_record);
    if (!written) {
        message(written.error() + QStringLiteral("\n印刷位置の設定は保存されていません。"), Title,
                MessageIcon::Critical);
        return;
    }
    // After a good save the database settings window is closed along with this one; a failed save
    // keeps this window open with its edits.
    registry().unload(WindowName::setOracle);
    unload();
    message(QStringLiteral("設定が変更されました｡"), QStringLiteral("設定変更"), MessageIcon::Information);
}

void Form13::followAdjustments(QObject* receiver, AdjustmentsChanged changed) {
    // Because the receiver is the connection's context object, the connection ends when the
    // receiver is destroyed.
    connect(this, &Form13::adjustmentsChanged, receiver, std::move(changed));
}
