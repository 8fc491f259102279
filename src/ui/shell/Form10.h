#pragma once

#include "ui/registry/window_registry.h"

#include <memory>

namespace Ui {
class Form10;
}

// Online support: shows the support page's address and opens it.
class Form10 : public AppWindow {
    Q_OBJECT
public:
    explicit Form10(WindowRegistry& registry);
    ~Form10() override;
    void Command1_Click();

private:
    std::unique_ptr<Ui::Form10> ui;
};
