#include "settings/settings_writer.h"

#include "settings/settings_files.h"
#include "settings/settings_reader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <unistd.h>
#endif

namespace {
QString cannotWrite(const QString& filePath, const QString& reason) {
    return QStringLiteral("設定ファイル %1 に書き込めません。(%2)").arg(filePath, reason);
}

// Writes beside the file and renames over it only when every byte reached the disk; on any failure the
// old file stays as it was.
Status writeAtomically(const QString& filePath, const QByteArray& bytes, bool secret) {
    // QSaveFile follows a symbolic link and would rename over whatever it points at, a device included,
    // or create a file wherever a dangling link leads. A link to a regular file is written through.
    const QFileInfo info(filePath);
    if ((info.exists() || info.isSymLink()) && !info.isFile())
        return Status::failure(NotASettingsFileText(filePath));
    QSaveFile file(filePath);
    if (!file.open(QIODevice::WriteOnly))
        return Status::failure(cannotWrite(filePath, file.errorString()));
    const auto fail = [&file, &filePath](const QString& reason) {
        file.cancelWriting();
        return Status::failure(cannotWrite(filePath, reason));
    };
    if (secret && !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return fail(file.errorString());
    if (file.write(bytes) != bytes.size() || !file.flush())
        return fail(file.errorString());
#ifdef Q_OS_UNIX
    // Some file systems report a full disk only when the data is forced out.
    if (::fsync(file.handle()) != 0)
        return fail(qt_error_string(errno));
#endif
    if (!file.commit())
        return Status::failure(cannotWrite(filePath, file.errorString()));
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
    // A save that was killed can leave its temporary file: the file's name and six random letters or
    // digits. A suffix of lower-case letters only is more likely a word the user chose ("backup").
    static const QRegularExpression random(QStringLiteral("^[A-Za-z0-9]{6}$"));
    static const QRegularExpression word(QStringLiteral("^[a-z]{6}$"));
    QStringList patterns;
    for (const QString& name : SettingsFiles::all())
        patterns << name + QStringLiteral(".??????") << name + QStringLiteral(".bak.??????");
    const QDir settings(dir);
    Status first;
    for (const QString& entry : settings.entryList(patterns, QDir::Files | QDir::Hidden)) {
        const QString suffix = entry.right(6);
        if (!random.match(suffix).hasMatch() || word.match(suffix).hasMatch())
            continue;
        QFile file(settings.filePath(entry));
        if (!file.remove() && first)
            first = Status::failure(QStringLiteral("設定フォルダの一時ファイル %1 を削除できません。(%2)")
                                        .arg(file.fileName(), file.errorString()));
    }
    return first;
}
