// The benchmark suite: loading and both lookups of the library side by side with a nanoflann
// kd-tree over the same file, on seeded renderer-like clouds. Prints a table of figures and
// ratios to the peer, and writes them as JSON.
//
//   qz_bench [--data DIR] [--sizes N,N,...] [--json FILE] [--quick] [benchmark flags]
//
// With --benchmark_repetitions=N every figure is the best of N runs.
//   qz_bench --memory qz|peer FILE      (one load in a fresh process; prints its memory)
//   qz_bench --profile nearest|filtered|load FILE COUNT
//                                       (COUNT lookups, or loads, of the library alone: a
//                                        steady loop for perf and callgrind)
//   qz_bench --queries SIZE FILE        (writes the lookups' queries and radii for a cloud
//                                        of SIZE samples, for bench/python)
#include "BenchScene.h"
#include "PeerIndex.h"

#include "QZPointCloudLib.h"
#include "cloud/CloudLoading.h"
#include "cloud/PointCloud.h"
#include "io/PointCloudHeader.h"
#include "spatial/Octree.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using qzbench::PeerIndex;
using qzbench::Query;
using qzbench::Scene;

constexpr std::uint32_t kQueryCount = 1u << 16;
constexpr int kBatch = 64;
constexpr float kNormalTolerance = 0.3f;
constexpr float kFalloff = 1.0f;
// The filtered radius gathers about this many samples of an even cloud.
constexpr double kGathered = 30.0;

// Where the run's messages and figures go: the library logs every load on standard output,
// which the benchmark sends to /dev/null.
std::FILE* gReport = stdout;

struct Options {
    std::string dataDir = "bench-data";
    std::vector<std::uint32_t> sizes = {100000, 1000000, 4000000};
    std::string json = "bench-results.json";
    bool quick = false;
};

// One cloud file and what the lookups need; the cloud and the peer are loaded on first use
// and dropped when another file's lookups start.
struct Dataset {
    std::uint32_t size = 0;
    std::string order;
    std::string path;
    std::vector<Query> queries;
    float maxDistance = 0;
    float radius = 0;

    QZCloud* cloud = nullptr;
    std::unique_ptr<PeerIndex> peer;

    // Agreement of the two filtered lookups (must be all) and of the two nearest lookups
    // (their definitions differ; shown for information).
    std::uint32_t filteredAgree = 0;
    std::uint32_t nearestAgree = 0;
    double maxFilteredDifference = 0;
    bool checked = false;

    double qzPeakBytes = 0, qzResidentBytes = 0;
    double peerPeakBytes = 0, peerResidentBytes = 0;
};

std::vector<std::unique_ptr<Dataset>> gDatasets;
std::mutex gLoadMutex;
int gMismatches = 0;

std::string label(const Dataset& d) { return std::to_string(d.size) + "/" + d.order; }

void unload(Dataset& d) {
    QZDestroyCloud(d.cloud);
    d.cloud = nullptr;
    d.peer.reset();
}

