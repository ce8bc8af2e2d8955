/*
 * Keeps the list of benchmark clouds, writes their files and decides which one is in memory.
 * prepareData fills the list and creates files that do not exist yet; ensureLoaded later loads one
 * dataset with its peers, after unloading the rest. The first load of a dataset also runs every
 * query through the library and the peers and counts disagreements. The ask functions are the one
 * place where the run's parameters meet the library's lookups, so the checks and the timed loops
 * ask the same thing.
 */
#include "Datasets.h"

#include "LookupCensus.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>

namespace qzbench {

namespace {

// Held through a whole load, because several benchmark threads may ask for the same dataset at
// once.
std::mutex gLoadMutex;
// The queries whose walks are counted, of each dataset.
constexpr long kTouchedQueries = 20000;
int gMismatches = 0;

// Whether two filtered answers agree up to the rounding of a different summation order; notes
// the largest difference.
bool sameUpToOrder(const std::vector<float>& a, const std::vector<float>& b, double& largest) {
    // Differences may reach 1e-5 up to a magnitude of 1 and grow with the value beyond it: 0.002
    // at 200. Zero must meet zero exactly, so 0 against 1e-7 is a disagreement. The loop does not
    // stop at the first one, as largest has to cover every value. b must be at least as long as a.
    bool same = true;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const double diff = std::fabs(double(a[i]) - double(b[i]));
        largest = std::max(largest, diff);
        const bool zeroA = a[i] == 0.0f, zeroB = b[i] == 0.0f;
        if (zeroA != zeroB || diff > 1e-5 * std::max(1.0, std::fabs(double(a[i])))) same = false;
    }
    return same;
}

// Both lookups over every query, the library's and the peers'; the filtered answers must agree
// up to the rounding of a different summation order.
void checkAgreement(Dataset& d) {
    const std::uint32_t n = QZGetPointValueSize(d.cloud);
    std::vector<float> a(n), b(n), c(n);
    double flannDifference = 0;
    for (const Query& q : d.queries) {
        askFiltered(d, q, a.data());
        d.peer->filtered(q.position, q.normal, kNormalTolerance, d.radius, kFalloff, b.data());
        d.filteredAgree += sameUpToOrder(a, b, d.maxFilteredDifference) ? 1 : 0;
        // A query counts for FLANN only if both ways of asking it agree with the library.
        bool flannSame = true;
        for (FlannPeer::Asked asked :
             {FlannPeer::Asked::RadiusSearch, FlannPeer::Asked::ResultSet}) {
            d.flann->filtered(q.position, q.normal, kNormalTolerance, d.radius, kFalloff, c.data(),
                              asked);
            flannSame = sameUpToOrder(a, c, flannDifference) && flannSame;
        }
        d.flannFilteredAgree += flannSame ? 1 : 0;

        // Both buffers start out alike, so that what the filtered lookups left behind cannot make
        // two misses look different.
        std::fill(a.begin(), a.end(), -1.0f);
        std::fill(b.begin(), b.end(), -1.0f);
        const bool foundA = askNearest(d, q, a.data());
        const bool foundB =
            d.peer->nearest(q.position, q.normal, kNormalTolerance, d.maxDistance, b.data());
        // Compared exactly, without a tolerance; this count does not enter the mismatch test
        // below.
        d.nearestAgree += (foundA == foundB && a == b) ? 1 : 0;
    }
    d.checked = true;
    d.touches = touchesOf(d.cloud, d.queries, {d.maxDistance, d.radius}, kTouchedQueries);
    if (d.filteredAgree != d.queries.size() || d.flannFilteredAgree != d.queries.size() ||
        d.touches.nearest.agree != kTouchedQueries || d.touches.filtered.agree != kTouchedQueries) {
        // Counts datasets, not queries: one dataset adds at most one, as its check runs once.
        ++gMismatches;
        std::fprintf(reportStream(),
                     "MISMATCH %s: filtered lookups agree on %u of %zu queries (FLANN: %u); "
                     "the walk made again on %ld and %ld of %ld\n",
                     label(d).c_str(), d.filteredAgree, d.queries.size(), d.flannFilteredAgree,
                     d.touches.nearest.agree, d.touches.filtered.agree, kTouchedQueries);
    }
}

} // namespace

// Returns a reference to the pointer, so a caller redirects all messages by assigning to the
// result.
std::FILE*& reportStream() {
    static std::FILE* stream = stdout;
    return stream;
}

// Thread 1 starts at 7919 * 64 modulo 65536 = 48064, thread 2 at 30592. As 7919 is odd, the first
// 1024 threads all get different starts.
std::size_t firstQuery(std::size_t thread) { return (thread * 7919u * kBatch) % kQueryCount; }

