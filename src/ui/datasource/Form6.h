#pragma once

#include "ui/registry/window_registry.h"

#include <memory>

namespace Ui {
class Form6;
}

// The record count window: the stored settings and how many records their statement selects.
class Form6 : public AppWindow {
    Q_OBJECT
public:
    explicit Form6(WindowRegistry& registry);
    ~Form6() override;

    bool Form_Load() override;
    void Command1_Click();

private:
    std::unique_ptr<Ui::Form6> ui;
};