// Both lookups over every query, the library's and the peer's; the filtered answers must agree
// up to the rounding of a different summation order.
void checkAgreement(Dataset& d) {
    const std::uint32_t n = QZGetPointValueSize(d.cloud);
    std::vector<float> a(n), b(n);
    for (const Query& q : d.queries) {
        const QZVec3 p{q.position[0], q.position[1], q.position[2]};
        const QZVec3 nq{q.normal[0], q.normal[1], q.normal[2]};
        QZGetFilteredPointValue(d.cloud, &p, &nq, kNormalTolerance, d.radius, kFalloff, a.data());
        d.peer->filtered(q.position, q.normal, kNormalTolerance, d.radius, kFalloff, b.data());
        bool same = true;
        for (std::uint32_t i = 0; i < n; ++i) {
            const double diff = std::fabs(double(a[i]) - double(b[i]));
            d.maxFilteredDifference = std::max(d.maxFilteredDifference, diff);
            const bool zeroA = a[i] == 0.0f, zeroB = b[i] == 0.0f;
            if (zeroA != zeroB || diff > 1e-5 * std::max(1.0, std::fabs(double(a[i]))))
                same = false;
        }
        d.filteredAgree += same ? 1 : 0;

        std::fill(a.begin(), a.end(), -1.0f);
        std::fill(b.begin(), b.end(), -1.0f);
        const bool foundA =
            QZGetNearestPointValue(d.cloud, &p, &nq, kNormalTolerance, d.maxDistance, a.data());
        const bool foundB =
            d.peer->nearest(q.position, q.normal, kNormalTolerance, d.maxDistance, b.data());
        d.nearestAgree += (foundA == foundB && a == b) ? 1 : 0;
    }
    d.checked = true;
    if (d.filteredAgree != d.queries.size()) {
        ++gMismatches;
        std::fprintf(gReport, "MISMATCH %s: filtered lookups agree on %u of %zu queries\n",
                     label(d).c_str(), d.filteredAgree, d.queries.size());
    }
}

Dataset& ensureLoaded(Dataset& d) {
    std::lock_guard<std::mutex> hold(gLoadMutex);
    if (d.cloud) return d;
    for (auto& other : gDatasets)
        if (other.get() != &d) unload(*other);
    d.cloud = QZCreateCloud(d.path.c_str());
    if (!d.cloud) {
        std::fprintf(gReport, "cannot load %s\n", d.path.c_str());
        std::exit(1);
    }
    d.peer = std::make_unique<PeerIndex>(d.path);
    d.peer->build();
    if (!d.checked) checkAgreement(d);
    return d;
}

// Loading figures -----------------------------------------------------------------------------

void benchCreate(benchmark::State& state, Dataset* d) {
    for (auto _ : state) {
        QZCloud* cloud = QZCreateCloud(d->path.c_str());
        state.PauseTiming();
        if (!cloud) state.SkipWithError("load failed");
        QZDestroyCloud(cloud);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * d->size);
}

void benchHeaderProbe(benchmark::State& state, Dataset* d) {
    for (auto _ : state) {
        qz::PointCloudHeader header;
        benchmark::DoNotOptimize(qz::readHeader(d->path, header));
    }
}

void benchReadSamples(benchmark::State& state, Dataset* d) {
    for (auto _ : state) {
        auto cloud = std::make_unique<qz::FloatArrayPointCloud>(3);
        qz::readCloud(d->path, *cloud);
        state.PauseTiming();
        if (cloud->samples.size() != d->size) state.SkipWithError("short read");
        cloud.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * d->size);
}

// The first build of a freshly read cloud, as loading makes it.
void benchBuildOctree(benchmark::State& state, Dataset* d) {
    for (auto _ : state) {
        state.PauseTiming();
        auto cloud = std::make_unique<qz::FloatArrayPointCloud>(3);
        qz::readCloud(d->path, *cloud);
        state.ResumeTiming();
        cloud->rebuildOctree();
        state.PauseTiming();
        cloud.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * d->size);
}

void benchPlainRead(benchmark::State& state, Dataset* d) {
    std::vector<char> buffer;
    for (auto _ : state) {
        const int fd = ::open(d->path.c_str(), O_RDONLY);
        struct stat info;
        if (fd < 0 || ::fstat(fd, &info) != 0) {
            state.SkipWithError("cannot open");
            break;
        }
        buffer.resize(static_cast<std::size_t>(info.st_size));
        std::size_t done = 0;
        while (done < buffer.size()) {
            const ssize_t got = ::read(fd, buffer.data() + done, buffer.size() - done);
            if (got <= 0) break;
            done += static_cast<std::size_t>(got);
        }
        ::close(fd);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(buffer.size()));
}

void benchPeerFileToIndex(benchmark::State& state, Dataset* d) {
    for (auto _ : state) {
        auto peer = std::make_unique<PeerIndex>(d->path);
        peer->build();
        state.PauseTiming();
        peer.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * d->size);
}

