/*
 * Registers each window type under its class name; the registry keeps a factory that builds a new
 * window of that type around the registry when asked.
 */
#include "shell/window_catalog.h"

#include "layout/Form3.h"
#include "printing/frmprinting.h"
#include "shell/Form1.h"
#include "shell/info_windows.h"
#include "shell/window_registry.h"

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
    add<Form3>(registry, "Form3");
    add<frmprinting>(registry, "frmprinting");
}
