#pragma once

#include "platform/platform.h"
#include "support/fake_printers.h"
#include "support/recording_surface.h"

#include <QList>
#include <QStringList>

// Records every message box and answers OK, or the question as told.
class FakeMessageBoxService : public MessageBoxService {
public:
    struct Box {
        QString text;
        QString title;
        MessageIcon icon;
    };
        void show(const QString& text, const QString& title, MessageIcon icon) override {
        boxes.append({text, title, icon});
    }
    // Questions are recorded as boxes without an icon and answered with `answer`.
    bool ask(const QString& text, const QString& title) override {
        boxes.append({text, title, MessageIcon::None});
        return answer;
    }
    QList<Box> boxes;
    bool answer = false;
};

// Records every address handed to the browser.
class FakeShellService : public ShellService {
public:
    void openUrl(const QString& address) override { opened << address; }
    QStringList opened;
};

class FakeOsVersionService : public OsVersionService {
public:
    QString describe(const QString&) override { return text; }
    QString text = QStringLiteral("TestOS 1.0");
};

// A platform made of fakes, with typed access to each for the assertions.
struct FakePlatform {
    std::shared_ptr<FakeMessageBoxService> messages = std::make_shared<FakeMessageBoxService>();
    std::shared_ptr<FakeShellService> shell = std::make_shared<FakeShellService>();
    std::shared_ptr<FakeOsVersionService> os = std::make_shared<FakeOsVersionService>();
    std::shared_ptr<FakePrinterSystem> printers = std::make_shared<FakePrinterSystem>();
    std::shared_ptr<FakePrintSetupDialog> printSetupDialog = std::make_shared<FakePrintSetupDialog>();
    // Every print surface the platform hands out records into this log.
    std::shared_ptr<PrintLog> printLog = std::make_shared<PrintLog>();

    Platform platform() const {
        Platform p;
        p.messages = messages;
        p.shell = shell;
        p.os = os;
        p.printers = printers;
        p.printSetupDialog = printSetupDialog;
        p.printSurface = [log = printLog] { return std::make_unique<RecordingSurface>(log); };
        return p;
    }
};
