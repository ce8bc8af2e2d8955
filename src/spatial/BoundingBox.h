#pragma once

#include "spatial/Vec3.h"

#include <limits>

namespace qz {

// An axis-aligned box; both faces belong to it. The empty box has its min corner at the largest
// finite float and its max corner at its negative, so that the first expand sets both corners.
struct BoundingBox {
    static constexpr float kLargest = std::numeric_limits<float>::max();

    Vec3 min{kLargest, kLargest, kLargest};
    Vec3 max{-kLargest, -kLargest, -kLargest};

    // Strict comparisons per axis: a NaN coordinate changes nothing.
    void expand(const Vec3& p) {
        if (min.x > p.x) min.x = p.x;
        if (max.x < p.x) max.x = p.x;
        if (min.y > p.y) min.y = p.y;
        if (max.y < p.y) max.y = p.y;
        if (min.z > p.z) min.z = p.z;
        if (max.z < p.z) max.z = p.z;
    }

    Vec3 center() const { return (min + max) * 0.5f; }
    Vec3 extent() const { return max - min; }
};

} // namespace qz
