#pragma once

#include "CommandLine.h"

#include <string>
#include <vector>

namespace qzpc {

// A subcommand of qzpc: its name, what its help says around its options, the options and the
// body, which is given the parsed arguments. A body throws UsageError for a bad command line and
// Failure for a file or query that failed, and returns the exit code otherwise.
struct Command {
    const char* name;
    const char* summary;     // its line in the overview
    const char* description; // the help above the options: usage and what the command does
    std::vector<CommandOption> options;
    std::size_t optionColumn; // where the options' help texts start in their lines
    const char* exitStatus;   // the help below the options
    int (*body)(const Arguments& arguments);
};

// What `qzpc NAME --help` prints: the description, the options with their help and defaults,
// the exit status.
std::string helpText(const Command& command);

} // namespace qzpc
