#pragma once

#include <QString>

enum class MessageIcon { None, Information, Warning, Critical };

// A message for the user as a box shows it. Logic returns these; a window shows them.
struct UserMessage {
    QString text;
    QString title;
    MessageIcon icon = MessageIcon::None;
};
