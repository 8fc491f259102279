#pragma once

#include "ui/registry/window_registry.h"

#include <memory>

namespace Ui {
class Form9;
}

// Online help: shows the help page's address and opens it.
class Form9 : public AppWindow {
    Q_OBJECT
public:
    explicit Form9(WindowRegistry& registry);
    ~Form9() override;
    void Command1_Click();

private:
    std::unique_ptr<Ui::Form9> ui;
};