// Lookups ------------------------------------------------------------------------------------

std::size_t firstQuery(const benchmark::State& state) {
    return (static_cast<std::size_t>(state.thread_index()) * 7919u * kBatch) % kQueryCount;
}

void benchNearest(benchmark::State& state, Dataset* d) {
    Dataset& data = ensureLoaded(*d);
    float result[16];
    std::size_t i = firstQuery(state);
    std::int64_t hits = 0;
    for (auto _ : state) {
        for (int k = 0; k < kBatch; ++k) {
            const Query& q = data.queries[i];
            i = (i + 1) & (kQueryCount - 1);
            const QZVec3 p{q.position[0], q.position[1], q.position[2]};
            const QZVec3 n{q.normal[0], q.normal[1], q.normal[2]};
            hits += QZGetNearestPointValue(data.cloud, &p, &n, kNormalTolerance, data.maxDistance,
                                           result);
        }
    }
    benchmark::DoNotOptimize(hits);
    state.SetItemsProcessed(state.iterations() * kBatch);
}

void benchFiltered(benchmark::State& state, Dataset* d) {
    Dataset& data = ensureLoaded(*d);
    float result[16];
    std::size_t i = firstQuery(state);
    for (auto _ : state) {
        for (int k = 0; k < kBatch; ++k) {
            const Query& q = data.queries[i];
            i = (i + 1) & (kQueryCount - 1);
            const QZVec3 p{q.position[0], q.position[1], q.position[2]};
            const QZVec3 n{q.normal[0], q.normal[1], q.normal[2]};
            QZGetFilteredPointValue(data.cloud, &p, &n, kNormalTolerance, data.radius, kFalloff,
                                    result);
            benchmark::DoNotOptimize(result[0]);
        }
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

void benchPeerNearest(benchmark::State& state, Dataset* d) {
    Dataset& data = ensureLoaded(*d);
    float result[16];
    std::size_t i = firstQuery(state);
    std::int64_t hits = 0;
    for (auto _ : state) {
        for (int k = 0; k < kBatch; ++k) {
            const Query& q = data.queries[i];
            i = (i + 1) & (kQueryCount - 1);
            hits += data.peer->nearest(q.position, q.normal, kNormalTolerance, data.maxDistance,
                                       result);
        }
    }
    benchmark::DoNotOptimize(hits);
    state.SetItemsProcessed(state.iterations() * kBatch);
}

void benchPeerFiltered(benchmark::State& state, Dataset* d) {
    Dataset& data = ensureLoaded(*d);
    float result[16];
    std::size_t i = firstQuery(state);
    for (auto _ : state) {
        for (int k = 0; k < kBatch; ++k) {
            const Query& q = data.queries[i];
            i = (i + 1) & (kQueryCount - 1);
            data.peer->filtered(q.position, q.normal, kNormalTolerance, data.radius, kFalloff,
                                result);
            benchmark::DoNotOptimize(result[0]);
        }
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

// Memory, measured in a fresh process ---------------------------------------------------------

std::uint64_t statusKilobytes(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::size_t n = std::strlen(field);
    while (std::getline(status, line))
        if (line.compare(0, n, field) == 0) return std::strtoull(line.c_str() + n + 1, nullptr, 10);
    return 0;
}

int measureMemory(const std::string& who, const std::string& path) {
    const std::uint64_t before = statusKilobytes("VmRSS");
    std::size_t count = 0;
    QZCloud* cloud = nullptr;
    std::unique_ptr<PeerIndex> peer;
    if (who == "qz") {
        cloud = QZCreateCloud(path.c_str());
        if (!cloud) return 1;
    } else {
        peer = std::make_unique<PeerIndex>(path);
        peer->build();
        count = peer->size();
    }
    const std::uint64_t peak = statusKilobytes("VmHWM");
    const std::uint64_t resident = statusKilobytes("VmRSS");
    if (cloud) count = reinterpret_cast<qz::FloatArrayPointCloud*>(cloud)->samples.size();
    std::fprintf(gReport, "memory %zu %llu %llu\n", count,
                 static_cast<unsigned long long>(peak - before),
                 static_cast<unsigned long long>(resident - before));
    std::fflush(gReport);
    QZDestroyCloud(cloud);
    return 0;
}

void memoryOf(const std::string& self, const std::string& who, const Dataset& d, double& peak,
              double& resident) {
    const std::string command = "'" + self + "' --memory " + who + " '" + d.path + "'";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    char line[256];
    peak = resident = 0;
    while (pipe && std::fgets(line, sizeof line, pipe)) {
        unsigned long long count, p, r;
        if (std::sscanf(line, "memory %llu %llu %llu", &count, &p, &r) == 3 && count > 0) {
            peak = 1024.0 * double(p) / double(count);
            resident = 1024.0 * double(r) / double(count);
        }
    }
    if (pipe) ::pclose(pipe);
}

// One steady loop of the library alone, for the profilers.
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
    const std::vector<Query> queries = Scene::queries(kQueryCount, size, 0x5eedu + size);
    const double spacing = Scene::meanSpacing(size);
    const float maxDistance = float(4.0 * spacing);
    const float radius = float(std::sqrt(kGathered / 3.14159265358979323846) * spacing);
    float result[16];
    double sum = 0;
    const auto begin = std::chrono::steady_clock::now();
    for (long i = 0; i < count; ++i) {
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
    std::fprintf(gReport, "%s: %.1f ns per lookup (checksum %.9g)\n", what.c_str(),
                 spent.count() / double(count), sum);
    QZDestroyCloud(cloud);
    return 0;
}

// The queries of a cloud size and the two radii, for benchmarks outside this program: a file of
// float32 values, maxDistance and radius first, then kQueryCount rows of position and normal.
int writeQueries(std::uint32_t size, const std::string& path) {
    const std::vector<Query> queries = Scene::queries(kQueryCount, size, 0x5eedu + size);
    const double spacing = Scene::meanSpacing(size);
    const float radii[2] = {float(4.0 * spacing),
                            float(std::sqrt(kGathered / 3.14159265358979323846) * spacing)};
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(radii), sizeof radii);
    for (const Query& q : queries) {
        out.write(reinterpret_cast<const char*>(q.position), sizeof q.position);
        out.write(reinterpret_cast<const char*>(q.normal), sizeof q.normal);
    }
    return out ? 0 : 1;
}

// Results --------------------------------------------------------------------------------------

struct Figure {
    double secondsPerIteration = 0;
    double itemsPerSecond = 0;
};
std::map<std::string, Figure> gFigures;

// A run's name without its minimum-time part, which is not part of what was measured.
std::string plainName(std::string name) {
    const std::size_t at = name.find("/min_time:");
    if (at != std::string::npos) name.erase(at, name.find('/', at + 1) - at);
    return name;
}

// Prints a short line per run and keeps the figures for the table.
class CollectingReporter : public benchmark::BenchmarkReporter {
public:
    bool ReportContext(const Context&) override { return true; }
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred) {
                if (run.error_occurred)
                    std::fprintf(gReport, "%-48s ERROR %s\n", run.benchmark_name().c_str(),
                                 run.error_message.c_str());
                continue;
            }
            Figure f;
            f.secondsPerIteration = run.real_accumulated_time / double(run.iterations);
            auto items = run.counters.find("items_per_second");
            if (items != run.counters.end()) f.itemsPerSecond = items->second.value;
            // Of repeated runs the best counts: on a shared machine the others only add noise.
            const std::string name = plainName(run.benchmark_name());
            auto known = gFigures.find(name);
            if (known != gFigures.end()) {
                f.secondsPerIteration =
                    std::min(f.secondsPerIteration, known->second.secondsPerIteration);
                f.itemsPerSecond = std::max(f.itemsPerSecond, known->second.itemsPerSecond);
            }
            gFigures[name] = f;
            std::fprintf(gReport, "%-52s %12.3f ms %14.0f items/s\n", name.c_str(),
                         f.secondsPerIteration * 1e3, f.itemsPerSecond);
            std::fflush(gReport);
        }
    }
};

