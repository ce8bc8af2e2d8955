/*
 * Runs many lookups on one cloud by cutting the query rows into ranges that several threads share.
 * nearestBatch and filteredBatch each pass runInRanges a loop that calls the C lookup once per
 * row; runInRanges settles the number of threads and gives out the ranges through one shared
 * counter. Query i writes only to row i of the caller's output, so the threads need no lock.
 */
#include "BatchLookups.h"

#include "QZPointCloudLib.h"
#include "cloud/PointCloud.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <system_error>
#include <thread>
#include <vector>

namespace qzpy {

namespace {

// Queries handed out at a time: enough to make taking one cheap, few enough to even out the
// threads' work at the end of a batch.
constexpr std::size_t kRange = 1024;

QZCloud* handleOf(const qz::FloatArrayPointCloud& cloud) {
    // The handle is the cloud's own address under the C type: it owns nothing and must not outlive
    // the cloud.
    return reinterpret_cast<QZCloud*>(const_cast<qz::FloatArrayPointCloud*>(&cloud));
}

QZVec3 vectorOf(const qz::Vec3& v) { return QZVec3{v.x, v.y, v.z}; }

} // namespace

unsigned processorCount() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) return static_cast<unsigned>(count);
    }
    // hardware_concurrency may return 0 when it cannot tell, hence the floor of 1.
    return std::max(1u, std::thread::hardware_concurrency());
}

void runInRanges(std::size_t count, unsigned threads,
                 const std::function<void(std::size_t, std::size_t)>& work) {
    // Rounds up: 2500 queries make 3 ranges, the last of 452, and 8 threads then mean 2 helpers
    // beside the caller.
    const std::size_t ranges = (count + kRange - 1) / kRange;
    const std::size_t helpers =
        std::min<std::size_t>(std::max(threads, 1u) - 1, ranges > 0 ? ranges - 1 : 0);

    // Each thread takes the next range until none is left.
    std::atomic<std::size_t> next{0};
    auto takeRanges = [&] {
        for (;;) {
            const std::size_t range = next.fetch_add(1, std::memory_order_relaxed);
            if (range >= ranges) return;
            const std::size_t begin = range * kRange;
            work(begin, std::min(count, begin + kRange));
        }
    };

    // Start the helpers (as many as the system gives), work along, then wait for them.
    std::vector<std::thread> pool;
    // Room is made before a thread starts, since a failed allocation with joinable threads in the
    // pool would end the process.
    pool.reserve(helpers);
    for (std::size_t i = 0; i < helpers; ++i) {
        try {
            pool.emplace_back(takeRanges);
        } catch (const std::system_error&) {
            // Ranges are not assigned beforehand, so the threads already started and the caller
            // still take them all.
            break;
        }
    }
    takeRanges();
    for (std::thread& thread : pool)
        thread.join();
}

void nearestBatch(const qz::FloatArrayPointCloud& cloud, const FloatRows& positions,
                  const FloatRows& normals, float normalTolerance, float maxDistance,
                  unsigned threads, bool* found, float* values) {
    QZCloud* handle = handleOf(cloud);
    const std::size_t valueCount = cloud.valueCount;
    runInRanges(positions.count, threads, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            float* row = values + i * valueCount;
            std::fill_n(row, valueCount, std::numeric_limits<float>::quiet_NaN());
            const QZVec3 position = vectorOf(positions.vec3(i));
            const QZVec3 normal = vectorOf(normals.vec3(i));
            found[i] = QZGetNearestPointValue(handle, &position, &normal, normalTolerance,
                                              maxDistance, row);
        }
    });
}

void filteredBatch(const qz::FloatArrayPointCloud& cloud, const FloatRows& positions,
                   const FloatRows& normals, float normalTolerance, float radius, float falloff,
                   unsigned threads, float* values) {
    QZCloud* handle = handleOf(cloud);
    const std::size_t valueCount = cloud.valueCount;
    runInRanges(positions.count, threads, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            const QZVec3 position = vectorOf(positions.vec3(i));
            const QZVec3 normal = vectorOf(normals.vec3(i));
            // No fill is needed first: the lookup zeroes the row itself.
            QZGetFilteredPointValue(handle, &position, &normal, normalTolerance, radius, falloff,
                                    values + i * valueCount);
        }
    });
}

} // namespace qzpy
