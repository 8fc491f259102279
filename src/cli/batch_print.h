#pragma once

#include "cli/cli_options.h"

#include <QString>

class Console;

// Exit statuses of the command line.
namespace ExitStatus {
constexpr int Done = 0;         // everything printed; count and check succeeded
constexpr int Stopped = 1;      // a record, the printer or the database stopped the run; the check failed
constexpr int Usage = 2;        // bad usage or settings, or a PDF that cannot be written
constexpr int LimitReached = 3; // the --limit cap ended the run with records left
constexpr int Signalled = 128;  // plus the signal number: interrupted (Ctrl-C: 130)
} // namespace ExitStatus

// Where a command finds its settings and the folder that relative database paths start from.
struct CliContext {
    QString settingsDir;
    QString programDir;
};

// The line shown while labels wait for the printer to take the earlier ones.
QString PrinterWaitText(const QString& printer, const QString& condition);

// `tagmill print`: the configured records through the print run engine, to a printer or into one PDF.
int RunPrintCommand(const CliOptions& options, const CliContext& context, Console& console);
