#pragma once

#include "cli/cli_options.h"

#include <QString>
#include <span>

// One option of one command. The parser accepts what these rows name, a command's --help lists them and
// the manual page's option lists are made from them at build time, so the three cannot drift apart.
struct CliOptionSpec {
    CliCommand command;
    const char* name;        // "--from"
    const char* value;       // the value as --help names it; nullptr: the option takes no value
    const char* manualValue; // the value as the manual page names it, in roff
    const char* help;        // the --help text, UTF-8; %1 is the default settings folder
    const char* manual;      // the manual page's paragraph, in roff
};

// The commands that have options of their own, in the order the manual page lists them.
inline constexpr CliCommand OptionCommands[] = {CliCommand::Print, CliCommand::Count, CliCommand::Check,
                                                CliCommand::History, CliCommand::Reprint};

// "print", "count", ...; empty for --help and --version.
QString CommandName(CliCommand command);

std::span<const CliOptionSpec> CliOptionTable();

// The row of option `name` (without a value) of `command`; nullptr when the command has no such option.
const CliOptionSpec* FindCliOption(CliCommand command, const QString& name);

// The option lines of `tagmill COMMAND --help`.
QString OptionsHelp(CliCommand command, const QString& defaultSettingsDir);

// The manual page's option lists in roff: a subsection per command.
QString OptionsManual();
