#pragma once

#include "spatial/Vec3.h"

#include <cstdint>

namespace qz {

class FloatArrayPointSample;

// State of one filtered lookup; lives on the caller's stack and sums directly into the
// caller's buffer.
class FilteredValueQuery {
public:
    FilteredValueQuery(const Vec3* position, const Vec3* normal, float normalTolerance,
                       float radius, float falloff, std::uint32_t valueCount, float* result);

    // Adds a sample at squared distance d2 (strictly inside the radius) with the weight
    // w = 1 - sqrt(d2 / radiusSquared) / falloff, when it passes the normal test. A sample
    // holding fewer than valueCount values contributes zeros for the missing ones.
    void accumulate(const FloatArrayPointSample& sample, float d2);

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
