#pragma once

#include <cstdint>
#include <string>

namespace qzbench {

// One steady loop of the library alone, for perf and callgrind: COUNT loads of `path` ("load"),
// or one load and COUNT lookups ("nearest", "filtered"), printing the time per lookup. Returns
// the process's exit code.
int profile(const std::string& what, const std::string& path, long count);

// The queries of a cloud of `size` samples and the two radii, for benchmarks outside this
// program (bench/python): a file of float32 values, maxDistance and radius first, then
// kQueryCount rows of position and normal. Returns the process's exit code.
int writeQueries(std::uint32_t size, const std::string& path);

} // namespace qzbench
