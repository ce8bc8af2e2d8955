/*
 * Sets up a filtered lookup and turns its weighted sums into an average once the walk is over.
 */
#include "spatial/FilteredValueQuery.h"

namespace qz {

FilteredValueQuery::FilteredValueQuery(const Vec3* queryPosition, const Vec3* queryNormal,
                                       float tolerance, float radius, float falloffDivisor,
                                       std::uint32_t count, float* output)
    : position(queryPosition), normal(queryNormal), normalTolerance(tolerance),
      radiusSquared(radius * radius), falloff(falloffDivisor), valueCount(count), result(output) {}

void FilteredValueQuery::finish() {
    // Written negated so that a NaN sum also returns here, leaving the sums unscaled.
    if (!(weightSum > 0.0f)) return;
    const float k = 1.0f / weightSum;
    for (std::uint32_t i = 0; i < valueCount; ++i)
        result[i] *= k;
}

} // namespace qz
