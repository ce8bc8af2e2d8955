#include "spatial/FilteredValueQuery.h"

#include "cloud/PointSample.h"
#include "spatial/NearestSampleQuery.h"

#include <algorithm>
#include <cmath>

namespace qz {

FilteredValueQuery::FilteredValueQuery(const Vec3* queryPosition, const Vec3* queryNormal,
                                       float tolerance, float radius, float falloffDivisor,
                                       std::uint32_t count, float* output)
    : position(queryPosition), normal(queryNormal), normalTolerance(tolerance),
      radiusSquared(radius * radius), falloff(falloffDivisor), valueCount(count), result(output) {}

void FilteredValueQuery::accumulate(const FloatArrayPointSample& sample, float d2) {
    const float t = normalTerm(sample.normal, *normal);
    if (!(normalTolerance > t)) return;

    // Each step rounded to a float: x = d2 / r2, y = sqrt(x), w = 1 - y / falloff.
    const float x = d2 / radiusSquared;
    const float y = std::sqrt(x);
    const float w = 1.0f - y / falloff;

    const std::size_t own = std::min<std::size_t>(sample.size, sample.values.size());
    for (std::uint32_t i = 0; i < valueCount; ++i) {
        const float value = i < own ? sample.values[i] : 0.0f;
        result[i] = value * w + result[i];
    }
    weightSum = weightSum + w;
}

void FilteredValueQuery::finish() {
    if (!(weightSum > 0.0f)) return;
    const float k = 1.0f / weightSum;
    for (std::uint32_t i = 0; i < valueCount; ++i)
        result[i] *= k;
}

} // namespace qz
