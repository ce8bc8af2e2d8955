#include "spatial/NearestSampleQuery.h"

#include "cloud/PointSample.h"

#include <limits>

namespace qz {

float normalTerm(const Vec3& n, const Vec3& nq) {
    const float t = 1.0f - (n.x * nq.x + n.y * nq.y + n.z * nq.z);
    return t > 0.0f ? t : 0.0f;
}

NearestSampleQuery::NearestSampleQuery(const Vec3* queryPosition, const Vec3* queryNormal,
                                       float tolerance)
    : position(queryPosition), normal(queryNormal), normalTolerance(tolerance),
      bestRank(std::numeric_limits<float>::max()) {}

bool NearestSampleQuery::consider(const FloatArrayPointSample& sample, float d2) {
    const float t = normalTerm(sample.normal, *normal);
    if (!(normalTolerance > t)) return false;
    const float v = t + d2;
    if (!(bestRank > v)) return false;
    bestRank = v;
    bestSample = &sample;
    return true;
}

} // namespace qz
