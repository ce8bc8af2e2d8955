#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qzpc {

// `wanted` of the numbers 0 to total - 1, each as likely as any other, in increasing order
// (all of them when wanted >= total). The same seed picks the same numbers on every run and
// every machine.
std::vector<std::size_t> evenSubset(std::size_t total, std::size_t wanted, std::uint64_t seed);

} // namespace qzpc
