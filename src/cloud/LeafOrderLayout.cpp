#include "cloud/LeafOrderLayout.h"

#include "cloud/PointSample.h"
#include "cloud/SampleCycles.h"

namespace qz {

void layOutOverList(std::vector<PointSample*>& samples, std::vector<std::uint32_t>& leafOrder) {
    // The sample at leaf position k moves into the place of list entry k, so that each leaf's
    // samples lie one after the other: the place of entry k takes the sample of entry
    // leafOrder[k]. The walk along the permutation's cycles is written down first; allocating it
    // and the new list is all that can fail, before anything has moved.
    const std::size_t n = samples.size();
    std::vector<std::uint32_t> walk(n);
    std::vector<PointSample*> relisted(n);
    const std::size_t steps = writeCycleWalk(leafOrder.data(), n, 0, walk.data());
    moveAlongWalk(
        walk.data(), steps,
        [&](std::uint32_t k) { return static_cast<FloatArrayPointSample*>(samples[k]); },
        [&](std::uint32_t k) {
#if defined(__GNUC__)
            __builtin_prefetch(&samples[k]);
#else
            (void)k;
#endif
        });

    // List entry leafOrder[k] now lives at the place of entry k.
    for (std::size_t k = 0; k < n; ++k)
        relisted[leafOrder[k]] = samples[k];
    samples.swap(relisted);
}

} // namespace qz
