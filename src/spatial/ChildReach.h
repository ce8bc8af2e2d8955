#pragma once

#include "spatial/BoundingBox.h"
#include "spatial/GapMargin.h"

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qz {

// Which children of a node a search enters, as a mask: bit i for child i. Every cell is made
// from the node's cell and centre as the split made it, so that the tests read nothing but the
// node itself.

// The lowest set bit of a non-zero mask.
inline int lowestBit(std::uint64_t bits) {
#if defined(__GNUC__)
    return __builtin_ctzll(bits);
#else
    int i = 0;
    while (!(bits & 1u)) {
        bits >>= 1;
        ++i;
    }
    return i;
#endif
}

// Which children's closed cells, widened by r, contain q: bit i for child i. A child is out of
// reach only when on some axis min - r > q or max + r < q; a comparison involving NaN rules
// nothing out. The tests are made once per axis and half: the lower half spans [min, centre],
// the upper half [centre, max], exactly the cells that a split gives its children.
inline unsigned childrenReached(const BoundingBox& box, const Vec3& centre, const Vec3& q,
                                float r) {
    // Every comparison is made (no short cuts), so that the tests compile without branches.
    const bool xLow = !((box.min.x - r > q.x) | (centre.x + r < q.x));
    const bool xHigh = !((centre.x - r > q.x) | (box.max.x + r < q.x));
    const bool yLow = !((box.min.y - r > q.y) | (centre.y + r < q.y));
    const bool yHigh = !((centre.y - r > q.y) | (box.max.y + r < q.y));
    const bool zLow = !((box.min.z - r > q.z) | (centre.z + r < q.z));
    const bool zHigh = !((centre.z - r > q.z) | (box.max.z + r < q.z));
    const unsigned x = (0x55u & (0u - unsigned(xLow))) | (0xaau & (0u - unsigned(xHigh)));
    const unsigned y = (0x33u & (0u - unsigned(yLow))) | (0xccu & (0u - unsigned(yHigh)));
    const unsigned z = (0x0fu & (0u - unsigned(zLow))) | (0xf0u & (0u - unsigned(zHigh)));
    return x & y & z;
}

// Whether q lies in the closed `cell` widened by r on every axis: the test childrenReached makes
// of each child, for one cell. A comparison involving NaN rules nothing out.
inline bool cellReached(const BoundingBox& cell, const Vec3& q, float r) {
    return !((cell.min.x - r > q.x) | (cell.max.x + r < q.x) | (cell.min.y - r > q.y) |
             (cell.max.y + r < q.y) | (cell.min.z - r > q.z) | (cell.max.z + r < q.z));
}

// Of the `reached` children, those whose cell comes within the radius r of q, as a sphere: a
// child whose cell lies wholly beyond it holds no sample whose squared distance, computed in
// floats, falls below r * r, so no sample there is offered to a lookup, and leaving the child
// out changes no answer. This holds while every sample lies in its leaf's cell (see
// Octree::samplesOutsideCells_). The margin of spatial/GapMargin.h covers the rounding of both
// squared distances; a radius below 1e-15, a NaN one, or a cell with a NaN bound rules nothing
// out, and a NaN coordinate of q counts as no gap.
inline unsigned childrenWithin(const BoundingBox& box, const Vec3& centre, const Vec3& q, float r,
                               unsigned reached) {
    const float r2 = r * r;
    if (!(r2 >= kSmallestRuledR2) || !(box.min.x <= centre.x && centre.x <= box.max.x) ||
        !(box.min.y <= centre.y && centre.y <= box.max.y) ||
        !(box.min.z <= centre.z && centre.z <= box.max.z))
        return reached;
    const float limit = r2 * kGapMargin;
#if defined(__SSE2__)
    // The gaps of the lower and the upper halves on the three axes, then the eight cells'
    // squared gaps, four at a time: x of children 0 to 3 is low, high, low, high, y low, low,
    // high, high, and z low for 0 to 3, high for 4 to 7.
    const __m128 zero = _mm_setzero_ps();
    const __m128 p = _mm_setr_ps(q.x, q.y, q.z, 0.0f);
    const __m128 lo = _mm_setr_ps(box.min.x, box.min.y, box.min.z, 0.0f);
    const __m128 mid = _mm_setr_ps(centre.x, centre.y, centre.z, 0.0f);
    const __m128 hi = _mm_setr_ps(box.max.x, box.max.y, box.max.z, 0.0f);
    __m128 low = _mm_max_ps(_mm_max_ps(_mm_sub_ps(lo, p), _mm_sub_ps(p, mid)), zero);
    __m128 high = _mm_max_ps(_mm_max_ps(_mm_sub_ps(mid, p), _mm_sub_ps(p, hi)), zero);
    low = _mm_mul_ps(low, low);
    high = _mm_mul_ps(high, high);
    const __m128 xlh = _mm_unpacklo_ps(low, high);                      // xl xh yl yh
    const __m128 x = _mm_movelh_ps(xlh, xlh);                           // xl xh xl xh
    const __m128 y = _mm_shuffle_ps(xlh, xlh, _MM_SHUFFLE(3, 3, 2, 2)); // yl yl yh yh
    const __m128 xy = _mm_add_ps(x, y);
    const __m128 zl = _mm_shuffle_ps(low, low, _MM_SHUFFLE(2, 2, 2, 2));
    const __m128 zh = _mm_shuffle_ps(high, high, _MM_SHUFFLE(2, 2, 2, 2));
    const __m128 bound = _mm_set1_ps(limit);
    const unsigned beyond = unsigned(_mm_movemask_ps(_mm_cmpgt_ps(_mm_add_ps(xy, zl), bound))) |
                            unsigned(_mm_movemask_ps(_mm_cmpgt_ps(_mm_add_ps(xy, zh), bound))) << 4;
#else
    const float x[2] = {squaredGap(q.x, box.min.x, centre.x), squaredGap(q.x, centre.x, box.max.x)};
    const float y[2] = {squaredGap(q.y, box.min.y, centre.y), squaredGap(q.y, centre.y, box.max.y)};
    const float z[2] = {squaredGap(q.z, box.min.z, centre.z), squaredGap(q.z, centre.z, box.max.z)};
    unsigned beyond = 0;
    for (int i = 0; i < 8; ++i)
        beyond |= unsigned(x[i & 1] + y[(i >> 1) & 1] + z[(i >> 2) & 1] > limit) << i;
#endif
    return reached & ~beyond;
}

// The children a walk enters: those the widened cells reach, and, `byDistance`, only those
// whose cells come within r of q.
inline unsigned childrenToVisit(const BoundingBox& box, const Vec3& centre, const Vec3& q, float r,
                                bool byDistance) {
    const unsigned reached = childrenReached(box, centre, q, r);
    return byDistance && reached ? childrenWithin(box, centre, q, r, reached) : reached;
}

// Whether a walk enters a node whose cell is `cell`, as its parent's childrenToVisit decides it:
// q lies in the cell widened by r, and, `byDistance`, the cell comes within r of q as
// childrenWithin measures it (the same float operations, for this one cell). The parent's
// centre must lie in the parent's cell, as it does in every finite cell.
inline bool cellEntered(const BoundingBox& cell, const Vec3& q, float r, bool byDistance) {
    if (!cellReached(cell, q, r)) return false;
    const float r2 = r * r;
    if (!byDistance || !(r2 >= kSmallestRuledR2)) return true;
    const float d2 = squaredGap(q.x, cell.min.x, cell.max.x) +
                     squaredGap(q.y, cell.min.y, cell.max.y) +
                     squaredGap(q.z, cell.min.z, cell.max.z);
    return !(d2 > r2 * kGapMargin);
}

} // namespace qz
