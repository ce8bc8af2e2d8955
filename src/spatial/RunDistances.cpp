#include "spatial/RunDistances.h"

#include "cloud/PointSample.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qz {

std::uint64_t samplesWithinOneByOne(const FloatArrayPointSample* run, std::size_t n, const Vec3& q,
                                    float r2) {
    std::uint64_t within = 0;
    for (std::size_t k = 0; k < n; ++k)
        within |= std::uint64_t(squaredDistance(q, run[k].position) < r2) << k;
    return within;
}

std::uint64_t samplesWithin(const FloatArrayPointSample* run, std::size_t n, const Vec3& q,
                            float r2) {
#if defined(__SSE2__)
    // Four samples at a time: the position and the word after it (the index) of each, as four
    // floats, transposed into x, y and z registers; then (dx * dx + dy * dy) + dz * dz lane by
    // lane, as squaredDistance computes it, each product and sum rounded on its own.
    const __m128 qx = _mm_set1_ps(q.x), qy = _mm_set1_ps(q.y), qz = _mm_set1_ps(q.z);
    const __m128 bound = _mm_set1_ps(r2);
    std::uint64_t within = 0;
    std::size_t k = 0;
    for (; k + 4 <= n; k += 4) {
        __m128 x = _mm_loadu_ps(&run[k].position.x);
        __m128 y = _mm_loadu_ps(&run[k + 1].position.x);
        __m128 z = _mm_loadu_ps(&run[k + 2].position.x);
        __m128 w = _mm_loadu_ps(&run[k + 3].position.x);
        _MM_TRANSPOSE4_PS(x, y, z, w);
        const __m128 dx = _mm_sub_ps(qx, x), dy = _mm_sub_ps(qy, y), dz = _mm_sub_ps(qz, z);
        const __m128 d2 =
            _mm_add_ps(_mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dy, dy)), _mm_mul_ps(dz, dz));
        within |= std::uint64_t(_mm_movemask_ps(_mm_cmplt_ps(d2, bound))) << k;
    }
    if (k < n) within |= samplesWithinOneByOne(run + k, n - k, q, r2) << k;
    return within;
#else
    return samplesWithinOneByOne(run, n, q, r2);
#endif
}

} // namespace qz
