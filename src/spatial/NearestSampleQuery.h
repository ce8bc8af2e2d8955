#pragma once

#include "cloud/PointSample.h"
#include "spatial/Vec3.h"

namespace qz {

// The normal term max(0, 1 - n . nq); a NaN term counts as 0.
inline float normalTerm(const Vec3& n, const Vec3& nq) {
    const float t = 1.0f - (n.x * nq.x + n.y * nq.y + n.z * nq.z);
    return t > 0.0f ? t : 0.0f;
}

// State of one nearest-sample lookup; lives on the caller's stack.
class NearestSampleQuery {
public:
    NearestSampleQuery(const Vec3* position, const Vec3* normal, float normalTolerance);

    // Offers a sample whose squared distance d2 lies strictly inside the current radius.
    // Accepts it when its normal term t is below the tolerance and t + d2 is below the best
    // rank so far (an equal rank keeps the earlier sample). Returns whether it was accepted.
    bool consider(const FloatArrayPointSample& sample, float d2) {
        const float t = normalTerm(sample.normal, *normal);
        if (!(normalTolerance > t)) return false;
        const float v = t + d2;
        if (!(bestRank > v)) return false;
        bestRank = v;
        bestSample = &sample;
        return true;
    }

    const Vec3* position;
    const Vec3* normal;
    float normalTolerance;
    float bestRank;
    const FloatArrayPointSample* bestSample = nullptr;
};

} // namespace qz
