// The data generator of the benchmark scripts (scripts/bench): every cloud, query file and PLY
// input they measure on, seeded, so that each run writes the same bytes.
//
//   qz_bench_data cube FILE COUNT                 (three values in the unit cube; .xml or binary)
//   qz_bench_data scan FILE COUNT                 (three values, a scan's spread; .xml or binary)
//   qz_bench_data wave FILE COLUMNS ROWS VALUES   (a wave with normals, 1 or 3 values)
//   qz_bench_data queries FILE COUNT              (qzpc nearest's CSV queries over the wave)
//   qz_bench_data binary-scan FILE COUNT          (binary PLY: x, y, z, intensity)
//   qz_bench_data ascii-scan FILE COUNT           (ASCII PLY: x, y, z, normals, colours)
//   qz_bench_data wide-vertex FILE PROPERTIES     (ASCII PLY: one vertex, p0, p1, ...)
//
// The clouds the lookups are measured on are the benchmark's own (qz_bench --prepare).
#include "GeneratedClouds.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// A count argument: digits only, below 2^32.
bool count(const char* text, std::uint32_t& value) {
    char* end = nullptr;
    const unsigned long long parsed = std::strtoull(text, &end, 10);
    if (*text < '0' || *text > '9' || *end != '\0' || parsed > 0xffffffffull) return false;
    value = static_cast<std::uint32_t>(parsed);
    return true;
}

int usage() {
    std::fprintf(stderr,
                 "usage: qz_bench_data cube|scan|queries|binary-scan|ascii-scan|wide-vertex "
                 "FILE COUNT\n       qz_bench_data wave FILE COLUMNS ROWS VALUES\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4) return usage();
    const std::string kind = argv[1], file = argv[2];
    std::uint32_t n[3] = {0, 0, 0};
    for (int i = 3; i < argc && i < 6; ++i)
        if (!count(argv[i], n[i - 3])) return usage();

    bool ok = false;
    if (kind == "wave" && argc == 6)
        ok = qzbench::writeWaveCloud(file, n[0], n[1], n[2]);
    else if (argc != 4)
        return usage();
    else if (kind == "cube")
        ok = qzbench::writeCubeCloud(file, n[0]);
    else if (kind == "scan")
        ok = qzbench::writeScanCloud(file, n[0]);
    else if (kind == "queries")
        ok = qzbench::writeWaveQueries(file, n[0]);
    else if (kind == "binary-scan")
        ok = qzbench::writeBinaryScan(file, n[0]);
    else if (kind == "ascii-scan")
        ok = qzbench::writeAsciiScan(file, n[0]);
    else if (kind == "wide-vertex")
        ok = qzbench::writeWideVertex(file, n[0]);
    else
        return usage();
    return ok ? 0 : 1;
}
