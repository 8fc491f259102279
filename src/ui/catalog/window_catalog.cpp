/*
 * Registers each window class with the window registry and installs the start check that offers
 * unfinished runs.
 */
#include "ui/catalog/window_catalog.h"

#include "ui/datasource/Form6.h"
#include "ui/datasource/setOracle.h"
#include "ui/layout/Form13.h"
#include "ui/layout/Form3.h"
#include "ui/printer/Form17.h"
#include "ui/printer/Form7.h"
#include "ui/printing/F_CustInput.h"
#include "ui/printing/F_CustInput2.h"
#include "ui/printing/HistoryWindow.h"
#include "ui/printing/LabelPreview.h"
#include "ui/printing/frmprinting.h"
#include "ui/printing/unfinished_run_offer.h"
#include "ui/registry/window_registry.h"
#include "ui/shell/Form1.h"
#include "ui/shell/Form10.h"
#include "ui/shell/Form8.h"
#include "ui/shell/Form9.h"
#include "ui/shell/frmAbout.h"

void RegisterWindows(WindowRegistry& registry) {
    // The lambda keeps a reference to the registry, so the registry must outlive the check it
    // holds; the check itself only calls OfferUnfinishedRuns with that registry.
    registry.setStartCheck([&registry] { OfferUnfinishedRuns(registry); });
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
    registry.add<LabelPreview>();
    registry.add<HistoryWindow>();
}
