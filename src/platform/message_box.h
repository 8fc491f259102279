#pragma once

#include <QString>

class QWidget;

enum class MessageIcon { None, Information, Warning, Critical };

// A modal box with one OK button.
class MessageBoxService {
public:
    virtual ~MessageBoxService() = default;
    virtual void show(QWidget* owner, const QString& text, const QString& title, MessageIcon icon) = 0;
};

class QtMessageBoxService : public MessageBoxService {
public:
    void show(QWidget* owner, const QString& text, const QString& title, MessageIcon icon) override;
};
