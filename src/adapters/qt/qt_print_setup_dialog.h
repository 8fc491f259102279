#pragma once

#include "platform/print_setup_dialog.h"

// Qt's printer dialog, on a printer of its own set to the selection it starts from.
class QtPrintSetupDialog : public PrintSetupDialogService {
public:
    bool exec(quint32 flags, PrinterSelection& selection) override;
};
