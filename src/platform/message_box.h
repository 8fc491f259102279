#pragma once

#include "common/user_message.h"

#include <QString>

// A modal box with one OK button, in front of the window the user works in.
class MessageBoxService {
public:
    virtual ~MessageBoxService() = default;
    virtual void show(const QString& text, const QString& title, MessageIcon icon) = 0;
    // A question with Yes and No buttons; true for Yes. A service without one answers No.
    virtual bool ask(const QString& /*text*/, const QString& /*title*/) { return false; }
};
