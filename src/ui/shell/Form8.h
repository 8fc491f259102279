#pragma once

#include "ui/registry/window_registry.h"

#include <memory>

namespace Ui {
class Form8;
}

// The wait window shown while a window that connects or probes the printer loads.
class Form8 : public AppWindow {
    Q_OBJECT
public:
    explicit Form8(WindowRegistry& registry);
    ~Form8() override;

private:
    std::unique_ptr<Ui::Form8> ui;
};
