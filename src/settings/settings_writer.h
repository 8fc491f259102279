#pragma once

#include "common/result.h"

#include <QString>
#include <QStringList>

// Formats one line of quoted fields, doubling quotes inside values, ended by CR LF.
QString FormatSettingsLine(const QStringList& fields);

// Replaces a settings file by its header line and one record line. The new file is written beside the
// old one and renamed over it, so an interruption leaves the old record or the new one, never none.
Status RewriteSettingsFile(const QString& dir, const QString& fileName, const QStringList& columns,
                           const QStringList& values);

// Creates the settings directory when missing and copies the default files from `defaultsDir` over the
// files in it. A file the user changed is kept as <name>.bak first; a file that already equals its
// default is not, so repeated resets never replace the user's backup with a default copy.
// Every file is attempted; the first failure is returned.
Status InitialiseSettings(const QString& dir, const QString& defaultsDir);
