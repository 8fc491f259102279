#pragma once

#include "layout/layout_selection.h"
#include "ui/registry/window_interfaces.h"
#include "ui/registry/window_registry.h"

#include <memory>

namespace Ui {
class Form3;
}

// Layout selection: shows the layout in force and edits the two title lines. The label renderer reads
// the title boxes live, so a label carries what stands in them, saved or not.
class Form3 : public AppWindow, public TitleEditor {
    Q_OBJECT
    Q_INTERFACES(TitleEditor)
public:
    explicit Form3(WindowRegistry& registry);
    ~Form3() override;

    bool Form_Load() override;
    void Command4_Click();
    void Command1_Click();

    QString title1() const override;
    QString title2() const override;

private:
    LayoutSelectionForm readForm() const;
    void writeForm(const LayoutSelectionForm& form);

    std::unique_ptr<Ui::Form3> ui;
};
