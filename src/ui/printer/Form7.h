#pragma once

#include "settings/records.h"
#include "ui/registry/window_registry.h"

#include <memory>

namespace Ui {
class Form7;
}

// Printer and paper selection: lists the paper sizes the current printer accepts and saves the chosen
// code as the output settings' paper code.
class Form7 : public AppWindow {
    Q_OBJECT
public:
    explicit Form7(WindowRegistry& registry);
    ~Form7() override;

    bool Form_Load() override;
    void Command2_Click();
    void Command3_Click();
    void List2_Click(int index);

private:
    OutputSettings readForm() const;
    void writeForm(const OutputSettings& record);

    std::unique_ptr<Ui::Form7> ui;
};
