#pragma once

#include "settings/records.h"
#include "ui/registry/window_registry.h"

#include <memory>

namespace Ui {
class setOracle;
}

// The database settings window: edits vururoridav2.txt, tests the connection and saves.
class setOracle : public AppWindow {
    Q_OBJECT
public:
    explicit setOracle(WindowRegistry& registry);
    ~setOracle() override;

    bool Form_Load() override;
    void Command2_Click();
    void Command4_Click();

    DatabaseSettings entered() const;
    void setEntered(const DatabaseSettings& settings);

private:
    std::unique_ptr<Ui::setOracle> ui;
};
