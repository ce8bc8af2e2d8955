#pragma once

#include <functional>
#include <string>
#include <vector>

namespace qzpc {

// Runs `action` with the process's standard output sent to a temporary file and returns what
// was written meanwhile. The library writes its log there; the tool keeps it apart from its own
// results, and the tests read it with this too.
std::string captureOutput(const std::function<void()>& action);

// The same, as lines without their newlines; a last line without one counts too.
std::vector<std::string> captureOutputLines(const std::function<void()>& action);

} // namespace qzpc
