/*
 * Drives the library in a plain loop without the benchmark framework, and writes the same kind of
 * queries to a file for use elsewhere. Both functions derive queries and radii from the sample
 * count alone, with the same seed, so a given size leads to the same arguments in both.
 */
#include "ProfileLoop.h"

#include "Datasets.h"

#include "cloud/PointCloud.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <vector>

namespace qzbench {

int profile(const std::string& what, const std::string& path, long count) {
    if (what == "load") {
        for (long i = 0; i < count; ++i)
            QZDestroyCloud(QZCreateCloud(path.c_str()));
        return 0;
    }
    QZCloud* cloud = QZCreateCloud(path.c_str());
    if (!cloud) return 1;
    const std::uint32_t size =
        std::uint32_t(reinterpret_cast<qz::FloatArrayPointCloud*>(cloud)->samples.size());
    // The queries are made before the clock starts, so their cost stays out of the time per
    // lookup.
    const std::vector<Query> queries = Scene::queries(kQueryCount, size, 0x5eedu + size);
    const LookupRadii radii = lookupRadii(size);
    const float maxDistance = radii.maxDistance;
    const float radius = radii.radius;
    float result[16];
    // Summing and printing the results keeps the lookups' output in use and gives two runs a
    // number to compare.
    double sum = 0;
    const auto begin = std::chrono::steady_clock::now();
    for (long i = 0; i < count; ++i) {
        // The mask wraps the index round the query list, which works as a modulo only while
        // kQueryCount is a power of two.
        const Query& q = queries[std::size_t(i) & (kQueryCount - 1)];
        const QZVec3 p{q.position[0], q.position[1], q.position[2]};
        const QZVec3 n{q.normal[0], q.normal[1], q.normal[2]};
        if (what == "nearest") {
            if (QZGetNearestPointValue(cloud, &p, &n, kNormalTolerance, maxDistance, result))
                sum += result[0];
        } else {
            QZGetFilteredPointValue(cloud, &p, &n, kNormalTolerance, radius, kFalloff, result);
            sum += result[0];
        }
    }
    const std::chrono::duration<double, std::nano> spent = std::chrono::steady_clock::now() - begin;
    std::fprintf(reportStream(), "%s: %.1f ns per lookup (checksum %.9g)\n", what.c_str(),
                 spent.count() / double(count), sum);
    QZDestroyCloud(cloud);
    return 0;
}

} // namespace qzbench

namespace qzbench {

int writeQueries(std::uint32_t size, const std::string& path) {
    const std::vector<Query> queries = Scene::queries(kQueryCount, size, 0x5eedu + size);
    const LookupRadii radii = lookupRadii(size);
    const float both[2] = {radii.maxDistance, radii.radius};
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(both), sizeof both);
    for (const Query& q : queries) {
        out.write(reinterpret_cast<const char*>(q.position), sizeof q.position);
        out.write(reinterpret_cast<const char*>(q.normal), sizeof q.normal);
    }
    // A stream's failure state sticks, so a failed open is seen here as well.
    return out ? 0 : 1;
}

} // namespace qzbench
