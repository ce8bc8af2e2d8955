#include "cloud/LeafOrderLayout.h"

#include "cloud/PointSample.h"

namespace qz {

void layOutOverList(std::vector<PointSample*>& samples, std::vector<std::uint32_t>& leafOrder) {
    // The sample at leaf position k moves into the place of list entry k, so that each leaf's
    // samples lie one after the other. The walk along the permutation's cycles is written down
    // first (marking the entries it has passed); allocating it and the new list is all that can
    // fail, before anything has moved.
    const std::size_t n = samples.size();
    constexpr std::uint32_t kPassed = 0x80000000u;
    constexpr std::uint32_t kCycleEnd = 0x80000000u;
    std::vector<std::uint32_t> walk;
    walk.reserve(n);
    std::vector<PointSample*> relisted(n);
    for (std::size_t first = 0; first < n; ++first) {
        if (leafOrder[first] & kPassed) continue;
        std::uint32_t k = static_cast<std::uint32_t>(first);
        do {
            walk.push_back(k);
            const std::uint32_t to = leafOrder[k];
            leafOrder[k] = to | kPassed;
            k = to;
        } while (k != first);
        walk.back() |= kCycleEnd;
    }

    // Along each cycle, every place takes the contents of the next one; the last takes the
    // first's. The places ahead are asked for early, since they lie anywhere.
    constexpr std::size_t kAhead = 8;
    auto placeAt = [&](std::size_t i) {
        return static_cast<FloatArrayPointSample*>(samples[walk[i] & ~kCycleEnd]);
    };
    for (std::size_t i = 0; i < n;) {
        FloatArrayPointSample carried(std::move(*placeAt(i)));
        for (;; ++i) {
#if defined(__GNUC__)
            if (i + kAhead < n) __builtin_prefetch(placeAt(i + kAhead), 1);
            if (i + 4 * kAhead < n) __builtin_prefetch(&samples[walk[i + 4 * kAhead] & ~kCycleEnd]);
#endif
            FloatArrayPointSample& place = *placeAt(i);
            if (walk[i] & kCycleEnd) {
                place = std::move(carried);
                ++i;
                break;
            }
            place = std::move(*placeAt(i + 1));
        }
    }

    // List entry leafOrder[k] now lives at the place of entry k.
    for (std::size_t k = 0; k < n; ++k) {
        leafOrder[k] &= ~kPassed;
        relisted[leafOrder[k]] = samples[k];
    }
    samples.swap(relisted);
}

} // namespace qz