std::vector<int> threadCounts() {
    const int all = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
    std::vector<int> counts;
    for (int n : {1, 2, 4, 8})
        if (n < all) counts.push_back(n);
    counts.push_back(all);
    return counts;
}

std::string lookupName(const char* lookup, const char* who, const Dataset& d, int threads) {
    return std::string(lookup) + "/" + label(d) + "/" + who +
           "/real_time/threads:" + std::to_string(threads);
}

std::string loadName(const char* step, const Dataset& d) {
    return std::string("load/") + label(d) + "/" + step + "/real_time";
}

double seconds(const std::string& name) {
    auto it = gFigures.find(name);
    return it == gFigures.end() ? 0.0 : it->second.secondsPerIteration;
}

double rate(const std::string& name) {
    auto it = gFigures.find(name);
    return it == gFigures.end() ? 0.0 : it->second.itemsPerSecond;
}

double ratio(double a, double b) { return b > 0 ? a / b : 0.0; }

void registerBenchmarks(const Options& options) {
    const double loadTime = options.quick ? 0.2 : 1.0;
    const double lookupTime = options.quick ? 0.1 : 0.5;
    for (auto& owned : gDatasets) {
        Dataset* d = owned.get();
        auto load = [&](const char* step, void (*fn)(benchmark::State&, Dataset*)) {
            benchmark::RegisterBenchmark((std::string("load/") + label(*d) + "/" + step).c_str(),
                                         fn, d)
                ->UseRealTime()
                ->MinTime(loadTime)
                ->Unit(benchmark::kMillisecond);
        };
        load("qz_create", benchCreate);
        load("qz_header_probe", benchHeaderProbe);
        load("qz_read_samples", benchReadSamples);
        load("qz_build_octree", benchBuildOctree);
        load("plain_read", benchPlainRead);
        load("peer_file_to_index", benchPeerFileToIndex);

        auto lookup = [&](const char* name, const char* who,
                          void (*fn)(benchmark::State&, Dataset*)) {
            for (int threads : threadCounts())
                benchmark::RegisterBenchmark(
                    (std::string(name) + "/" + label(*d) + "/" + who).c_str(), fn, d)
                    ->UseRealTime()
                    ->MinTime(lookupTime)
                    ->Threads(threads);
        };
        lookup("nearest", "qz", benchNearest);
        lookup("nearest", "peer", benchPeerNearest);
        lookup("filtered", "qz", benchFiltered);
        lookup("filtered", "peer", benchPeerFiltered);
    }
}

