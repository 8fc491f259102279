#pragma once

#include "ui/registry/window_registry.h"

#include <memory>

namespace Ui {
class frmAbout;
}

// Version information, with links to the purchase and layout order pages.
class frmAbout : public AppWindow {
    Q_OBJECT
public:
    explicit frmAbout(WindowRegistry& registry);
    ~frmAbout() override;
    void cmdOK_Click();
    void cmdSysInfo_Click();
    void Command1_Click();

private:
    std::unique_ptr<Ui::frmAbout> ui;
};
