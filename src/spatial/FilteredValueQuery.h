#pragma once

#include "cloud/PointSample.h"
#include "spatial/NearestSampleQuery.h"
#include "spatial/Vec3.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace qz {

// State of one filtered lookup; lives on the caller's stack and sums directly into the
// caller's buffer.
class FilteredValueQuery {
public:
    FilteredValueQuery(const Vec3* position, const Vec3* normal, float normalTolerance,
                       float radius, float falloff, std::uint32_t valueCount, float* result);

    // Adds a sample at squared distance d2 (strictly inside the radius) with the weight
    // w = 1 - sqrt(d2 / radiusSquared) / falloff, when it passes the normal test. A sample
    // holding fewer than valueCount values contributes zeros for the missing ones.
    void accumulate(const FloatArrayPointSample& sample, float d2) {
        const float t = normalTerm(sample.normal, *normal);
        if (!(normalTolerance > t)) return;

        // Each step rounded to a float: x = d2 / r2, y = sqrt(x), w = 1 - y / falloff.
        const float x = d2 / radiusSquared;
        const float y = std::sqrt(x);
        const float w = 1.0f - y / falloff;

        const std::uint32_t own =
            static_cast<std::uint32_t>(std::min<std::size_t>(sample.size, sample.values.size()));
        const float* values = sample.values.data();
        if (own >= valueCount) {
            for (std::uint32_t i = 0; i < valueCount; ++i)
                result[i] = values[i] * w + result[i];
        } else {
            for (std::uint32_t i = 0; i < valueCount; ++i) {
                const float value = i < own ? values[i] : 0.0f;
                result[i] = value * w + result[i];
            }
        }
        weightSum = weightSum + w;
    }

    // Scales the sums by one reciprocal of the weight sum when that sum is greater than 0.
    void finish();

    const Vec3* position;
    const Vec3* normal;
    float normalTolerance;
    float radiusSquared;
    float falloff;
    std::uint32_t valueCount;
    float* result;
    float weightSum = 0.0f;
};

} // namespace qz
