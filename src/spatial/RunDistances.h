#pragma once

#include "spatial/Vec3.h"

#include <cstddef>
#include <cstdint>

namespace qz {

class FloatArrayPointSample;

// The most samples of a run that one call measures.
inline constexpr std::size_t kRunBlock = 64;

// Measures the samples run[0, n) (n at most kRunBlock, samples one after the other in memory)
// from q: returns the mask of those whose squared distance squaredDistance(q, run[k].position)
// lies strictly below r2 (bit k for run[k]). The distances are the very same float operations in
// the same order, four samples at a time where the build has SSE2 (every x86 build, the 32-bit
// ones included), one at a time elsewhere.
std::uint64_t samplesWithin(const FloatArrayPointSample* run, std::size_t n, const Vec3& q,
                            float r2);

// The same one sample at a time, for the tests that hold the two to the same bits.
std::uint64_t samplesWithinOneByOne(const FloatArrayPointSample* run, std::size_t n, const Vec3& q,
                                    float r2);

} // namespace qz
