#pragma once

#include <functional>
#include <string>
#include <vector>

namespace qzpc {

// Runs `action` with the process's standard output sent to a temporary file and returns the
// lines written meanwhile. The library writes its log there; the tool keeps it apart from its
// own results.
std::vector<std::string> captureOutputLines(const std::function<void()>& action);

} // namespace qzpc
