#include "app/window_catalog.h"

#include "datasource/windows/Form6.h"
#include "datasource/windows/setOracle.h"
#include "layout/windows/Form13.h"
#include "layout/windows/Form3.h"
#include "printer/windows/Form17.h"
#include "printer/windows/Form7.h"
#include "printing/windows/F_CustInput.h"
#include "printing/windows/F_CustInput2.h"
#include "printing/windows/frmprinting.h"
#include "shell/window_registry.h"
#include "shell/windows/Form1.h"
#include "shell/windows/Form10.h"
#include "shell/windows/Form8.h"
#include "shell/windows/Form9.h"
#include "shell/windows/frmAbout.h"

namespace {
template <typename T> void add(WindowRegistry& registry, const char* name) {
    registry.add(QString::fromUtf8(name), [](WindowRegistry& r) -> AppWindow* { return new T(r); });
}
} // namespace

void RegisterWindows(WindowRegistry& registry) {
    add<Form1>(registry, "Form1");
    add<Form8>(registry, "Form8");
    add<Form9>(registry, "Form9");
    add<Form10>(registry, "Form10");
    add<frmAbout>(registry, "frmAbout");
    add<Form13>(registry, "Form13");
    add<Form7>(registry, "Form7");
    add<Form17>(registry, "Form17");
    add<setOracle>(registry, "setOracle");
    add<Form6>(registry, "Form6");
    add<Form3>(registry, "Form3");
    add<frmprinting>(registry, "frmprinting");
    add<F_CustInput>(registry, "F_CustInput");
    add<F_CustInput2>(registry, "F_CustInput2");
}
