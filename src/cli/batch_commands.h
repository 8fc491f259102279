#pragma once

#include "cli/batch_print.h"
#include "cli/cli_options.h"

class Console;

// Runs what the command line asked for and returns the exit status. A parse error is reported as bad
// usage. Relative database paths start from programDir.
int RunCommandLine(const Result<CliOptions>& options, const QString& programDir, Console& console);

// `tagmill count`: the number of records the configured statement selects, as the record count window.
int RunCountCommand(const CliContext& context, Console& console);
// `tagmill check`: the connection test of the stored database settings; 0 when it passes.
int RunCheckCommand(const CliContext& context, Console& console);

// Makes sure the settings folder is there. The default folder of a fresh account is created from the
// default files in programDir and one line says so; a folder the user named (`named`) is never created.
Status PrepareSettingsFolder(const CliContext& context, bool named, Console& console);

// `tagmill print --help` and the like: the command's own synopsis, options and statuses.
QString CommandHelpText(CliCommand command, const QString& defaultSettingsDir);
// The manual page shown by --help; the settings folder is the one used when none is given.
QString HelpText(const QString& defaultSettingsDir);
QString VersionText();
