#pragma once

#include "common/result.h"

#include <QString>
#include <QStringList>

// Formats one line of quoted fields, doubling quotes inside values, ended by CR LF.
QString FormatSettingsLine(const QStringList& fields);

// Replaces a settings file by its header line and one record line. The new file is written beside the
// old one and renamed over it only when every byte was written, so a full disk or an interruption leaves
// the old record or the new one, never none; the failure carries the system's reason.
Status RewriteSettingsFile(const QString& dir, const QString& fileName, const QStringList& columns,
                           const QStringList& values);

// Creates the settings directory when missing and copies the default files from `defaultsDir` over the
// files in it. Nothing is written unless every default file can be read. A file the user changed is kept
// as <name>.bak first; a file that already equals its default is left alone, and an empty or broken file
// never replaces an existing backup, so no sequence of resets loses the user's last good record.
// Every file is attempted; the first failure is returned.
Status InitialiseSettings(const QString& dir, const QString& defaultsDir);

// Removes the temporary files that a save killed half-way left in the settings directory: only files of
// the saves' own hidden name form that no save holds locked and that are older than a minute. A user's
// copies beside the files ("vururoridav2.txt.202412", "vururoridav4.txt.bak.201901") are never touched.
Status RemoveAbandonedSaveFiles(const QString& dir);
