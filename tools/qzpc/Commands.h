#pragma once

#include <string>
#include <vector>

namespace qzpc {

// The whole tool: the first argument names the subcommand. Returns the exit code; results go
// to standard output, errors to standard error.
int run(int argc, char** argv);

// The subcommands, each given the arguments after its name. They throw UsageError for a bad
// command line and Failure for a file or query that failed, and return the exit code
// otherwise.
int runInfo(const std::vector<std::string>& args);
int runCheck(const std::vector<std::string>& args);
int runNearest(const std::vector<std::string>& args);
int runFilter(const std::vector<std::string>& args);
int runConvert(const std::vector<std::string>& args);
int runView(const std::vector<std::string>& args);

} // namespace qzpc
