#include "cloud/PointCloud.h"

#include "cloud/PointSample.h"
#include "io/PointCloudVisitor.h"
#include "spatial/Octree.h"
#include "support/QZRWLock.h"

#include <typeinfo>

namespace qz {

PointCloud::PointCloud(QZRWLock* givenLock) : lock(givenLock ? givenLock : createRWLock(true)) {}

PointCloud::~PointCloud() {
    // Samples go first; the octree holds only pointers to them.
    clear();
    octree.reset();
    lock.reset();
}

const PointSampleFactory& PointCloud::getSampleFactory() const {
    return PointSampleFactory::base();
}

PointCloud::LoadingHold::LoadingHold(PointCloud& cloud) : cloud_(cloud) {
    cloud_.lock->lockWrite();
    cloud_.loadingHold_ = true;
}

PointCloud::LoadingHold::~LoadingHold() {
    cloud_.loadingHold_ = false;
    cloud_.lock->unlock();
}

void PointCloud::addSample(PointSample* sample) {
    // Under a loading hold the lock is held already; otherwise it is taken for this sample.
    if (loadingHold_) {
        appendSample(sample);
        return;
    }
    WriteGuard hold(*lock);
    appendSample(sample);
}

void PointCloud::appendSample(PointSample* sample) {
    try {
        samples.push_back(sample);
    } catch (...) {
        delete sample; // ownership was handed over: the sample must not leak
        throw;
    }
    boundingBox.expand(sample->position);
    if (octree) octree->insert(octree->root, sample, 0);
}

void PointCloud::rebuildOctree() {
    if (loadingHold_) {
        replaceOctree();
        return;
    }
    WriteGuard hold(*lock);
    replaceOctree();
}

void PointCloud::replaceOctree() {
    octree.reset();
    std::unique_ptr<Octree> fresh(new Octree(boundingBox, kOctreeMaxDepth, kOctreeLeafCapacity));
    // The whole build counts list positions in 31 bits; a larger cloud is inserted one by one.
    if (samples.size() >= (std::size_t(1) << 31)) {
        for (PointSample* sample : samples)
            fresh->insert(fresh->root, sample, 0);
        octree = std::move(fresh);
        return;
    }
    // A cloud of FloatArrayPointSamples hands the places of its samples out again in leaf
    // order: the leaves are built on the places, then the samples move there.
    const bool layOut = holdsOnlyFloatArraySamples();
    std::vector<std::uint32_t> leafOrder = fresh->build(samples, layOut ? &samples : nullptr);
    if (layOut) layOutInLeafOrder(leafOrder);
    octree = std::move(fresh);
}

bool PointCloud::holdsOnlyFloatArraySamples() const {
    for (const PointSample* sample : samples)
        if (!sample || typeid(*sample) != typeid(FloatArrayPointSample)) return false;
    return true;
}

void PointCloud::layOutInLeafOrder(std::vector<std::uint32_t>& leafOrder) {
    // The sample at leaf position k moves into the place of list entry k, so that each leaf's
    // samples lie one after the other. The walk along the permutation's cycles is written down
    // first (marking the entries it has passed); allocating it and the new list is all that can
    // fail, before anything has moved.
    const std::size_t n = samples.size();
    constexpr std::uint32_t kPassed = 0x80000000u;
    constexpr std::uint32_t kCycleEnd = 0x80000000u;
    std::vector<std::uint32_t> walk;
    walk.reserve(n);
    std::vector<PointSample*> relisted(n);
    for (std::size_t first = 0; first < n; ++first) {
        if (leafOrder[first] & kPassed) continue;
        std::uint32_t k = static_cast<std::uint32_t>(first);
        do {
            walk.push_back(k);
            const std::uint32_t to = leafOrder[k];
            leafOrder[k] = to | kPassed;
            k = to;
        } while (k != first);
        walk.back() |= kCycleEnd;
    }

    // Along each cycle, every place takes the contents of the next one; the last takes the
    // first's. The places ahead are asked for early, since they lie anywhere.
    constexpr std::size_t kAhead = 8;
    auto placeAt = [&](std::size_t i) {
        return static_cast<FloatArrayPointSample*>(samples[walk[i] & ~kCycleEnd]);
    };
    for (std::size_t i = 0; i < n;) {
        FloatArrayPointSample carried(std::move(*placeAt(i)));
        for (;; ++i) {
#if defined(__GNUC__)
            if (i + kAhead < n) __builtin_prefetch(placeAt(i + kAhead), 1);
            if (i + 4 * kAhead < n) __builtin_prefetch(&samples[walk[i + 4 * kAhead] & ~kCycleEnd]);
#endif
            FloatArrayPointSample& place = *placeAt(i);
            if (walk[i] & kCycleEnd) {
                place = std::move(carried);
                ++i;
                break;
            }
            place = std::move(*placeAt(i + 1));
        }
    }

    // List entry leafOrder[k] now lives at the place of entry k.
    for (std::size_t k = 0; k < n; ++k) {
        leafOrder[k] &= ~kPassed;
        relisted[leafOrder[k]] = samples[k];
    }
    samples.swap(relisted);
}

void PointCloud::accept(PointCloudVisitor& visitor) { visitor.visit(*this); }

void PointCloud::clear() {
    if (octree) octree->clear();
    for (PointSample* sample : samples)
        delete sample;
    samples.clear();
    boundingBox = BoundingBox();
}

FloatArrayPointCloud::FloatArrayPointCloud(std::uint32_t count)
    : PointCloud(nullptr), valueCount(count), sampleFactory(count) {}

// The factory member is destroyed first, then the PointCloud part clears the samples.
FloatArrayPointCloud::~FloatArrayPointCloud() = default;

const PointSampleFactory& FloatArrayPointCloud::getSampleFactory() const { return sampleFactory; }

} // namespace qz
