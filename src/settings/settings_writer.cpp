#include "settings/settings_writer.h"

#include "settings/settings_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {
Status writeAtomically(const QString& dir, const QString& fileName, const QByteArray& bytes) {
    const QString filePath = SettingsFiles::path(dir, fileName);
    if (QFileInfo(filePath).isDir())
        return Status::failure(QStringLiteral("%1 は設定ファイルではありません。").arg(filePath));
    QSaveFile file(filePath);
    if (!file.open(QIODevice::WriteOnly))
        return Status::failure(
            QStringLiteral("設定ファイル %1 に書き込めません。(%2)").arg(filePath, file.errorString()));
    if (SettingsFiles::holdsSecret(fileName))
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(bytes);
    if (!file.commit())
        return Status::failure(
            QStringLiteral("設定ファイル %1 に書き込めません。(%2)").arg(filePath, file.errorString()));
    return {};
}
} // namespace

QString FormatSettingsLine(const QStringList& fields) {
    QStringList quoted;
    quoted.reserve(fields.size());
    for (QString field : fields)
        quoted << u'"' + field.replace(u'"', QStringLiteral("\"\"")) + u'"';
    return quoted.join(u',') + QStringLiteral("\r\n");
}

Status RewriteSettingsFile(const QString& dir, const QString& fileName, const QStringList& columns,
                           const QStringList& values) {
    Result<QByteArray> bytes =
        EncodeSettingsText(FormatSettingsLine(columns) + FormatSettingsLine(values), fileName);
    if (!bytes)
        return Status::failure(bytes.error());
    return writeAtomically(dir, fileName, bytes.value());
}

Status InitialiseSettings(const QString& dir, const QString& defaultsDir) {
    if (!QDir().mkpath(dir))
        return Status::failure(QStringLiteral("設定フォルダ %1 を作成できません。").arg(dir));
    Status first;
    auto remember = [&first](const Status& s) {
        if (first && !s)
            first = s;
    };
    for (const QString& name : SettingsFiles::all()) {
        QFile source(SettingsFiles::path(defaultsDir, name));
        if (!source.open(QIODevice::ReadOnly)) {
            remember(Status::failure(
                QStringLiteral("初期設定ファイル %1 が見つかりません。").arg(source.fileName())));
            continue;
        }
        const QByteArray defaults = source.readAll();
        const QString target = SettingsFiles::path(dir, name);
        QFile current(target);
        if (current.exists() && !QFileInfo(target).isDir() && current.open(QIODevice::ReadOnly)) {
            const QByteArray old = current.readAll();
            current.close();
            if (old != defaults) {
                const QString backup = target + QStringLiteral(".bak");
                QFile::remove(backup);
                if (!QFile::copy(target, backup)) {
                    // Without a backup the user's settings would be lost: leave the file alone.
                    remember(Status::failure(
                        QStringLiteral("設定ファイル %1 のバックアップを作成できません。").arg(target)));
                    continue;
                }
            }
        }
        remember(writeAtomically(dir, name, defaults));
    }
    return first;
}
