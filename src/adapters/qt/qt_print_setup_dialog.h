#pragma once

#include "platform/print_setup_dialog.h"

// Qt's printer dialog, on a printer of its own primed from the records.
class QtPrintSetupDialog : public PrintSetupDialogService {
public:
    bool exec(quint32 flags, DeviceMode& mode, DeviceNames& names) override;
};
