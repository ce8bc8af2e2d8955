/*
 * Answers two lookups by walking a cloud's octree under its shared lock with a query object on the
 * stack, which gathers the outcome: one best sample, or running sums in the caller's buffer.
 */
#include "spatial/CloudLookups.h"

#include "cloud/PointCloud.h"
#include "cloud/PointSample.h"
#include "spatial/FilteredValueQuery.h"
#include "spatial/NearestSampleQuery.h"
#include "spatial/Octree.h"
#include "support/QZRWLock.h"

#include <algorithm>

namespace qz {

bool findNearestValue(const FloatArrayPointCloud& cloud, const Vec3& position, const Vec3& normal,
                      float normalTolerance, float maxDistance, float* result) {
    NearestSampleQuery query(&position, &normal, normalTolerance);
    float radius = maxDistance;
    ReadGuard hold(*cloud.lock);
    if (cloud.octree) cloud.octree->searchNearest(cloud.octree->root, position, radius, query);
    const FloatArrayPointSample* best = query.bestSample;
    if (!best) return false;

    // Copied while the lock is held: a rebuild may lay the cloud's samples out anew. Never
    // copy more than the buffer's valueCount floats.
    const std::size_t n = std::min<std::size_t>(
        {static_cast<std::size_t>(best->size), best->values.size(), cloud.valueCount});
    // The smallest count wins: a size of 4 with 3 stored values and a valueCount of 8 copies 3
    // floats.
    std::copy_n(best->values.data(), n, result);
    return true;
}

void filterValue(const FloatArrayPointCloud& cloud, const Vec3& position, const Vec3& normal,
                 float normalTolerance, float radius, float falloff, float* result) {
    FilteredValueQuery query(&position, &normal, normalTolerance, radius, falloff, cloud.valueCount,
                             result);
    // Must precede the walk, as accumulate adds onto what the buffer holds; without an octree
    // these zeros are the answer.
    std::fill_n(result, cloud.valueCount, 0.0f);
    {
        ReadGuard hold(*cloud.lock);
        if (cloud.octree) cloud.octree->searchRadius(cloud.octree->root, position, radius, query);
    }
    // Runs after the lock is released, since it touches only the query and the caller's buffer.
    query.finish();
}

} // namespace qz
