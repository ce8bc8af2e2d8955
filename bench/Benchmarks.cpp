/*
 * Registers the run's figures with Google Benchmark and holds the loops behind the loading and
 * lookup ones. registerBenchmarks walks the prepared datasets and registers loading steps first,
 * then lookups of the library and its peers for each thread count; the loops themselves run later,
 * when the benchmark library calls them with the dataset pointer they were registered with. Lookup
 * loops load their dataset on demand through ensureLoaded, while loading loops work from the
 * file's path alone. The datasets must therefore be prepared before registration and stay alive
 * until the runs end. A file-wide flag set at registration decides which thread counts are used.
 */
#include "Benchmarks.h"

#include "CoreScaling.h"
#include "MachineLoops.h"
#include "cloud/CloudLoading.h"
#include "cloud/PointCloud.h"
#include "io/PointCloudHeader.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <thread>

namespace qzbench {

namespace {

// Loading figures -----------------------------------------------------------------------------

void benchCreate(benchmark::State& state, Dataset* d) {
    // Only QZCreateCloud is timed; the check and the destruction fall in the pause. Items are
    // samples, so the rate reads as samples loaded a second.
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
    // Each iteration starts from a fresh header, and DoNotOptimize keeps the call from being
    // dropped as unused.
    for (auto _ : state) {
        qz::PointCloudHeader header;
        benchmark::DoNotOptimize(qz::readHeader(d->path, header));
    }
}

void benchReadSamples(benchmark::State& state, Dataset* d) {
    for (auto _ : state) {
        // A new cloud each time, so the growth of its storage is part of the figure, while freeing
        // it is not.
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
        // The file is read again for every iteration, outside the timing, because a second
        // rebuildOctree on the same cloud would no longer be a first build.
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
    // Kept outside the loop so that only the first iteration pays for the allocation; later ones
    // reuse it and measure the reading.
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
        // read may deliver fewer bytes than asked, so the loop goes on from where it stopped. A
        // zero or negative result ends it, as it would otherwise spin forever.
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
        // Construction and build are timed together, as the counterpart of QZCreateCloud's path
        // from file to ready cloud.
        auto peer = std::make_unique<PeerIndex>(d->path);
        peer->build();
        state.PauseTiming();
        peer.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * d->size);
}

// Lookups ------------------------------------------------------------------------------------

// The library's or a peer's lookups through ask(data, query, result): the queries in turn,
// kBatch an iteration, each thread from a query of its own.
template <class Ask> void benchNearestWith(benchmark::State& state, Dataset* d, Ask ask) {
    // Loading happens before the timed loop. Every benchmark thread calls this; the first to get
    // the lock loads and the others wait for it.
    Dataset& data = ensureLoaded(*d);
    // Each thread has its own buffer. It must hold all values of a sample: the benchmark's clouds
    // have three, and a cloud with more than 16 would overrun it.
    float result[16];
    std::size_t i = firstQuery(std::size_t(state.thread_index()));
    std::int64_t hits = 0;
    for (auto _ : state) {
        for (int k = 0; k < kBatch; ++k) {
            const Query& q = data.queries[i];
            // The mask wraps the index only because kQueryCount is a power of two: after 65535
            // comes 65536 & 65535 = 0.
            i = (i + 1) & (kQueryCount - 1);
            hits += ask(data, q, result);
        }
    }
    // The sum of hits is kept alive so that the compiler cannot discard lookups whose result
    // nobody reads.
    benchmark::DoNotOptimize(hits);
    // Each thread reports its own lookups; the benchmark library adds them up over the threads.
    state.SetItemsProcessed(state.iterations() * kBatch);
}

template <class Ask> void benchFilteredWith(benchmark::State& state, Dataset* d, Ask ask) {
    Dataset& data = ensureLoaded(*d);
    float result[16];
    std::size_t i = firstQuery(std::size_t(state.thread_index()));
    for (auto _ : state) {
        for (int k = 0; k < kBatch; ++k) {
            const Query& q = data.queries[i];
            i = (i + 1) & (kQueryCount - 1);
            ask(data, q, result);
            // These lookups return nothing, so marking the first value as used is what keeps the
            // work in place.
            benchmark::DoNotOptimize(result[0]);
        }
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

void benchNearest(benchmark::State& state, Dataset* d) { benchNearestWith(state, d, askNearest); }

void benchFiltered(benchmark::State& state, Dataset* d) {
    benchFilteredWith(state, d, askFiltered);
}

// The peers' players: nanoflann, FLANN through its radius search, FLANN with a result set.
struct PeerPlayer {
    // The last part of the benchmark's name. Only the pointer is kept, so it must be a string
    // literal or live as long.
    const char* who;
    // Both functions dereference the dataset's peers, so they may be called only after
    // ensureLoaded.
    bool (*nearest)(const Dataset&, const Query&, float*);
    void (*filtered)(const Dataset&, const Query&, float*);
};

// The way of asking is a template argument because a lambda that captures it could not become a
// plain function pointer.
template <FlannPeer::Asked kAsked> PeerPlayer flannPlayer(const char* who) {
    return {who,
            [](const Dataset& d, const Query& q, float* result) {
                return d.flann->nearest(q.position, q.normal, kNormalTolerance, d.maxDistance,
                                        result, kAsked);
            },
            [](const Dataset& d, const Query& q, float* result) {
                d.flann->filtered(q.position, q.normal, kNormalTolerance, d.radius, kFalloff,
                                  result, kAsked);
            }};
}

// Built once, on the first call. The order here is the order of registration and of peerNames, so
// a peer added here appears in both.
const std::vector<PeerPlayer>& peerPlayers() {
    static const std::vector<PeerPlayer> players = {
        {"peer",
         [](const Dataset& d, const Query& q, float* result) {
             return d.peer->nearest(q.position, q.normal, kNormalTolerance, d.maxDistance, result);
         },
         [](const Dataset& d, const Query& q, float* result) {
             d.peer->filtered(q.position, q.normal, kNormalTolerance, d.radius, kFalloff, result);
         }},
        flannPlayer<FlannPeer::Asked::RadiusSearch>("flann"),
        flannPlayer<FlannPeer::Asked::ResultSet>("flann_set"),
    };
    return players;
}

} // namespace

namespace {
// Set by registerBenchmarks and read by threadCounts, which answers for the table only after
// registration.
bool gTable = false;
}

// hardware_concurrency may return 0 when it does not know, hence the minimum of 1. The full count
// is added last and never twice: 6 hardware threads give 1, 2, 4, 6, or 1, 6 for the table; 8 give
// 1, 2, 4, 8.
std::vector<int> threadCounts() {
    const int all = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
    std::vector<int> counts;
    for (int n : {1, 2, 4, 8})
        if (n < all && (n == 1 || !gTable)) counts.push_back(n);
    counts.push_back(all);
    return counts;
}

std::vector<const char*> peerNames() {
    std::vector<const char*> names;
    for (const PeerPlayer& peer : peerPlayers())
        names.push_back(peer.who);
    return names;
}

// The first parts repeat the name put together in registerBenchmarks, so the two must change
// together. For a random cloud of 1000000 samples: nearest/1000000/random/qz/real_time/threads:8.
std::string lookupName(const char* lookup, const char* who, const Dataset& d, int threads) {
    return std::string(lookup) + "/" + label(d) + "/" + who +
           "/real_time/threads:" + std::to_string(threads);
}

std::string loadName(const char* step, const Dataset& d) {
    return std::string("load/") + label(d) + "/" + step + "/real_time";
}

void registerBenchmarks(bool quick, bool table, int rounds) {
    // Must come before the first call of threadCounts below, which reads it.
    gTable = table;
    const double loadTime = quick ? 0.2 : 1.0;
    const double lookupTime = quick ? 0.1 : 0.5;
    // The machine's loops on `threads` threads, once: the table's rounds repeat them. The
    // shared buffer's loop is the cloud's, `d`'s.
    auto machineLoops = [&](int threads, Dataset* d) {
        // These three take no dataset and carry the same name for every cloud and round; the
        // shared loop below has the cloud's label in its name.
        for (auto loop : {std::make_pair("machine/stream", benchStream),
                          std::make_pair("machine/chase", benchChase),
                          std::make_pair("machine/compute", benchCompute)})
            benchmark::RegisterBenchmark(loop.first, loop.second)
                ->UseRealTime()
                ->MinTime(lookupTime)
                ->Threads(threads)
                ->Repetitions(1);
        benchmark::RegisterBenchmark(("machine/shared/" + label(*d)).c_str(), benchSharedChase, d)
            ->UseRealTime()
            ->MinTime(lookupTime)
            ->Threads(threads)
            ->Repetitions(1);
    };
    // Everything of one dataset is registered together, since ensureLoaded drops the other
    // datasets' clouds: mixing them would mean a reload at each change.
    for (auto& owned : datasets()) {
        Dataset* d = owned.get();
        auto load = [&](const char* step, void (*fn)(benchmark::State&, Dataset*)) {
            benchmark::RegisterBenchmark((std::string("load/") + label(*d) + "/" + step).c_str(),
                                         fn, d)
                ->UseRealTime()
                ->MinTime(loadTime)
                ->Unit(benchmark::kMillisecond);
        };
        // The only loading figure the table takes; the others are registered for full runs.
        load("qz_create", benchCreate);
        if (!table) {
            load("qz_header_probe", benchHeaderProbe);
            load("qz_read_samples", benchReadSamples);
            load("qz_build_octree", benchBuildOctree);
            load("plain_read", benchPlainRead);
            if (peerMeasured(*d)) load("peer_file_to_index", benchPeerFileToIndex);
        }
        // Loading-only datasets are prepared without queries, so a lookup loop would index an
        // empty vector.
        if (d->loadingOnly) continue;

        // One figure on `threads` threads, repeated as the command line asks, or once when the
        // table's rounds repeat it.
        auto lookup = [&](const char* name, const char* who, auto fn, int threads) {
            // Real time is needed with several threads: the rate is then all threads' lookups over
            // the time that passed, not over the processor time they used.
            auto* b = benchmark::RegisterBenchmark(
                          (std::string(name) + "/" + label(*d) + "/" + who).c_str(), fn, d)
                          ->UseRealTime()
                          ->MinTime(lookupTime)
                          ->Threads(threads);
            if (table) b->Repetitions(1);
        };
        // peerFn is not a benchmark itself but makes one for the peer it is given; nearestOf and
        // filteredOf below are the two makers.
        auto lookups = [&](const char* name, auto libraryFn, auto peerFn, int threads) {
            lookup(name, "qz", libraryFn, threads);
            for (const PeerPlayer& peer : peerPlayers())
                lookup(name, peer.who, peerFn(peer), threads);
        };
        auto nearestOf = [](const PeerPlayer& peer) {
            // The function pointer is copied into the lambda, as the benchmark runs long after
            // this call has returned.
            return [ask = peer.nearest](benchmark::State& state, Dataset* data) {
                benchNearestWith(state, data, ask);
            };
        };
        auto filteredOf = [](const PeerPlayer& peer) {
            return [ask = peer.filtered](benchmark::State& state, Dataset* data) {
                benchFilteredWith(state, data, ask);
            };
        };
        if (!table) {
            // All thread counts of one lookup come before the other lookup starts; the table's
            // rounds below put the thread count outside instead.
            for (int threads : threadCounts())
                lookups("nearest", benchNearest, nearestOf, threads);
            for (int threads : threadCounts())
                lookups("filtered", benchFiltered, filteredOf, threads);
            continue;
        }
        // The table's figures in rounds: in each, the library and the peers one after the other
        // on each thread count, then the machine's loops, so that every ratio compares runs made
        // moments apart; of the rounds the best counts. Then the library on each core alone and
        // on all at once.
        for (int round = 0; round < rounds; ++round) {
            for (int threads : threadCounts()) {
                lookups("nearest", benchNearest, nearestOf, threads);
                lookups("filtered", benchFiltered, filteredOf, threads);
                machineLoops(threads, d);
            }
            registerCores(d);
        }
    }
}

} // namespace qzbench
