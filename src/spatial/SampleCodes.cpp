#include "spatial/SampleCodes.h"

#include "spatial/GapMargin.h"

#include <initializer_list>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qz {

namespace {

constexpr int kSlices = 32;
constexpr float kSliceOfCell = 1.0f / kSlices;
constexpr std::uint64_t kAll = ~std::uint64_t(0);

// The mask of codes 0 to n - 1 (n at most 64).
std::uint64_t firstCodes(std::size_t n) { return n == 64 ? kAll : (std::uint64_t(1) << n) - 1u; }

struct Axis {
    float min, step;

    Axis(float lo, float hi) : min(lo), step((hi - lo) * kSliceOfCell) {}
    float low(int c) const { return min + float(c) * step; }
};

// The slice of x on one axis, or -1 when x lies in none as computed.
int sliceOf(const Axis& axis, float x) {
    const float t = (x - axis.min) / axis.step;
    const int guess = t >= 0.0f ? (t < float(kSlices) ? int(t) : kSlices - 1) : 0;
    for (int c : {guess, guess - 1, guess + 1}) {
        if (c < 0 || c >= kSlices) continue;
        const float lo = axis.low(c);
        if (lo <= x && x <= lo + axis.step) return c;
    }
    return -1;
}

// The squared gap on one axis between q and slice c.
float sliceGap(const Axis& axis, int c, float q) {
    const float lo = axis.low(c);
    return squaredGap(q, lo, lo + axis.step);
}

} // namespace

std::uint16_t sampleCode(const BoundingBox& cell, const Vec3& p) {
    const int x = sliceOf(Axis(cell.min.x, cell.max.x), p.x);
    const int y = sliceOf(Axis(cell.min.y, cell.max.y), p.y);
    const int z = sliceOf(Axis(cell.min.z, cell.max.z), p.z);
    if (x < 0 || y < 0 || z < 0) return kUnplaced;
    return static_cast<std::uint16_t>(x | y << 5 | z << 10);
}

std::uint64_t codesWithinOneByOne(const std::uint16_t* codes, std::size_t n,
                                  const BoundingBox& cell, const Vec3& q, float r2) {
    const std::uint64_t all = firstCodes(n);
    if (!(r2 >= kSmallestRuledR2)) return all;
    const float limit = r2 * kGapMargin;
    const Axis x(cell.min.x, cell.max.x), y(cell.min.y, cell.max.y), z(cell.min.z, cell.max.z);
    std::uint64_t beyond = 0;
    for (std::size_t k = 0; k < n; ++k) {
        const unsigned code = codes[k];
        if (code & kUnplaced) continue;
        const float gap =
            (sliceGap(x, int(code & 31u), q.x) + sliceGap(y, int(code >> 5 & 31u), q.y)) +
            sliceGap(z, int(code >> 10 & 31u), q.z);
        beyond |= std::uint64_t(gap > limit) << k;
    }
    return all & ~beyond;
}

std::uint64_t codesWithin(const std::uint16_t* codes, std::size_t n, const BoundingBox& cell,
                          const Vec3& q, float r2) {
#if defined(__SSE2__)
    if (!(r2 >= kSmallestRuledR2)) return firstCodes(n);
    // Four codes at a time: the slices of each axis as integers, made floats, then the bounds,
    // gaps and squares of sliceGap lane by lane, each rounded on its own.
    const Axis ax(cell.min.x, cell.max.x), ay(cell.min.y, cell.max.y), az(cell.min.z, cell.max.z);
    const __m128 minX = _mm_set1_ps(ax.min), stepX = _mm_set1_ps(ax.step);
    const __m128 minY = _mm_set1_ps(ay.min), stepY = _mm_set1_ps(ay.step);
    const __m128 minZ = _mm_set1_ps(az.min), stepZ = _mm_set1_ps(az.step);
    const __m128 qx = _mm_set1_ps(q.x), qy = _mm_set1_ps(q.y), qz = _mm_set1_ps(q.z);
    const __m128 limit = _mm_set1_ps(r2 * kGapMargin);
    const __m128 zero = _mm_setzero_ps();
    const __m128i slice = _mm_set1_epi32(31), unplaced = _mm_set1_epi32(kUnplaced);
    auto squaredGaps = [&](__m128i c, __m128 min, __m128 step, __m128 at) {
        const __m128 lo = _mm_add_ps(min, _mm_mul_ps(_mm_cvtepi32_ps(c), step));
        const __m128 hi = _mm_add_ps(lo, step);
        const __m128 gap = _mm_max_ps(_mm_max_ps(_mm_sub_ps(lo, at), _mm_sub_ps(at, hi)), zero);
        return _mm_mul_ps(gap, gap);
    };
    // The codes past n, up to the next multiple of four, are measured too and their bits dropped.
    std::uint64_t beyond = 0;
    for (std::size_t k = 0; k < n; k += 4) {
        const __m128i four = _mm_unpacklo_epi16(
            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(codes + k)), _mm_setzero_si128());
        const __m128 gx = squaredGaps(_mm_and_si128(four, slice), minX, stepX, qx);
        const __m128 gy =
            squaredGaps(_mm_and_si128(_mm_srli_epi32(four, 5), slice), minY, stepY, qy);
        const __m128 gz =
            squaredGaps(_mm_and_si128(_mm_srli_epi32(four, 10), slice), minZ, stepZ, qz);
        const __m128 far = _mm_cmpgt_ps(_mm_add_ps(_mm_add_ps(gx, gy), gz), limit);
        const __m128 placed =
            _mm_castsi128_ps(_mm_cmpeq_epi32(_mm_and_si128(four, unplaced), _mm_setzero_si128()));
        beyond |= std::uint64_t(_mm_movemask_ps(_mm_and_ps(far, placed))) << k;
    }
    const std::uint64_t all = firstCodes(n);
    return all & ~beyond;
#else
    return codesWithinOneByOne(codes, n, cell, q, r2);
#endif
}

} // namespace qz
