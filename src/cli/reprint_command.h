#pragma once

#include "cli/cli_options.h"

class Console;

// `tagmill reprint RUN [--rows A-B | --code CODE] [--printer NAME] [--paper P]`: the labels of a journaled
// run printed again exactly as they were, from the journal's stored values, itself a journaled run that
// names what it reprints. 0 when every label was printed, 1 when the printer stopped it, 2 for usage errors
// and a run or labels the journal does not have.
int RunReprintCommand(const CliOptions& options, Console& console);