std::string cpuModel() {
    std::ifstream info("/proc/cpuinfo");
    std::string line;
    while (std::getline(info, line))
        if (line.compare(0, 10, "model name") == 0) return line.substr(line.find(':') + 2);
    return "unknown";
}

// The table and the JSON summary of the run.
void summarise(const Options& options) {
    const std::vector<int> counts = threadCounts();
    const int all = counts.back();
    std::ostringstream json;
    json << "{\n  \"machine\": {\"hardware_threads\": " << all << ", \"cpu\": \"" << cpuModel()
         << "\"},\n  \"clouds\": [";

    std::fprintf(gReport, "\n==== QZPointCloudLib against nanoflann, %d hardware threads (%s)\n",
                 all, cpuModel().c_str());
    bool firstCloud = true;
    for (auto& owned : gDatasets) {
        const Dataset& d = *owned;
        const double create = seconds(loadName("qz_create", d));
        const double probe = seconds(loadName("qz_header_probe", d));
        const double read = seconds(loadName("qz_read_samples", d));
        const double build = seconds(loadName("qz_build_octree", d));
        const double plain = seconds(loadName("plain_read", d));
        const double peerLoad = seconds(loadName("peer_file_to_index", d));

        std::fprintf(gReport,
                     "\n%u samples, %s order (maxDistance %.4f, filter radius %.4f)\n"
                     "  load ms: file to ready cloud %.1f (probe %.2f, samples %.1f, octree %.1f)"
                     " | plain read %.1f | peer file to index %.1f\n"
                     "  load ratios: to peer %.2f (target <= 0.5), to plain read %.2f (target "
                     "<= 4)\n",
                     d.size, d.order.c_str(), d.maxDistance, d.radius, create * 1e3, probe * 1e3,
                     read * 1e3, build * 1e3, plain * 1e3, peerLoad * 1e3, ratio(create, peerLoad),
                     ratio(create, plain));
        std::fprintf(gReport,
                     "  memory bytes/sample: peak %.1f, resident %.1f (target <= 72) | "
                     "peer peak %.1f, resident %.1f | ratios to peer %.2f, %.2f\n",
                     d.qzPeakBytes, d.qzResidentBytes, d.peerPeakBytes, d.peerResidentBytes,
                     ratio(d.qzPeakBytes, d.peerPeakBytes),
                     ratio(d.qzResidentBytes, d.peerResidentBytes));
        std::fprintf(gReport,
                     "  agreement: filtered %u/%zu (max difference %.2g), nearest %u/%zu\n",
                     d.filteredAgree, d.queries.size(), d.maxFilteredDifference, d.nearestAgree,
                     d.queries.size());

        if (!firstCloud) json << ",";
        firstCloud = false;
        json << "\n    {\"samples\": " << d.size << ", \"order\": \"" << d.order
             << "\", \"max_distance\": " << d.maxDistance << ", \"radius\": " << d.radius
             << ",\n     \"load_seconds\": {\"create\": " << create
             << ", \"header_probe\": " << probe << ", \"read_samples\": " << read
             << ", \"build_octree\": " << build << ", \"plain_read\": " << plain
             << ", \"peer_file_to_index\": " << peerLoad
             << "},\n     \"load_ratio_to_peer\": " << ratio(create, peerLoad)
             << ", \"load_ratio_to_plain_read\": " << ratio(create, plain)
             << ",\n     \"memory_bytes_per_sample\": {\"peak\": " << d.qzPeakBytes
             << ", \"resident\": " << d.qzResidentBytes << ", \"peer_peak\": " << d.peerPeakBytes
             << ", \"peer_resident\": " << d.peerResidentBytes << "},\n     \"agreement\": "
             << "{\"queries\": " << d.queries.size() << ", \"filtered\": " << d.filteredAgree
             << ", \"nearest\": " << d.nearestAgree << "},\n     \"lookups\": {";

        std::fprintf(gReport, "  %-16s", "lookups/s");
        for (int n : counts)
            std::fprintf(gReport, " %10s", ("t=" + std::to_string(n)).c_str());
        std::fprintf(gReport, " %10s\n", "eff(all)");
        bool firstLookup = true;
        for (const char* lookup : {"nearest", "filtered"}) {
            const double qz1 = rate(lookupName(lookup, "qz", d, 1));
            const double peer1 = rate(lookupName(lookup, "peer", d, 1));
            for (const char* who : {"qz", "peer"}) {
                const double one = rate(lookupName(lookup, who, d, 1));
                std::fprintf(gReport, "  %-16s", (std::string(lookup) + " " + who).c_str());
                if (!firstLookup) json << ",";
                firstLookup = false;
                json << "\n       \"" << lookup << "_" << who << "\": {";
                for (int n : counts) {
                    const double r = rate(lookupName(lookup, who, d, n));
                    std::fprintf(gReport, " %10.0f", r);
                    json << "\"threads_" << n << "\": " << r << ", ";
                }
                const double efficiency = ratio(rate(lookupName(lookup, who, d, all)), all * one);
                std::fprintf(gReport, " %9.0f%%\n", 100.0 * efficiency);
                json << "\"efficiency_all\": " << efficiency << "}";
            }
            std::fprintf(gReport, "  %-16s", (std::string(lookup) + " ratio").c_str());
            for (int n : counts)
                std::fprintf(gReport, " %10.2f",
                             ratio(rate(lookupName(lookup, "qz", d, n)),
                                   rate(lookupName(lookup, "peer", d, n))));
            std::fprintf(gReport, "   (target on one thread: >= %s)\n",
                         std::strcmp(lookup, "nearest") == 0 ? "4" : "3");
            json << ",\n       \"" << lookup << "_ratio_one_thread\": " << ratio(qz1, peer1);
        }
        json << "}}";
    }
    json << "\n  ]\n}\n";
    std::ofstream out(options.json);
    out << json.str();
    std::fprintf(gReport, "\nresults written to %s\n", options.json.c_str());
}

