/*
 * Declares four small AppWindow subclasses and the support-site page paths they open. Each holds a
 * unique_ptr to a class of the Ui namespace that is only forward-declared here. For that reason
 * the destructors are declared here but defined in the source file, where that type is complete.
 */
#pragma once

#include "shell/window_registry.h"

#include <memory>

namespace Ui {
class Form8;
class Form9;
class Form10;
class frmAbout;
} // namespace Ui

// Paths of the support site's pages.
namespace SupportPaths {
// Each path starts with a slash and is passed to SupportPage by the windows below.
inline const QString OnlineHelp = QStringLiteral("/ora.htm");
inline const QString OnlineSupport = QStringLiteral("/qqq.htm");
inline const QString Purchase = QStringLiteral("/soft2.htm#2");
inline const QString LayoutOrder = QStringLiteral("/pppmail2/form.html");
} // namespace SupportPaths

// The wait window shown while a window that connects or probes the printer loads.
class Form8 : public AppWindow {
    Q_OBJECT
public:
    explicit Form8(WindowRegistry& registry);
    ~Form8() override;

private:
    std::unique_ptr<Ui::Form8> ui;
};

class Form9 : public AppWindow {
    Q_OBJECT
public:
    explicit Form9(WindowRegistry& registry);
    ~Form9() override;
    void Command1_Click();

private:
    std::unique_ptr<Ui::Form9> ui;
};

class Form10 : public AppWindow {
    Q_OBJECT
public:
    explicit Form10(WindowRegistry& registry);
    ~Form10() override;
    void Command1_Click();

private:
    std::unique_ptr<Ui::Form10> ui;
};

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
