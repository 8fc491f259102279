#pragma once

#include "ui/registry/window_registry.h"

#include <memory>

namespace Ui {
class Form1;
}

// The main menu: runs the start-up sequence on load and opens the working windows.
class Form1 : public AppWindow {
    Q_OBJECT
public:
    explicit Form1(WindowRegistry& registry);
    ~Form1() override;

    bool Form_Load() override;
    bool isMdiChild() const override { return true; }

    void Command1_Click();
    void Command3_Click();
    void Command4_Click();
    void Command5_Click();

private:
    std::unique_ptr<Ui::Form1> ui;
};
