#pragma once

#include "settings/records.h"
#include "ui/registry/window_registry.h"

#include <memory>

namespace Ui {
class Form17;
}

// Printer connection type: variable (the print-setup dialog at every run) or fixed (the default printer,
// then a paper size is chosen in the paper selection window).
class Form17 : public AppWindow {
    Q_OBJECT
public:
    explicit Form17(WindowRegistry& registry);
    ~Form17() override;

    bool Form_Load() override;
    void Option1_Click(int index);
    void Command1_Click();

private:
    OutputSettings loaded() const;

    std::unique_ptr<Ui::Form17> ui;
};
