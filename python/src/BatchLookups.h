#pragma once

#include "spatial/Vec3.h"

#include <cstddef>
#include <functional>

namespace qz {
class FloatArrayPointCloud;
}

namespace qzpy {

// `count` rows of three floats anywhere in memory: row i starts `rowStride` bytes after row
// i - 1, and its x, y and z lie `columnStride` bytes apart. Strides may be negative or zero,
// as numpy views make them.
struct Vec3Rows {
    const char* base = nullptr;
    std::ptrdiff_t rowStride = 0;
    std::ptrdiff_t columnStride = 0;
    std::size_t count = 0;

    qz::Vec3 operator[](std::size_t i) const {
        const char* row = base + static_cast<std::ptrdiff_t>(i) * rowStride;
        return {at(row, 0), at(row, 1), at(row, 2)};
    }

private:
    float at(const char* row, std::ptrdiff_t column) const {
        return *reinterpret_cast<const float*>(row + column * columnStride);
    }
};

// The processors this process may run on (at least 1): what 0 threads means.
unsigned processorCount();

// Calls work(begin, end) for consecutive ranges that together cover [0, count), from up to
// `threads` threads: the calling thread and threads started for the call, each taking the next
// range when it is done with one. Returns once every range is done. Fewer threads are used
// when the ranges are fewer, or when the system refuses to start more.
void runInRanges(std::size_t count, unsigned threads,
                 const std::function<void(std::size_t, std::size_t)>& work);

// The nearest lookup for every row: found[i] tells whether a sample was found, and row i of
// `values` (the cloud's valueCount floats) holds its values. A row is set to NaN first, so a
// row not found stays NaN throughout. Each answer is QZGetNearestPointValue's.
void nearestBatch(const qz::FloatArrayPointCloud& cloud, const Vec3Rows& positions,
                  const Vec3Rows& normals, float normalTolerance, float maxDistance,
                  unsigned threads, bool* found, float* values);

// The filtered lookup for every row, into row i of `values` (the cloud's valueCount floats).
// Each answer is QZGetFilteredPointValue's.
void filteredBatch(const qz::FloatArrayPointCloud& cloud, const Vec3Rows& positions,
                   const Vec3Rows& normals, float normalTolerance, float radius, float falloff,
                   unsigned threads, float* values);

} // namespace qzpy
