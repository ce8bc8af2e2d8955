#pragma once

#include "BenchScene.h"
#include "FlannPeer.h"
#include "PeerIndex.h"

#include "QZPointCloudLib.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace qzbench {

// The lookups' parameters: a fixed normal tolerance and falloff, and a filter radius that
// gathers about kGathered samples of an even cloud.
constexpr std::uint32_t kQueryCount = 1u << 16;
constexpr float kNormalTolerance = 0.3f;
constexpr float kFalloff = 1.0f;
constexpr double kGathered = 30.0;

// The lookups a timed run makes between two looks at the clock, and the query from which
// thread `thread` starts: each thread from a query of its own, then the queries in turn.
constexpr int kBatch = 64;
std::size_t firstQuery(std::size_t thread);

// The nearest lookup's maximum distance and the filter radius for a cloud of `size` samples
// (scene units, linear): four mean spacings, and the radius of a disc of kGathered samples.
struct LookupRadii {
    float maxDistance;
    float radius;
};
LookupRadii lookupRadii(std::uint32_t size);

// Where the run's messages and figures go: the library logs every load on standard output,
// which the benchmark sends to /dev/null.
std::FILE*& reportStream();

// What one lookup touches, on average over the queries.
struct LookupTouches {
    double nodes = 0, samples = 0, within = 0, lines = 0;
    // Of the queries, those whose answer the walk made again gave as the library does.
    long agree = 0;
};
struct CloudTouches {
    LookupTouches nearest, filtered;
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
    // A large cloud, measured for loading alone (no lookups); the peer only up to
    // kLargestPeerSize samples.
    bool loadingOnly = false;

    QZCloud* cloud = nullptr;
    std::unique_ptr<PeerIndex> peer;
    // The second peer, over the first one's points.
    std::unique_ptr<FlannPeer> flann;

    // Agreement of the two filtered lookups (must be all) and of the two nearest lookups
    // (their definitions differ; shown for information).
    std::uint32_t filteredAgree = 0;
    std::uint32_t nearestAgree = 0;
    std::uint32_t flannFilteredAgree = 0;
    double maxFilteredDifference = 0;
    bool checked = false;

    // What the library's lookups touch (bench/LookupCensus.h), counted on the first load.
    CloudTouches touches;

    double qzPeakBytes = 0, qzResidentBytes = 0;
    double peerPeakBytes = 0, peerResidentBytes = 0;
};

// The library's lookups of `q` on `d`'s cloud, with the run's parameters.
bool askNearest(const Dataset& d, const Query& q, float* result);
void askFiltered(const Dataset& d, const Query& q, float* result);

// "size/order", the dataset's part of every benchmark name.
std::string label(const Dataset& d);

// The datasets of the run, in the order they were prepared.
std::vector<std::unique_ptr<Dataset>>& datasets();

// The largest cloud the peer is measured on: it serves as the yardstick up to there.
constexpr std::uint32_t kLargestPeerSize = 16000000;

// Writes the seeded files of `sizes` into `dataDir` once (random and spatially coherent order,
// or random alone with `randomOnly`) and adds a dataset for each; then those of `largeSizes`
// (random order only), which are measured for loading alone.
void prepareData(const std::string& dataDir, const std::vector<std::uint32_t>& sizes,
                 const std::vector<std::uint32_t>& largeSizes, bool randomOnly = false);

// Whether the peer is measured on `d`.
bool peerMeasured(const Dataset& d);

// Loads the cloud and the peers of `d`, dropping every other dataset's, and on the first load
// checks that they agree.
Dataset& ensureLoaded(Dataset& d);
void unload(Dataset& d);

// How many datasets' filtered lookups disagreed with the peer's.
int mismatches();

} // namespace qzbench
