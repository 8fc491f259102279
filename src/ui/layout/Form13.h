#pragma once

#include "settings/records.h"
#include "ui/registry/window_interfaces.h"
#include "ui/registry/window_registry.h"

#include <QList>
#include <memory>

class QLabel;
class QLineEdit;
class QSlider;

namespace Ui {
class Form13;
}

// Print position adjustment: three sliders for the horizontal and vertical offsets and the font size
// change. The record is kept whole so the save writes every other field back as it was read; hidden
// holders show each field under its designer name.
class Form13 : public AppWindow, public PrintPositionEditor {
    Q_OBJECT
    Q_INTERFACES(PrintPositionEditor)
public:
    explicit Form13(WindowRegistry& registry);
    ~Form13() override;

    bool Form_Load() override;

    // A slider moved by mouse or keyboard: its value goes into the record, its label and its holder.
    void Slider1_Change();
    void Slider2_Change();
    void Slider3_Change();
    void Command1_Click();

    // The adjustments as the sliders stand, not saved yet.
    PrintAdjustments adjustments() const override;
    void followAdjustments(QObject* receiver, AdjustmentsChanged changed) override;

signals:
    // A slider moved: the adjustments as they now stand, not saved yet (the label preview follows them).
    void adjustmentsChanged(const PrintAdjustments& adjustments);

private:
    void loadRecord(const PrintPositionRecord& record);
    void showRecord();
    void sliderChanged(int index);
    void placeControls();

    std::unique_ptr<Ui::Form13> ui;
    PrintPositionRecord m_record; // what the save writes; the holders and value labels only show it
    QList<QLineEdit*> m_holders;  // one per field of the record, in column order
    QList<QSlider*> m_sliders;
    QList<QLabel*> m_valueLabels;
};
