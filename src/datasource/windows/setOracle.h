#pragma once

#include "settings/records.h"
#include "shell/window_registry.h"

#include <memory>

namespace Ui {
class setOracle;
class Form6;
} // namespace Ui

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