// result must have room for all values of one of the cloud's samples.
bool askNearest(const Dataset& d, const Query& q, float* result) {
    const QZVec3 p{q.position[0], q.position[1], q.position[2]};
    const QZVec3 n{q.normal[0], q.normal[1], q.normal[2]};
    return QZGetNearestPointValue(d.cloud, &p, &n, kNormalTolerance, d.maxDistance, result);
}

void askFiltered(const Dataset& d, const Query& q, float* result) {
    const QZVec3 p{q.position[0], q.position[1], q.position[2]};
    const QZVec3 n{q.normal[0], q.normal[1], q.normal[2]};
    QZGetFilteredPointValue(d.cloud, &p, &n, kNormalTolerance, d.radius, kFalloff, result);
}

std::string label(const Dataset& d) { return std::to_string(d.size) + "/" + d.order; }

std::vector<std::unique_ptr<Dataset>>& datasets() {
    static std::vector<std::unique_ptr<Dataset>> all;
    return all;
}

int mismatches() { return gMismatches; }

void unload(Dataset& d) {
    // The checked flag and the agreement counts are kept, so a later reload skips the check. FLANN
    // goes before the peer whose points it was built over.
    QZDestroyCloud(d.cloud);
    d.cloud = nullptr;
    d.flann.reset();
    d.peer.reset();
}

Dataset& ensureLoaded(Dataset& d) {
    std::lock_guard<std::mutex> hold(gLoadMutex);
    // The cloud is set before the peers are built; only the lock keeps another thread from
    // returning here with a half-loaded dataset.
    if (d.cloud) return d;
    // No lookup may still be running on another dataset at this point, since its cloud is
    // destroyed here.
    for (auto& other : datasets())
        if (other.get() != &d) unload(*other);
    d.cloud = QZCreateCloud(d.path.c_str());
    if (!d.cloud) {
        std::fprintf(reportStream(), "cannot load %s\n", d.path.c_str());
        std::exit(1);
    }
    d.peer = std::make_unique<PeerIndex>(d.path);
    d.peer->build();
    d.flann = std::make_unique<FlannPeer>(*d.peer);
    if (!d.checked) checkAgreement(d);
    return d;
}

LookupRadii lookupRadii(std::uint32_t size) {
    const double spacing = Scene::meanSpacing(size);
    // The disc's area equals 30 squares of one spacing a side, so its radius is sqrt(30 / pi),
    // about 3.09 spacings. For 1000000 samples the spacing is about 0.0198, the maximum distance
    // 0.079 and the radius 0.061.
    return {float(4.0 * spacing), float(std::sqrt(kGathered / 3.14159265358979323846) * spacing)};
}

bool peerMeasured(const Dataset& d) { return !d.loadingOnly || d.size <= kLargestPeerSize; }

void prepareData(const std::string& dataDir, const std::vector<std::uint32_t>& sizes,
                 const std::vector<std::uint32_t>& largeSizes, bool randomOnly) {
    ::mkdir(dataDir.c_str(), 0755);
    auto prepare = [&](std::uint32_t size, bool large) {
        const std::string stem = dataDir + "/scene1-" + std::to_string(size);
        // The seed depends on the size alone, so the random and the coherent file of a size are
        // asked the same queries.
        const std::vector<Query> queries =
            large ? std::vector<Query>() : Scene::queries(kQueryCount, size, 0x5eedu + size);
        std::vector<SceneSample> samples;
        // Random has to come first: the coherent pass sorts the shared samples in place, and a
        // random file written after it would be sorted too.
        for (const char* order : {"random", "coherent"}) {
            if ((large || randomOnly) && std::string(order) != "random") continue;
            auto d = std::make_unique<Dataset>();
            d->size = size;
            d->order = order;
            d->path = stem + "-" + order + ".qzpc";
            d->queries = queries;
            d->loadingOnly = large;
            const LookupRadii radii = lookupRadii(size);
            d->maxDistance = radii.maxDistance;
            d->radius = radii.radius;
            struct stat info;
            // An existing file is taken as it is. After a change to the scene or the seeds, old
            // files must be deleted or they will be measured again.
            if (::stat(d->path.c_str(), &info) != 0) {
                if (samples.empty()) samples = Scene::samples(size, 0xc10dull + size);
                if (d->order == "coherent") sortSpatially(samples);
                std::fprintf(reportStream(), "writing %s\n", d->path.c_str());
                writeCloudFile(d->path, samples);
            }
            datasets().push_back(std::move(d));
        }
    };
    for (std::uint32_t size : sizes)
        prepare(size, false);
    for (std::uint32_t size : largeSizes)
        prepare(size, true);
}

} // namespace qzbench
