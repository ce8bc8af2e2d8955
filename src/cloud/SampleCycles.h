#pragma once

#include "cloud/PointSample.h"

#include <cstddef>
#include <cstdint>
#include <utility>

namespace qz {

// Moving FloatArrayPointSamples into a new order along the cycles of the permutation, one move
// per sample: entry j's place takes the sample of entry from[j]. Both the re-layout of a cloud
// built from its list (cloud/LeafOrderLayout.h) and the in-place build of a freshly read cloud
// (spatial/OctreeKeyBuild.h) move their samples so.

// Asks for both cache lines a sample may span, to be written.
inline void prefetchSampleForMove(const FloatArrayPointSample* sample) {
#if defined(__GNUC__)
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(sample);
    __builtin_prefetch(bytes, 1);
    __builtin_prefetch(bytes + sizeof(FloatArrayPointSample) - 1, 1);
#else
    (void)sample;
#endif
}

// Marks the last step of each cycle in a walk.
inline constexpr std::uint32_t kCycleEnd = 0x80000000u;

// Writes into `walk` (room for `count` steps) the walk along the cycles of `from`, whose entry j
// names, as from[j] - base (below 2^31), the entry whose sample j takes: each cycle's entries in
// the order their places are filled, its last step marked with kCycleEnd. Entries that keep
// their samples are left out. `from` is as it came afterwards. Returns the number of steps.
std::size_t writeCycleWalk(std::uint32_t* from, std::size_t count, std::uint32_t base,
                           std::uint32_t* walk);

// Moves the samples along a walk of writeCycleWalk: along each cycle every place takes the
// sample of the next one, the last the first's. `place(j)` is entry j's sample; `prepare(j)` asks
// for what place(j) reads. The places ahead, which lie anywhere, are asked for early.
template <class Place, class Prepare>
void moveAlongWalk(const std::uint32_t* walk, std::size_t steps, Place place, Prepare prepare) {
    constexpr std::size_t kAhead = 16;
    auto at = [&](std::size_t i) -> FloatArrayPointSample* { return place(walk[i] & ~kCycleEnd); };
    for (std::size_t i = 0; i < steps;) {
        FloatArrayPointSample carried(std::move(*at(i)));
        for (;; ++i) {
            if (i + 4 * kAhead < steps) prepare(walk[i + 4 * kAhead] & ~kCycleEnd);
            if (i + kAhead < steps) prefetchSampleForMove(at(i + kAhead));
            FloatArrayPointSample& here = *at(i);
            if (walk[i] & kCycleEnd) {
                here = std::move(carried);
                ++i;
                break;
            }
            here = std::move(*at(i + 1));
        }
    }
}

} // namespace qz
