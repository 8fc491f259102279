/*
 * Wait window that only builds its designed contents.
 */
#include "ui/shell/Form8.h"

#include "ui_Form8.h"

Form8::Form8(WindowRegistry& registry) : AppWindow(registry), ui(std::make_unique<Ui::Form8>()) {
    ui->setupUi(this);
}
Form8::~Form8() = default;
