// Times both lookups on one thread through the public interface alone, so that the same
// program measures the x86-64 library, the -m32 build and, built for Windows and run under wine,
// the DLL, on the same queries.
//
//   qz_lookup_rate CLOUD QUERIES [COUNT]
//
// QUERIES is the file that `qz_bench --queries SIZE FILE` writes for the cloud (maxDistance and
// radius, then rows of position and normal). Runs COUNT lookups of each kind (default 200 000),
// three times, and prints "nearest_per_second BEST filtered_per_second BEST" on standard error
// (standard output carries the library's log), with a checksum of the answers.
#include "QZPointCloudLib.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// The lookups' fixed parameters, those of the benchmark suite (bench/Datasets.h).
constexpr float kNormalTolerance = 0.3f;
constexpr float kFalloff = 1.0f;

struct Query {
    QZVec3 position, normal;
};

} // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: qz_lookup_rate CLOUD QUERIES [COUNT]\n");
        return 2;
    }
    const long count = argc == 4 ? std::max(1L, std::atol(argv[3])) : 200000;
    std::FILE* file = std::fopen(argv[2], "rb");
    float radii[2];
    if (!file || std::fread(radii, sizeof radii, 1, file) != 1) {
        std::fprintf(stderr, "cannot read %s\n", argv[2]);
        return 1;
    }
    std::vector<Query> queries;
    float row[6];
    while (std::fread(row, sizeof row, 1, file) == 1)
        queries.push_back({{row[0], row[1], row[2]}, {row[3], row[4], row[5]}});
    std::fclose(file);
    QZCloud* cloud = QZCreateCloud(argv[1]);
    if (!cloud || queries.empty()) {
        std::fprintf(stderr, "cannot load %s\n", argv[1]);
        return 1;
    }
    float result[16];
    double checksum = 0, best[2] = {0, 0};
    for (int run = 0; run < 3; ++run)
        for (int kind = 0; kind < 2; ++kind) {
            const auto begin = std::chrono::steady_clock::now();
            for (long i = 0; i < count; ++i) {
                const Query& q = queries[std::size_t(i) % queries.size()];
                if (kind == 0) {
                    if (QZGetNearestPointValue(cloud, &q.position, &q.normal, kNormalTolerance,
                                               radii[0], result))
                        checksum += result[0];
                } else {
                    QZGetFilteredPointValue(cloud, &q.position, &q.normal, kNormalTolerance,
                                            radii[1], kFalloff, result);
                    checksum += result[0];
                }
            }
            const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - begin;
            best[kind] = std::max(best[kind], double(count) / spent.count());
        }
    QZDestroyCloud(cloud);
    std::fprintf(stderr, "nearest_per_second %.0f filtered_per_second %.0f checksum %.9g\n",
                 best[0], best[1], checksum);
    return 0;
}
