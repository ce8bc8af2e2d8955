// The benchmark suite: loading and both lookups of the library side by side with a nanoflann
// kd-tree over the same file, on seeded renderer-like clouds. Prints a table of figures and
// ratios to the peer, and writes them as JSON.
//
//   qz_bench [--data DIR] [--sizes N,N,...] [--large N,N,...] [--json FILE] [--quick]
//            [--table] [--loading] [--windows-loader COMMAND] [--prepare] [benchmark flags]
//
// The files go to DIR (default: data in the build tree), the figures to FILE (default:
// results.json in the build tree).
// --large adds clouds (random order only, files written once like the others) that are
// measured for loading alone, the peer only up to 16 000 000 samples. --windows-loader COMMAND
// times the Windows build's load timer (bench/load_time.cpp) on the 1 000 000-sample file in
// random order, run by COMMAND (for example "wine build/windows/build/bin/qz_load_time.exe").
// --loading measures the loads alone, every size in random order as the large ones.
// --prepare only writes the files. --table measures the lookups' table alone: clouds in random
// order (1 000 000, 4 000 000 and 16 000 000 samples unless --sizes), the library against FLANN
// and nanoflann on one thread and on all, the machine's own limits beside them, and file to
// ready cloud with the memory per sample.
// With --benchmark_repetitions=N every figure is the best of N runs; the table's lookups and
// machine loops run in N rounds, every figure once a round, the library and its peers side by
// side.
//   qz_bench --memory qz|peer FILE      (one load in a fresh process; prints its memory)
//   qz_bench --profile nearest|filtered|load FILE COUNT
//                                       (COUNT lookups, or loads, of the library alone: a
//                                        steady loop for perf and callgrind)
//   qz_bench --census FILE COUNT        (what COUNT lookups of each kind touch: nodes,
//                                        samples and cache lines per lookup)
//   qz_bench --queries SIZE FILE        (writes the lookups' queries and radii for a cloud
//                                        of SIZE samples, for bench/python)
#include "Benchmarks.h"
#include "Datasets.h"
#include "ExternalLoad.h"
#include "LookupCensus.h"
#include "MemoryProbe.h"
#include "ProfileLoop.h"
#include "Report.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Options {
    // Under the build tree that made the suite, as scripts/bench has them: never in the
    // source tree, whatever folder the suite runs in.
    std::string dataDir = QZ_BENCH_BUILD_DIR "/data";
    std::vector<std::uint32_t> sizes = {100000, 1000000, 4000000};
    std::vector<std::uint32_t> largeSizes;
    std::string json = QZ_BENCH_BUILD_DIR "/results.json";
    // How to run the Windows build's load timer (e.g. "wine .../qz_load_time.exe"); empty: no
    // Windows figure.
    std::string windowsLoader;
    bool quick = false;
    // The lookups' table alone: random order, one thread and all, both peers, the machine's
    // limits.
    bool table = false;
    // The loads alone: every size measured as the large ones are.
    bool loadingOnly = false;
    // Only write the seeded files.
    bool prepareOnly = false;
    // The table's rounds: --benchmark_repetitions, which the loads take as their repetitions.
    int rounds = 1;
};

// Takes the suite's own options out of argv and leaves Google Benchmark's.
Options parseOptions(int& argc, char** argv) {
    Options options;
    int kept = 1;
    bool sizesGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--data" && i + 1 < argc) {
            options.dataDir = argv[++i];
        } else if (arg == "--json" && i + 1 < argc) {
            options.json = argv[++i];
        } else if (arg == "--windows-loader" && i + 1 < argc) {
            options.windowsLoader = argv[++i];
        } else if (arg == "--loading") {
            options.loadingOnly = true;
        } else if (arg == "--prepare") {
            options.prepareOnly = true;
        } else if (arg == "--quick") {
            options.quick = true;
        } else if (arg == "--table") {
            options.table = true;
            if (!sizesGiven) options.sizes = {1000000, 4000000, 16000000};
        } else if ((arg == "--sizes" || arg == "--large") && i + 1 < argc) {
            std::vector<std::uint32_t>& sizes =
                arg == "--sizes" ? options.sizes : options.largeSizes;
            sizesGiven = sizesGiven || arg == "--sizes";
            sizes.clear();
            std::stringstream list(argv[++i]);
            std::string item;
            while (std::getline(list, item, ','))
                if (!item.empty()) sizes.push_back(static_cast<std::uint32_t>(std::stoul(item)));
        } else {
            if (arg.rfind("--benchmark_repetitions=", 0) == 0)
                options.rounds = std::max(1, std::atoi(arg.c_str() + arg.find('=') + 1));
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    return options;
}

} // namespace

int main(int argc, char** argv) {
    // Keep our own standard output, and send the library's log lines to /dev/null.
    const int own = ::dup(STDOUT_FILENO);
    qzbench::reportStream() = ::fdopen(own, "w");
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    ::close(null);

    if (argc == 4 && std::strcmp(argv[1], "--memory") == 0)
        return qzbench::measureMemory(argv[2], argv[3]);
    if (argc == 5 && std::strcmp(argv[1], "--profile") == 0)
        return qzbench::profile(argv[2], argv[3], std::atol(argv[4]));
    if (argc == 4 && std::strcmp(argv[1], "--census") == 0)
        return qzbench::census(argv[2], std::atol(argv[3]));
    if (argc == 4 && std::strcmp(argv[1], "--queries") == 0)
        return qzbench::writeQueries(static_cast<std::uint32_t>(std::stoul(argv[2])), argv[3]);

    Options options = parseOptions(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (options.loadingOnly) {
        options.largeSizes.insert(options.largeSizes.begin(), options.sizes.begin(),
                                  options.sizes.end());
        options.sizes.clear();
    }
    qzbench::prepareData(options.dataDir, options.sizes, options.largeSizes, options.table);
    if (options.prepareOnly) return 0;

    // Memory is measured in fresh processes of this same program.
    char self[4096];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    self[length > 0 ? length : 0] = '\0';
    for (auto& d : qzbench::datasets()) {
        qzbench::memoryOf(self, "qz", *d, d->qzPeakBytes, d->qzResidentBytes);
        if (qzbench::peerMeasured(*d))
            qzbench::memoryOf(self, "peer", *d, d->peerPeakBytes, d->peerResidentBytes);
    }

    qzbench::registerBenchmarks(options.quick, options.table, options.rounds);
    qzbench::CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (auto& d : qzbench::datasets())
        qzbench::unload(*d);

    // The Windows DLL loads the 1 000 000-sample cloud in random order (or the first in random
    // order) after the Linux figures, with nothing else running.
    qzbench::ExternalLoad windows;
    if (!options.windowsLoader.empty()) {
        const qzbench::Dataset* target = nullptr;
        for (auto& d : qzbench::datasets())
            if (d->order == "random" && (!target || d->size == 1000000)) target = d.get();
        if (target) windows = qzbench::timeExternalLoad(options.windowsLoader, target->path, 3);
    }
    if (options.table)
        qzbench::summariseTable(options.json);
    else
        qzbench::summarise(options.json, options.windowsLoader.empty() ? nullptr : &windows);
    benchmark::Shutdown();
    if (qzbench::mismatches()) {
        std::fprintf(qzbench::reportStream(),
                     "the filtered lookups of the library and the peer disagree\n");
        return 1;
    }
    return 0;
}
