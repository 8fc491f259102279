#pragma once

#include "common/result.h"

#include <QString>
#include <QStringList>

// The settings directory holds four small files, each a header line and one record line of quoted,
// comma-separated fields in CP932 with CR LF line ends.
namespace SettingsFiles {
inline const QString Base = QStringLiteral("vururoridav.txt");
inline const QString Database = QStringLiteral("vururoridav2.txt");
inline const QString Output = QStringLiteral("vururoridav4.txt");
inline const QString Position = QStringLiteral("vururoridav5.txt");

// A save writes ".<file>.<six random letters or digits>.tmp" beside the file and renames it over the file.
inline const QString SaveFileEnding = QStringLiteral("tmp");
// A save's temporary file left unlocked for this long belongs to a save that was killed.
inline constexpr int AbandonedSaveAgeSeconds = 60;

// A settings file is a few hundred bytes; anything larger than this is not one of ours.
inline constexpr qint64 MaxFileSize = qint64(1024) * 1024;

// The files that the reset copies, in the order it copies them.
const QStringList& all();

// Files that hold a password and are kept readable by their owner only.
bool holdsSecret(const QString& fileName);

// C:\tdx_ini3\ on Windows, tdx_ini3 under the user's configuration directory elsewhere.
QString defaultDirectory();

QString path(const QString& dir, const QString& fileName);

// The data folder an installation puts under the same prefix as the executable in `applicationDir`
// (../share/tagmill from its bin folder): the default settings files and the sample database.
QString installedDataDirectory(const QString& applicationDir);

// Where the default settings files and the sample database are: beside the executable when every
// default file is there (a build folder), else the installed data folder. Never the working directory.
QString programDataDirectory(const QString& applicationDir);
} // namespace SettingsFiles

// Decodes CP932 bytes; fails on bytes that are not CP932.
Result<QString> DecodeSettingsText(const QByteArray& bytes, const QString& fileName);
// Encodes to CP932; fails on characters that CP932 cannot hold.
Result<QByteArray> EncodeSettingsText(const QString& text, const QString& fileName);

// Reads a file's bytes when it is a regular file (a symbolic link to one is fine) of at most
// SettingsFiles::MaxFileSize bytes. Devices, FIFOs and directories are refused without being read.
Result<QByteArray> ReadSettingsBytes(const QString& filePath);

// The refusal of something that stands where a settings file should be but is none (a directory, a device).
QString NotASettingsFileText(const QString& filePath);

// The refusal of a settings folder whose files may not be reached (no search permission), with the
// system's reason.
QString SettingsFolderUnreadableText(const QString& dir, const QString& reason);

// Reads a settings file whole (decoded), refusing anything ReadSettingsBytes refuses.
Result<QString> LoadSettingsText(const QString& dir, const QString& fileName);
