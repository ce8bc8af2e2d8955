#pragma once

#include <cstdint>
#include <limits>

namespace qz {

// Sums and bounds of byte counts that stop at the largest 64-bit number instead of wrapping
// around.

inline std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b) {
    return a > std::numeric_limits<std::uint64_t>::max() - b
               ? std::numeric_limits<std::uint64_t>::max()
               : a + b;
}

// factor × count + allowance: a bound in proportion to `count` (factor is not 0).
inline std::uint64_t saturatingBound(std::uint64_t factor, std::uint64_t count,
                                     std::uint64_t allowance) {
    return count > (std::numeric_limits<std::uint64_t>::max() - allowance) / factor
               ? std::numeric_limits<std::uint64_t>::max()
               : factor * count + allowance;
}

} // namespace qz
