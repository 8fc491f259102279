/*
 * Finds, reads and encodes the settings files. The SettingsFiles helpers name the four files and
 * choose the folders that hold them. ReadSettingsBytes refuses anything but a regular file within
 * MaxFileSize, opens it through openForReading and reads it in bounded chunks. LoadSettingsText
 * then passes those bytes to DecodeSettingsText. Decoding and encoding both use the windows-31j
 * codec and fail rather than substitute characters, and the message builders supply the failure
 * texts, NotASettingsFileText being used by the writer as well.
 */
#include "settings/settings_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QStringEncoder>

#include <algorithm>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

// Built once on the first call and shared afterwards; loops over the files follow its order: Base,
// Database, Output, Position.
const QStringList& SettingsFiles::all() {
    static const QStringList files{Base, Database, Output, Position};
    return files;
}

// Only Database matches, ignoring letter case; every other name, the empty one included, is not
// secret.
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

#ifndef TAGMILL_DATA_DIR_FROM_BIN
#error "TAGMILL_DATA_DIR_FROM_BIN must name the installed data folder relative to the installed executable"
#endif

// The build-time relative path is resolved against applicationDir and cleanPath folds the dots:
// "/opt/x/bin" with "../share/tagmill" becomes "/opt/x/share/tagmill".
QString SettingsFiles::installedDataDirectory(const QString& applicationDir) {
    return QDir::cleanPath(QDir(applicationDir).absoluteFilePath(QStringLiteral(TAGMILL_DATA_DIR_FROM_BIN)));
}

QString SettingsFiles::programDataDirectory(const QString& applicationDir) {
    // isFile follows symbolic links; if even one of the four is missing or not a regular file, the
    // installed folder is used, so defaults never come from two places.
    const bool besideExecutable = std::ranges::all_of(
        all(), [&](const QString& name) { return QFileInfo(path(applicationDir, name)).isFile(); });
    return besideExecutable ? applicationDir : installedDataDirectory(applicationDir);
}

Result<QString> DecodeSettingsText(const QByteArray& bytes, const QString& fileName) {
    QStringDecoder decoder("windows-31j");
    QString text = decoder.decode(bytes);
    // isValid is false when the codec is unavailable, and hasError after any byte sequence it
    // cannot decode; an empty array decodes to empty text.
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
    // hasError reports a character with no windows-31j code; the message names only the file, not
    // the character.
    if (!encoder.isValid() || encoder.hasError())
        return Result<QByteArray>::failure(
            QStringLiteral("設定ファイル %1 に保存できない文字が含まれています。").arg(fileName));
    return bytes;
}

QString NotASettingsFileText(const QString& filePath) {
    return QStringLiteral("%1 は設定ファイルではありません。").arg(filePath);
}

QString SettingsFolderUnreadableText(const QString& dir, const QString& reason) {
    return QStringLiteral("設定フォルダー %1 を読み込めません。(%2)").arg(dir, reason);
}

namespace {
QString cannotOpen(const QString& filePath, const QString& reason) {
    return QStringLiteral("設定ファイル %1 を開けません。(%2)").arg(filePath, reason);
}

// Opens for reading without blocking: a FIFO put in place after the type check must not hang the open,
// and the type is checked again on what was actually opened.
Status openForReading(QFile& file, const QString& filePath) {
#ifdef Q_OS_UNIX
    const int fd = ::open(QFile::encodeName(filePath).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return Status::failure(cannotOpen(filePath, qt_error_string(errno)));
    struct stat st {};
    // fstat examines the descriptor that was opened, so a file swapped in after the path check is
    // still caught; the descriptor is closed on each failure path.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return Status::failure(NotASettingsFileText(filePath));
    }
    // AutoCloseHandle hands the descriptor to the QFile, which closes it together with the file.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return Status::failure(cannotOpen(filePath, file.errorString()));
    }
#else
    file.setFileName(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return Status::failure(cannotOpen(filePath, file.errorString()));
#endif
    return {};
}
} // namespace

Result<QByteArray> ReadSettingsBytes(const QString& filePath) {
    const QFileInfo info(filePath);
    if (!info.exists()) {
#ifdef Q_OS_UNIX
        // A folder that may not be searched hides its files: "not found" would send the user looking
        // for a file that is there.
        struct stat st {};
        // Only EACCES from stat changes the message; any other error falls through to the
        // not-found failure.
        if (::stat(QFile::encodeName(filePath).constData(), &st) != 0 && errno == EACCES)
            return Result<QByteArray>::failure(
                SettingsFolderUnreadableText(info.path(), qt_error_string(EACCES)));
#endif
        return Result<QByteArray>::failure(
            QStringLiteral("設定ファイル %1 が見つかりません。").arg(filePath));
    }
    // size() is 0 for devices and FIFOs, so the type is checked first and the read is bounded as well.
    if (!info.isFile() || info.size() > SettingsFiles::MaxFileSize)
        return Result<QByteArray>::failure(NotASettingsFileText(filePath));
    QFile file;
    if (Status opened = openForReading(file, filePath); !opened)
        return Result<QByteArray>::failure(opened.error());
    QByteArray bytes;
    for (;;) {
        // Asks for at most one byte past the limit: with MaxFileSize 1048576 and 1000 bytes read,
        // the next request is 1047577, so a file that grew after the size check fails once it
        // passes the limit.
        const QByteArray chunk = file.read(SettingsFiles::MaxFileSize + 1 - bytes.size());
        // An empty chunk means end of file or a read error; the error check after the loop tells
        // them apart.
        if (chunk.isEmpty())
            break;
        bytes += chunk;
        if (bytes.size() > SettingsFiles::MaxFileSize)
            return Result<QByteArray>::failure(NotASettingsFileText(filePath));
    }
    if (file.error() != QFileDevice::NoError)
        return Result<QByteArray>::failure(
            QStringLiteral("設定ファイル %1 を読み取れません。(%2)").arg(filePath, file.errorString()));
    return bytes;
}

Result<QString> LoadSettingsText(const QString& dir, const QString& fileName) {
    Result<QByteArray> bytes = ReadSettingsBytes(SettingsFiles::path(dir, fileName));
    if (!bytes)
        return Result<QString>::failure(bytes.error());
    return DecodeSettingsText(bytes.value(), fileName);
}
