#pragma once

#include "PeerIndex.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace qzbench {

// The two lookups as both peers answer them, fed the points that a kd-tree finds within its
// bound (worstDist) in its own order: the result sets of nanoflann, and those of FLANN through
// an adapter.

inline float termOf(const float* n, const float* nq) {
    const float t = 1.0f - (n[0] * nq[0] + n[1] * nq[1] + n[2] * nq[2]);
    return t > 0.0f ? t : 0.0f;
}

// Gathers in the kd-tree's visiting order; the radius test is the tree's own d2 < r2.
struct FilteredGather {
    const PeerIndex& peer;
    const float* normal;
    float tolerance, r2, falloff;
    float* sums;
    float weightSum = 0.0f;

    float worstDist() const { return r2; }
    bool full() const { return true; }
    bool addPoint(float d2, std::uint32_t i) {
        if (!(tolerance > termOf(&peer.normals[3 * i], normal))) return true;
        const float w = 1.0f - std::sqrt(d2 / r2) / falloff;
        const float* v = &peer.values[std::size_t(peer.valueCount()) * i];
        for (std::uint32_t k = 0; k < peer.valueCount(); ++k)
            sums[k] = v[k] * w + sums[k];
        weightSum = weightSum + w;
        return true;
    }
};

// The best t + d2 within the radius; once a best is known nothing farther than its rank can
// beat it, so the search bound shrinks to that rank.
struct NearestGather {
    const PeerIndex& peer;
    const float* normal;
    float tolerance, r2;
    float bestRank = std::numeric_limits<float>::max();
    std::uint32_t best = std::numeric_limits<std::uint32_t>::max();

    float worstDist() const { return r2 < bestRank ? r2 : bestRank; }
    bool full() const { return true; }
    bool addPoint(float d2, std::uint32_t i) {
        const float t = termOf(&peer.normals[3 * i], normal);
        if (!(tolerance > t)) return true;
        const float v = t + d2;
        if (bestRank > v) {
            bestRank = v;
            best = i;
        }
        return true;
    }
};

// The nearest lookup over the points that search(gather) feeds the gather: the best sample's
// values are copied into result.
template <class Search>
bool nearestWith(const PeerIndex& peer, const float normal[3], float normalTolerance,
                 float maxDistance, float* result, Search&& search) {
    NearestGather gather{peer, normal, normalTolerance, maxDistance * maxDistance};
    search(gather);
    if (gather.best == std::numeric_limits<std::uint32_t>::max()) return false;
    const std::uint32_t n = peer.valueCount();
    const float* values = &peer.values[std::size_t(n) * gather.best];
    for (std::uint32_t k = 0; k < n; ++k)
        result[k] = values[k];
    return true;
}

// The filtered lookup over the points that search(gather) feeds the gather, with one reciprocal
// for the average.
template <class Search>
void filteredWith(const PeerIndex& peer, const float normal[3], float normalTolerance, float radius,
                  float falloff, float* result, Search&& search) {
    const std::uint32_t n = peer.valueCount();
    for (std::uint32_t k = 0; k < n; ++k)
        result[k] = 0.0f;
    FilteredGather gather{peer, normal, normalTolerance, radius * radius, falloff, result};
    search(gather);
    if (gather.weightSum > 0.0f) {
        const float k = 1.0f / gather.weightSum;
        for (std::uint32_t i = 0; i < n; ++i)
            result[i] *= k;
    }
}

} // namespace qzbench
