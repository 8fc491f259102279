#include "settings/settings_writer.h"

#include "settings/settings_files.h"
#include "settings/settings_reader.h"

#include "common/owned_temp_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <sys/stat.h>

namespace {
QString cannotWrite(const QString& filePath, const QString& reason) {
    return QStringLiteral("設定ファイル %1 に書き込めません。(%2)").arg(filePath, reason);
}

// Writes beside the file under a hidden name of this program's own and renames over it only when every
// byte reached the disk; on any failure the old file stays as it was.
Status writeAtomically(const QString& filePath, const QByteArray& bytes, bool secret) {
    // A symbolic link is written through to the regular file it leads to; one that leads to a device or
    // nowhere is refused, so that nothing but a settings file is ever replaced.
    const QFileInfo info(filePath);
    if ((info.exists() || info.isSymLink()) && !info.isFile())
        return Status::failure(NotASettingsFileText(filePath));
    const QFileInfo target(info.isSymLink() ? info.canonicalFilePath() : info.absoluteFilePath());
    Result<std::unique_ptr<OwnedTempFile>> temporary =
        OwnedTempFile::create(target.absolutePath(), target.fileName(), SettingsFiles::SaveFileEnding);
    if (!temporary)
        return Status::failure(cannotWrite(filePath, temporary.error()));
    OwnedTempFile& file = *temporary.value();
    // The new file keeps the permissions of the one it replaces; a file holding a secret is its owner's.
    mode_t mode = 0;
    if (struct stat st{}; ::stat(QFile::encodeName(target.absoluteFilePath()).constData(), &st) == 0) {
        mode = st.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    if (secret)
        mode = 0600;
    if (::fchmod(file.handle(), mode) != 0)
        return Status::failure(cannotWrite(filePath, qt_error_string(errno)));
    if (Status written = file.write(bytes); !written)
        return Status::failure(cannotWrite(filePath, written.error()));
    if (Status committed = file.commit(target.absoluteFilePath()); !committed)
        return Status::failure(cannotWrite(filePath, committed.error()));
    return {};
}

// Keeps the file the reset is about to replace as <name>.bak. A copy that is empty, cut or undecodable
// never replaces an existing backup, which may be the last good record the user has.
Status keepBackup(const QString& target, const Result<QByteArray>& current, bool secret) {
    if (!current || current.value().isEmpty())
        return {}; // unreadable or empty: there is nothing that could be kept
    const QString backup = target + QStringLiteral(".bak");
    if (!IsCompleteSettingsRecord(current.value()) && QFileInfo::exists(backup))
        return {};
    if (const Result<QByteArray> kept = ReadSettingsBytes(backup); kept && kept.value() == current.value())
        return {};
    if (Status written = writeAtomically(backup, current.value(), secret); !written)
        return Status::failure(QStringLiteral("設定ファイル %1 のバックアップを作成できません。%2")
                                   .arg(target, written.error()));
    return {};
}

Status restoreDefault(const QString& dir, const QString& name, const QByteArray& defaults) {
    const QString target = SettingsFiles::path(dir, name);
    const bool secret = SettingsFiles::holdsSecret(name);
    // Whatever stands there is kept first; something that is no settings file is neither read nor kept,
    // and the write below refuses it.
    const QFileInfo info(target);
    if (info.exists() || info.isSymLink()) {
        const Result<QByteArray> current = ReadSettingsBytes(target);
        // A file that already is the default has nothing to keep: its backup, perhaps the user's last
        // record, stays as it is.
        if (current && current.value() == defaults)
            return {};
        // Without the backup the user's settings would be lost: leave the file alone.
        if (Status kept = keepBackup(target, current, secret); !kept)
            return kept;
    }
    return writeAtomically(target, defaults, secret);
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
    return writeAtomically(SettingsFiles::path(dir, fileName), bytes.value(),
                           SettingsFiles::holdsSecret(fileName));
}

Status InitialiseSettings(const QString& dir, const QString& defaultsDir) {
    // Every default must be at hand before anything is written, so a broken installation never leaves
    // the user's files half replaced.
    const QString untouched = QStringLiteral("設定ファイルは変更されていません。");
    QList<QByteArray> defaults;
    for (const QString& name : SettingsFiles::all()) {
        const QString source = SettingsFiles::path(defaultsDir, name);
        if (!QFileInfo::exists(source))
            return Status::failure(QStringLiteral("初期設定ファイル %1 が見つかりません。").arg(source) +
                                   untouched);
        Result<QByteArray> bytes = ReadSettingsBytes(source);
        if (!bytes)
            return Status::failure(QStringLiteral("初期設定ファイル %1 を読み込めません。").arg(source) +
                                   bytes.error() + untouched);
        if (!IsCompleteSettingsRecord(bytes.value()))
            return Status::failure(QStringLiteral("初期設定ファイル %1 が壊れています。").arg(source) +
                                   untouched);
        defaults << bytes.value();
    }
    if (!QDir().mkpath(dir))
        return Status::failure(QStringLiteral("設定フォルダ %1 を作成できません。").arg(dir));
    Status first;
    for (qsizetype i = 0; i < defaults.size(); ++i)
        if (Status restored = restoreDefault(dir, SettingsFiles::all()[i], defaults[i]); first && !restored)
            first = restored;
    return first;
}

Status RemoveAbandonedSaveFiles(const QString& dir) {
    // Only this program's own temporary files are candidates (see OwnedTempFile), and of those only the
    // ones no save holds any more; whatever else lies in the folder is the user's.
    QString failed;
    for (const QString& name : SettingsFiles::all()) {
        for (const QString& target : {name, name + QStringLiteral(".bak")}) {
            const TempLeftovers left = RemoveTempLeftovers(dir, target, SettingsFiles::SaveFileEnding,
                                                           SettingsFiles::AbandonedSaveAgeSeconds);
            if (failed.isEmpty())
                failed = left.firstError;
        }
    }
    if (!failed.isEmpty())
        return Status::failure(
            QStringLiteral("設定フォルダの一時ファイル %1 を削除できません。").arg(failed));
    return {};
}
