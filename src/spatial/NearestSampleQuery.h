#pragma once

#include "spatial/Vec3.h"

namespace qz {

class FloatArrayPointSample;

// The normal term max(0, 1 - n . nq); a NaN term counts as 0.
float normalTerm(const Vec3& sampleNormal, const Vec3& queryNormal);

// State of one nearest-sample lookup; lives on the caller's stack.
class NearestSampleQuery {
public:
    NearestSampleQuery(const Vec3* position, const Vec3* normal, float normalTolerance);

    // Offers a sample whose squared distance d2 lies strictly inside the current radius.
    // Accepts it when its normal term t is below the tolerance and t + d2 is below the best
    // rank so far (an equal rank keeps the earlier sample). Returns whether it was accepted.
    bool consider(const FloatArrayPointSample& sample, float d2);

    const Vec3* position;
    const Vec3* normal;
    float normalTolerance;
    float bestRank;
    const FloatArrayPointSample* bestSample = nullptr;
};

} // namespace qz
