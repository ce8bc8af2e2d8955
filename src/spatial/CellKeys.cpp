/*
 * Turns positions into octree cell keys by descending from the root cell, halving it on each axis
 * at every level and appending three bits for the child taken. The batch function does this with
 * SSE2 or with plain floats, making the same comparisons; the single-position function is a batch
 * of one. No state outlives a call.
 */
#include "spatial/CellKeys.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qz {

std::uint64_t cellKey(const BoundingBox& rootCell, const Vec3& p, std::uint32_t levels) {
    const Vec3* at = &p;
    std::uint64_t key;
    cellKeys(rootCell, &at, 1, levels, &key);
    return key;
}

// With a root cell from 0 to 8 on each axis and two levels, (5, 1, 3) is above centre 4 on x only,
// giving child 1, then above centre 2 on z only, giving child 4, so the key is 1 * 8 + 4 = 12.
void cellKeys(const BoundingBox& rootCell, const Vec3* const* positions, std::size_t count,
              std::uint32_t levels, std::uint64_t* keys, bool* outside) {
    bool anyOutside = false;
#if defined(__SSE2__)
    // The three axes of a position in one register (the fourth lane compares 0 < 0, never
    // upper), and four positions at a time, so that their descents do not wait for each other.
    constexpr std::size_t kBatch = 4;
    const __m128 rootLo = _mm_setr_ps(rootCell.min.x, rootCell.min.y, rootCell.min.z, 0.0f);
    const __m128 rootHi = _mm_setr_ps(rootCell.max.x, rootCell.max.y, rootCell.max.z, 0.0f);
    const __m128 half = _mm_set1_ps(0.5f);
    for (std::size_t first = 0; first < count; first += kBatch) {
        const std::size_t n = std::min(kBatch, count - first);
        __m128 p[kBatch], lo[kBatch], hi[kBatch];
        std::uint64_t key[kBatch] = {};
        for (std::size_t j = 0; j < kBatch; ++j) {
            // A short last batch repeats its first position in the spare slots, which keeps reads
            // within count and cannot alter anyOutside.
            const Vec3& at = *positions[first + (j < n ? j : 0)];
            p[j] = _mm_setr_ps(at.x, at.y, at.z, 0.0f);
            lo[j] = rootLo;
            hi[j] = rootHi;
            anyOutside |= _mm_movemask_ps(_mm_or_ps(_mm_cmplt_ps(p[j], rootLo),
                                                    _mm_cmpgt_ps(p[j], rootHi))) != 0;
        }
        for (std::uint32_t level = 0; level < levels; ++level) {
            for (std::size_t j = 0; j < kBatch; ++j) {
                const __m128 c = _mm_mul_ps(_mm_add_ps(lo[j], hi[j]), half);
                const __m128 up = _mm_cmplt_ps(c, p[j]);
                key[j] = key[j] << 3 | static_cast<std::uint64_t>(_mm_movemask_ps(up) & 7);
                // Where up is set, the centre becomes the lower bound and hi stays; elsewhere lo
                // stays and the centre becomes the upper bound.
                lo[j] = _mm_or_ps(_mm_and_ps(up, c), _mm_andnot_ps(up, lo[j]));
                hi[j] = _mm_or_ps(_mm_and_ps(up, hi[j]), _mm_andnot_ps(up, c));
            }
        }
        std::copy_n(key, n, keys + first);
    }
#else
    for (std::size_t i = 0; i < count; ++i) {
        const Vec3& p = *positions[i];
        float lo[3] = {rootCell.min.x, rootCell.min.y, rootCell.min.z};
        float hi[3] = {rootCell.max.x, rootCell.max.y, rootCell.max.z};
        const float at[3] = {p.x, p.y, p.z};
        for (int axis = 0; axis < 3; ++axis)
            anyOutside |= at[axis] < lo[axis] || at[axis] > hi[axis];
        std::uint64_t key = 0;
        for (std::uint32_t level = 0; level < levels; ++level) {
            std::uint64_t child = 0;
            for (int axis = 0; axis < 3; ++axis) {
                const float c = (lo[axis] + hi[axis]) * 0.5f;
                const bool up = c < at[axis];
                child |= std::uint64_t(up) << axis;
                (up ? lo[axis] : hi[axis]) = c;
            }
            key = key << 3 | child;
        }
        keys[i] = key;
    }
#endif
    // The flag accumulates over calls and is never cleared here, so the caller must initialise it.
    if (outside) *outside = *outside || anyOutside;
}

} // namespace qz
