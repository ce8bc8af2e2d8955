#pragma once

#include <string>

namespace qzbench {

// One steady loop of the library alone, for perf and callgrind: COUNT loads of `path` ("load"),
// or one load and COUNT lookups ("nearest", "filtered"), printing the time per lookup. Returns
// the process's exit code.
int profile(const std::string& what, const std::string& path, long count);

} // namespace qzbench
