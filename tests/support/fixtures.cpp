#include "support/fixtures.h"

#include "settings/settings_files.h"
#include "settings/settings_writer.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringEncoder>

QString BuiltProgramDir() {
    return QStringLiteral(TAGMILL_BINARY_DIR);
}

SettingsFixture::SettingsFixture(bool withDefaults) {
    if (withDefaults)
        InitialiseSettings(dir(), BuiltProgramDir());
    else
        QDir().mkpath(dir());
}

void SettingsFixture::writeBytes(const QString& name, const QByteArray& bytes) const {
    QFile f(file(name));
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
}

void SettingsFixture::writeText(const QString& name, const QString& text) const {
    QStringEncoder encoder("windows-31j");
    writeBytes(name, encoder.encode(text));
}

QByteArray SettingsFixture::readBytes(const QString& name) const {
    QFile f(file(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

AppFixture::AppFixture(bool withDefaults) : settings(withDefaults) {}

QString RunTool(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(120000))
        return QStringLiteral("<%1 did not finish>").arg(program);
    return QString::fromUtf8(p.readAllStandardOutput());
}
