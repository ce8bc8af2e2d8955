#pragma once

#include "spatial/Vec3.h"

namespace qz {

class FloatArrayPointCloud;

// The best sample strictly within maxDistance (linear, position units) whose normal term is
// below normalTolerance, ranked by normal term + squared distance. Copies at most the cloud's
// valueCount of its values into `result` and returns true; returns false and leaves `result`
// untouched when there is none (or the cloud has no octree yet). Holds the cloud's lock shared
// for the walk only; allocates nothing.
bool findNearestValue(const FloatArrayPointCloud& cloud, const Vec3& position, const Vec3& normal,
                      float normalTolerance, float maxDistance, float* result);

// Zeroes the cloud's valueCount floats of `result`, then writes the weighted average of the
// samples strictly within `radius` (linear, position units) that pass the normal test.
// Holds the cloud's lock shared for the walk only; allocates nothing.
void filterValue(const FloatArrayPointCloud& cloud, const Vec3& position, const Vec3& normal,
                 float normalTolerance, float radius, float falloff, float* result);

} // namespace qz
