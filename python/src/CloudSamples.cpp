/*
 * Copies one field of every sample of a cloud into a flat float array that the caller has
 * allocated. The three public functions walk the samples in list order, so row i of each output
 * belongs to the same sample.
 */
#include "CloudSamples.h"

#include "cloud/PointCloud.h"
#include "cloud/PointSample.h"

#include <algorithm>
#include <cstddef>
#include <limits>

namespace qzpy {

namespace {

// Every sample of a loaded float-array cloud is a FloatArrayPointSample.
const qz::FloatArrayPointSample& sampleAt(const qz::FloatArrayPointCloud& cloud, std::size_t i) {
    return static_cast<const qz::FloatArrayPointSample&>(*cloud.samples[i]);
}

void copyVec3(const qz::Vec3& v, float* row) {
    row[0] = v.x;
    row[1] = v.y;
    row[2] = v.z;
}

} // namespace

void copyPositions(const qz::FloatArrayPointCloud& cloud, float* rows) {
    for (std::size_t i = 0; i < cloud.samples.size(); ++i)
        copyVec3(sampleAt(cloud, i).position, rows + 3 * i);
}

void copyNormals(const qz::FloatArrayPointCloud& cloud, float* rows) {
    for (std::size_t i = 0; i < cloud.samples.size(); ++i)
        copyVec3(sampleAt(cloud, i).normal, rows + 3 * i);
}

void copyValues(const qz::FloatArrayPointCloud& cloud, float* rows) {
    const std::size_t valueCount = cloud.valueCount;
    for (std::size_t i = 0; i < cloud.samples.size(); ++i) {
        const qz::FloatArrayPointSample& sample = sampleAt(cloud, i);
        float* row = rows + i * valueCount;
        // The smallest of the three bounds keeps the copy inside both buffers: a sample of size 2
        // in a cloud of valueCount 4 gives two values, then two NaN.
        const std::size_t carried = std::min<std::size_t>(
            {static_cast<std::size_t>(sample.size), sample.values.size(), valueCount});
        std::copy_n(sample.values.data(), carried, row);
        std::fill(row + carried, row + valueCount, std::numeric_limits<float>::quiet_NaN());
    }
}

} // namespace qzpy
