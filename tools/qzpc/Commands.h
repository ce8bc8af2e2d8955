#pragma once

#include "Command.h"

namespace qzpc {

// The whole tool: the first argument names the subcommand. Returns the exit code; results go
// to standard output, errors to standard error.
int run(int argc, char** argv);

// The subcommands, each defined in the file of its body.
const Command& infoCommand();
const Command& checkCommand();
const Command& nearestCommand();
const Command& filterCommand();
const Command& convertCommand();
const Command& viewCommand();

} // namespace qzpc
