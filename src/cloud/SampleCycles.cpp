#include "cloud/SampleCycles.h"

namespace qz {

std::size_t writeCycleWalk(std::uint32_t* from, std::size_t count, std::uint32_t base,
                           std::uint32_t* walk) {
    // A walked entry is marked in `from` by its top bit; the marks are taken off at the end.
    constexpr std::uint32_t kPassed = 0x80000000u;
    std::size_t steps = 0;
    for (std::size_t first = 0; first < count; ++first) {
        if (from[first] & kPassed) continue;
        std::uint32_t j = static_cast<std::uint32_t>(first);
        if (from[j] - base == j) {
            from[j] |= kPassed;
            continue;
        }
        do {
            walk[steps++] = j;
            const std::uint32_t next = from[j] - base;
            from[j] |= kPassed;
            j = next;
        } while (j != first);
        walk[steps - 1] |= kCycleEnd;
    }
    for (std::size_t j = 0; j < count; ++j)
        from[j] &= ~kPassed;
    return steps;
}

} // namespace qz
