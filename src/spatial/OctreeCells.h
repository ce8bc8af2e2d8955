#pragma once

#include "spatial/BoundingBox.h"

namespace qz {

// How a node's cell is divided among its eight children; insertion, the top-down build and the
// searches all divide by these two rules, so that they agree on every cell.

// Strict comparisons: a coordinate equal to the centre's, or a NaN, selects the lower half.
inline int childIndex(const Vec3& centre, const Vec3& p) {
    return (centre.x < p.x ? 1 : 0) | (centre.y < p.y ? 2 : 0) | (centre.z < p.z ? 4 : 0);
}

// The cell of child i: [min, centre] or [centre, max] on each axis.
inline BoundingBox childCell(const BoundingBox& box, const Vec3& centre, int i) {
    BoundingBox cell;
    cell.min.x = (i & 1) ? centre.x : box.min.x;
    cell.max.x = (i & 1) ? box.max.x : centre.x;
    cell.min.y = (i & 2) ? centre.y : box.min.y;
    cell.max.y = (i & 2) ? box.max.y : centre.y;
    cell.min.z = (i & 4) ? centre.z : box.min.z;
    cell.max.z = (i & 4) ? box.max.z : centre.z;
    return cell;
}

} // namespace qz
