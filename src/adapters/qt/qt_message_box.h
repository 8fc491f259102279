#pragma once

#include "platform/message_box.h"

// QMessageBox, owned by the active window.
class QtMessageBoxService : public MessageBoxService {
public:
    void show(const QString& text, const QString& title, MessageIcon icon) override;
    bool ask(const QString& text, const QString& title) override;
};
