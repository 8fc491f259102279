#include "settings/settings_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QStringEncoder>

namespace {
// A settings file is a few hundred bytes; anything far larger is not one of ours.
constexpr qint64 MaxSettingsFileSize = 1024 * 1024;
} // namespace

const QStringList& SettingsFiles::all() {
    static const QStringList files{Base, Database, Output, Position};
    return files;
}

bool SettingsFiles::holdsSecret(const QString& fileName) {
    return fileName.compare(Database, Qt::CaseInsensitive) == 0;
}

QString SettingsFiles::defaultDirectory() {
#ifdef Q_OS_WIN
    return QStringLiteral("C:/tdx_ini3");
#else
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/tdx_ini3");
#endif
}

QString SettingsFiles::path(const QString& dir, const QString& fileName) {
    return QDir(dir).filePath(fileName);
}

Result<QString> DecodeSettingsText(const QByteArray& bytes, const QString& fileName) {
    QStringDecoder decoder("windows-31j");
    QString text = decoder.decode(bytes);
    if (!decoder.isValid() || decoder.hasError())
        return Result<QString>::failure(
            QStringLiteral("設定ファイル %1 に読み取れない文字があります。").arg(fileName));
    return text;
}

Result<QByteArray> EncodeSettingsText(const QString& text, const QString& fileName) {
    QString mapped = text;
    // The wave dash has no CP932 code of its own; Japanese Windows writes the full-width tilde.
    mapped.replace(QChar(0x301C), QChar(0xFF5E));
    QStringEncoder encoder("windows-31j");
    QByteArray bytes = encoder.encode(mapped);
    if (!encoder.isValid() || encoder.hasError())
        return Result<QByteArray>::failure(
            QStringLiteral("設定ファイル %1 に保存できない文字が含まれています。").arg(fileName));
    return bytes;
}

Result<QString> LoadSettingsText(const QString& dir, const QString& fileName) {
    const QString filePath = SettingsFiles::path(dir, fileName);
    const QFileInfo info(filePath);
    if (!info.exists())
        return Result<QString>::failure(QStringLiteral("設定ファイル %1 が見つかりません。").arg(filePath));
    if (info.isDir() || info.size() > MaxSettingsFileSize)
        return Result<QString>::failure(QStringLiteral("%1 は設定ファイルではありません。").arg(filePath));
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return Result<QString>::failure(
            QStringLiteral("設定ファイル %1 を開けません。(%2)").arg(filePath, file.errorString()));
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return Result<QString>::failure(
            QStringLiteral("設定ファイル %1 を読み取れません。(%2)").arg(filePath, file.errorString()));
    return DecodeSettingsText(bytes, fileName);
}
