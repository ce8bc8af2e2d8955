#pragma once

#include "FloatRows.h"

#include <cstddef>
#include <functional>

namespace qz {
class FloatArrayPointCloud;
}

namespace qzpy {

// The processors this process may run on (at least 1): what 0 threads means.
unsigned processorCount();

// Calls work(begin, end) for consecutive ranges that together cover [0, count), from up to
// `threads` threads: the calling thread and threads started for the call, each taking the next
// range when it is done with one. Returns once every range is done. Fewer threads are used
// when the ranges are fewer, or when the system refuses to start more.
void runInRanges(std::size_t count, unsigned threads,
                 const std::function<void(std::size_t, std::size_t)>& work);

// The nearest lookup for every row of positions and normals (as many rows, three wide):
// found[i] tells whether a sample was found, and row i of `values` (the cloud's valueCount
// floats) holds its values. A row is set to NaN first, so a row not found stays NaN throughout.
// Each answer is QZGetNearestPointValue's.
void nearestBatch(const qz::FloatArrayPointCloud& cloud, const FloatRows& positions,
                  const FloatRows& normals, float normalTolerance, float maxDistance,
                  unsigned threads, bool* found, float* values);

// The filtered lookup for every row of positions and normals, into row i of `values` (the cloud's
// valueCount floats). Each answer is QZGetFilteredPointValue's.
void filteredBatch(const qz::FloatArrayPointCloud& cloud, const FloatRows& positions,
                   const FloatRows& normals, float normalTolerance, float radius, float falloff,
                   unsigned threads, float* values);

} // namespace qzpy
