#pragma once

// What the commands read of a loaded cloud's samples. Inline: the drawing loops call them for
// every sample.

#include "cloud/PointCloud.h"
#include "cloud/PointSample.h"
#include "spatial/Vec3.h"

#include <cmath>
#include <cstddef>

namespace qzpc {

// Sample `i` of a float-array cloud, as the float-array sample it is.
inline const qz::FloatArrayPointSample& sampleAt(const qz::FloatArrayPointCloud& cloud,
                                                 std::size_t i) {
    return static_cast<const qz::FloatArrayPointSample&>(*cloud.samples[i]);
}

inline bool isFinite(const qz::Vec3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Coordinate 0 (x), 1 (y) or 2 (z).
inline float coordinate(const qz::Vec3& v, int axis) {
    return axis == 0 ? v.x : axis == 1 ? v.y : v.z;
}

// Value `k` of the sample, or 0 for a sample that holds fewer values.
inline float valueOf(const qz::FloatArrayPointSample& s, std::size_t k) {
    return k < s.values.size() ? s.values[k] : 0.0f;
}

} // namespace qzpc
