#pragma once

#include "platform/app_context.h"
#include "support/fakes.h"

#include <QList>
#include <QString>
#include <QTemporaryDir>

// The folder holding the built program's default files and sample database.
QString BuiltProgramDir();

// A settings directory in a temporary folder, filled with the default files unless asked otherwise.
struct SettingsFixture {
    explicit SettingsFixture(bool withDefaults = true);
    QString dir() const { return temp.path() + "/tdx_ini3"; }
    QString file(const QString& name) const { return dir() + "/" + name; }
    void writeBytes(const QString& name, const QByteArray& bytes) const;
    // Writes a settings file from UTF-8 text, encoded as CP932.
    void writeText(const QString& name, const QString& text) const;
    QByteArray readBytes(const QString& name) const;

    QTemporaryDir temp;
};

// Writes the print position record of the settings folder `dir` with the three adjustments (SIZE1..3).
bool WriteAdjustments(const QString& dir, const QString& size1, const QString& size2, const QString& size3);

// An application context over a settings fixture and fake platform services.
struct AppFixture {
    explicit AppFixture(bool withDefaults = true);
    AppContext context() const { return {settings.dir(), BuiltProgramDir(), fakes.platform()}; }

    SettingsFixture settings;
    FakePlatform fakes;
};

// Runs a command-line tool (pdfinfo, pdftotext, zbarimg…) and returns what it wrote on standard output,
// or a text saying it did not finish within two minutes.
QString RunTool(const QString& program, const QStringList& args);

// The second byte of every zlib stream in a PDF (0x01: level 1, 0x9C: the default level).
QList<int> ZlibLevelBytes(const QString& path);