Options parseOptions(int& argc, char** argv) {
    Options options;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--data" && i + 1 < argc) {
            options.dataDir = argv[++i];
        } else if (arg == "--json" && i + 1 < argc) {
            options.json = argv[++i];
        } else if (arg == "--quick") {
            options.quick = true;
        } else if (arg == "--sizes" && i + 1 < argc) {
            options.sizes.clear();
            std::stringstream list(argv[++i]);
            std::string item;
            while (std::getline(list, item, ','))
                options.sizes.push_back(static_cast<std::uint32_t>(std::stoul(item)));
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    return options;
}

// The seeded files, written once and reused by later runs.
void prepareData(const Options& options) {
    ::mkdir(options.dataDir.c_str(), 0755);
    for (std::uint32_t size : options.sizes) {
        const std::string stem = options.dataDir + "/scene1-" + std::to_string(size);
        const std::vector<Query> queries = Scene::queries(kQueryCount, size, 0x5eedu + size);
        std::vector<qzbench::SceneSample> samples;
        for (const char* order : {"random", "coherent"}) {
            auto d = std::make_unique<Dataset>();
            d->size = size;
            d->order = order;
            d->path = stem + "-" + order + ".qzpc";
            d->queries = queries;
            const double spacing = Scene::meanSpacing(size);
            d->maxDistance = float(4.0 * spacing);
            d->radius = float(std::sqrt(kGathered / 3.14159265358979323846) * spacing);
            struct stat info;
            if (::stat(d->path.c_str(), &info) != 0) {
                if (samples.empty()) samples = Scene::samples(size, 0xc10dull + size);
                if (d->order == "coherent") qzbench::sortSpatially(samples);
                std::fprintf(gReport, "writing %s\n", d->path.c_str());
                qzbench::writeCloudFile(d->path, samples);
            }
            gDatasets.push_back(std::move(d));
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    // Keep our own standard output, and send the library's log lines to /dev/null.
    const int own = ::dup(STDOUT_FILENO);
    gReport = ::fdopen(own, "w");
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    ::close(null);

    if (argc == 4 && std::strcmp(argv[1], "--memory") == 0) return measureMemory(argv[2], argv[3]);
    if (argc == 5 && std::strcmp(argv[1], "--profile") == 0)
        return profile(argv[2], argv[3], std::atol(argv[4]));
    if (argc == 4 && std::strcmp(argv[1], "--queries") == 0)
        return writeQueries(static_cast<std::uint32_t>(std::stoul(argv[2])), argv[3]);

    Options options = parseOptions(argc, argv);
    benchmark::Initialize(&argc, argv);
    prepareData(options);

    char self[4096];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    self[length > 0 ? length : 0] = '\0';
    for (auto& d : gDatasets) {
        memoryOf(self, "qz", *d, d->qzPeakBytes, d->qzResidentBytes);
        memoryOf(self, "peer", *d, d->peerPeakBytes, d->peerResidentBytes);
    }

    registerBenchmarks(options);
    CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (auto& d : gDatasets)
        unload(*d);
    summarise(options);
    benchmark::Shutdown();
    if (gMismatches) {
        std::fprintf(gReport, "the filtered lookups of the library and the peer disagree\n");
        return 1;
    }
    return 0;
}
