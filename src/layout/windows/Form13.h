#pragma once

#include "settings/records.h"
#include "shell/window_registry.h"

#include <QList>
#include <memory>

class QLabel;
class QLineEdit;
class QSlider;

namespace Ui {
class Form13;
}

// Print position adjustment: three sliders for the horizontal and vertical offsets and the font size
// change, and hidden holders that keep every other field of the record so the save writes it back whole.
class Form13 : public AppWindow {
    Q_OBJECT
public:
    explicit Form13(WindowRegistry& registry);
    ~Form13() override;

    bool Form_Load() override;

    // A slider moved by mouse or keyboard: its value goes to its label and its holder.
    void Slider1_Change();
    void Slider2_Change();
    void Slider3_Change();
    void Command1_Click();

    // The record as the holders stand, in column order.
    PrintPositionRecord record() const;

private:
    void showRecord(const PrintPositionRecord& record);
    void sliderChanged(int index);
    void placeControls();

    std::unique_ptr<Ui::Form13> ui;
    QList<QLineEdit*> m_holders; // one per field of the record, in column order
    QList<QSlider*> m_sliders;
    QList<QLabel*> m_valueLabels;
};
