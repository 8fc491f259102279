#pragma once

#include <QString>
#include <QStringList>

class QPrinter;

// Runs a CUPS administration command (as root, through sudo when the tests are not root). True when it
// ran and succeeded.
bool RunCupsCommand(const QString& command, const QStringList& args);

// Waits (up to 30 s) until the queue has no job left to print: every PDF it made is complete, and a change
// to the queue falls between two labels.
void WaitUntilDrained(const QString& queue);

// A PDF print queue of the test's own on the test scheduler, made the given printer's queue; it is removed
// when it goes, and the shared queue made that printer's queue again.
class PrivateQueue {
public:
    PrivateQueue(QPrinter& printer, QString sharedQueue);
    ~PrivateQueue();
    PrivateQueue(const PrivateQueue&) = delete;
    PrivateQueue& operator=(const PrivateQueue&) = delete;

    const QString name;
    bool created = false;

private:
    QPrinter& m_printer;
    QString m_shared;
};
