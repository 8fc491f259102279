/*
 * Shared test helpers: a temporary settings folder, optionally seeded with the default files from
 * the built program's folder, with raw and CP932 file access inside it. Also here: a runner for
 * outside tools that returns their standard output, a scan of a PDF's zlib stream headers, and a
 * writer of the three print position adjustments. AppFixture constructs its SettingsFixture first,
 * so the folder exists before any fake or context uses it.
 */
#include "support/fixtures.h"

#include "settings/records.h"

#include "settings/settings_files.h"
#include "settings/settings_writer.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStringEncoder>

// The path is fixed when the tests are compiled, from the TAGMILL_BINARY_DIR definition.
QString BuiltProgramDir() {
    return QStringLiteral(TAGMILL_BINARY_DIR);
}

// With defaults, InitialiseSettings fills dir() from the built program's folder; without them only
// the empty folder is made, so a test writes each file it needs itself.
SettingsFixture::SettingsFixture(bool withDefaults) {
    if (withDefaults)
        InitialiseSettings(dir(), BuiltProgramDir());
    else
        QDir().mkpath(dir());
}

// Nothing is written, and nothing reported, when the file cannot be opened; WriteOnly truncates
// any earlier content.
void SettingsFixture::writeBytes(const QString& name, const QByteArray& bytes) const {
    QFile f(file(name));
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
}

void SettingsFixture::writeText(const QString& name, const QString& text) const {
    // windows-31j is the codec name CP932 goes by, so the text becomes the bytes a settings file
    // holds in that encoding.
    QStringEncoder encoder("windows-31j");
    writeBytes(name, encoder.encode(text));
}

QByteArray SettingsFixture::readBytes(const QString& name) const {
    QFile f(file(name));
    // An empty array stands for a missing file as well as an empty one.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

AppFixture::AppFixture(bool withDefaults) : settings(withDefaults) {}

QString RunTool(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    // Waits at most 120000 ms; a hanging tool yields a marker text instead of output, and standard
    // error is never read.
    if (!p.waitForFinished(120000))
        return QStringLiteral("<%1 did not finish>").arg(program);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The second byte of every zlib stream in a PDF: the header 0x78 0x01 marks level 1, 0x78 0x9C the default.
QList<int> ZlibLevelBytes(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray data = file.readAll();
    QList<int> levels;
    static const QRegularExpression start(QStringLiteral("stream\\r?\\n"));
    // Latin-1 maps each byte to one character, so a match's end index is also a byte offset into
    // data.
    const QString latin = QString::fromLatin1(data);
    for (auto it = start.globalMatch(latin); it.hasNext();) {
        // at is the first byte after the stream keyword's line end, where a zlib header begins:
        // bytes 78 9C there add 156 to the list, while a stream not starting with 0x78, or one cut
        // off at the file's end, adds nothing.
        const qsizetype at = it.next().capturedEnd();
        if (at + 1 < data.size() && quint8(data[at]) == 0x78)
            levels << quint8(data[at + 1]);
    }
    return levels;
}

// Only the three size fields are set; the record's other fields keep whatever PrintPositionRecord
// starts with.
bool WriteAdjustments(const QString& dir, const QString& size1, const QString& size2, const QString& size3) {
    PrintPositionRecord position;
    position.fields[PrintPositionRecord::Size1Index] = size1;
    position.fields[PrintPositionRecord::Size2Index] = size2;
    position.fields[PrintPositionRecord::Size3Index] = size3;
    return WritePrintPositionRecord(dir, position).ok();
}
