/*
 * Hands the window registry each of the fourteen window types listed here, one add call per type,
 * with the registry's add template doing the work for each. A window type left off this list is
 * never added to the registry by this function.
 */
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

void RegisterWindows(WindowRegistry& registry) {
    registry.add<Form1>();
    registry.add<Form8>();
    registry.add<Form9>();
    registry.add<Form10>();
    registry.add<frmAbout>();
    registry.add<Form13>();
    registry.add<Form7>();
    registry.add<Form17>();
    registry.add<setOracle>();
    registry.add<Form6>();
    registry.add<Form3>();
    registry.add<frmprinting>();
    registry.add<F_CustInput>();
    registry.add<F_CustInput2>();
}
