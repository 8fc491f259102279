#include "support/cups_queue.h"

#include <QElapsedTimer>
#include <QPrinter>
#include <QProcess>
#include <QTest>
#include <QUuid>
#include <unistd.h>

bool RunCupsCommand(const QString& command, const QStringList& args) {
    QProcess p;
    if (geteuid() == 0) {
        p.start(command, args);
    } else {
        // sudo drops the environment: the scheduler the tests run on is named again.
        QStringList sudoArgs{"-n", "env", "CUPS_SERVER=" + qEnvironmentVariable("CUPS_SERVER")};
        p.start("sudo", sudoArgs + QStringList{command} + args);
    }
    return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

void WaitUntilDrained(const QString& queue) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 30000) {
        QProcess lpstat;
        lpstat.start("lpstat", {"-o", queue});
        lpstat.waitForFinished(10000);
        if (lpstat.readAllStandardOutput().trimmed().isEmpty())
            return;
        QTest::qWait(100);
    }
}

PrivateQueue::PrivateQueue(QPrinter& printer, QString sharedQueue)
    : name("Tagmill_T" + QUuid::createUuid().toString(QUuid::Id128).left(10)), m_printer(printer),
      m_shared(std::move(sharedQueue)) {
    // The same PDF device as the service's queue, so that its files land in the same folder.
    const QString device = qEnvironmentVariable("TAGMILL_CUPS_DEVICE_URI", QStringLiteral("cups-pdf:/"));
    created = RunCupsCommand("lpadmin",
                             {"-p", name, "-E", "-v", device, "-m", "lsb/usr/cups-pdf/CUPS-PDF_opt.ppd"});
    m_printer.setPrinterName(name);
    created = created && m_printer.printerName() == name;
}

PrivateQueue::~PrivateQueue() {
    // Already gone when the test deleted it.
    RunCupsCommand("lpadmin", {"-x", name});
    m_printer.setPrinterName(m_shared);
}
