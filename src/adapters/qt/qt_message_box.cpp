/*
 * Shows modal Qt message boxes parented to whichever window is active: show maps the platform's
 * icon kind onto Qt's and waits for OK, and ask puts a Yes/No question and reports whether Yes
 * closed it.
 */
#include "adapters/qt/qt_message_box.h"

#include <QApplication>
#include <QMessageBox>

void QtMessageBoxService::show(const QString& text, const QString& title, MessageIcon icon) {
    QMessageBox::Icon qtIcon = QMessageBox::NoIcon;
    switch (icon) {
    case MessageIcon::None:
        break;
    case MessageIcon::Information:
        qtIcon = QMessageBox::Information;
        break;
    case MessageIcon::Warning:
        qtIcon = QMessageBox::Warning;
        break;
    case MessageIcon::Critical:
        qtIcon = QMessageBox::Critical;
        break;
    }
    QMessageBox box(qtIcon, title, text, QMessageBox::Ok, QApplication::activeWindow());
    box.exec();
}

bool QtMessageBoxService::ask(const QString& text, const QString& title) {
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No,
                    QApplication::activeWindow());
    // Yes is the default button, so Enter answers yes; any other result of exec counts as no.
    box.setDefaultButton(QMessageBox::Yes);
    return box.exec() == QMessageBox::Yes;
}
