#pragma once

#include "cli/cli_options.h"
#include "cli/terminal_host.h"
#include "transform/db/database.h"

namespace obroty {

// --plot: writes the picture of the run the options describe and changes
// nothing in the project. Returns the exit status (CliExit).
int WritePlot(const CliOptions& options, Connection& connection, TerminalHost& host);

}  // namespace obroty
