#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qzpc {

// Runs `action` with the process's standard output sent to a temporary file and returns what
// was written meanwhile. The library writes its log there; the tool keeps it apart from its own
// results, and the tests read it with this too.
std::string captureOutput(const std::function<void()>& action);

// Lines of captured output without their newlines (a last line without one counts too): the
// first ones, up to a bound, and how many more there were.
struct CapturedLines {
    std::vector<std::string> lines;
    std::uint64_t leftOut = 0;
};

// The same as captureOutput, as lines: at most `maxLines` are kept, the others only counted, so
// that what a damaged file makes the library write costs the tool no more than that.
CapturedLines captureOutputLines(const std::function<void()>& action, std::size_t maxLines);

} // namespace qzpc
