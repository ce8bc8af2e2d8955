#include "cloud/PointCloud.h"

#include "cloud/LeafOrderLayout.h"
#include "cloud/PointSample.h"
#include "cloud/SampleSlabs.h"
#include "io/PointCloudVisitor.h"
#include "spatial/Octree.h"
#include "spatial/OctreeKeyBuild.h"
#include "support/QZRWLock.h"

#include <algorithm>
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
    // A cloud whose list is its factory's arena in order, as a read leaves it, is built over
    // the cells' keys in place and its samples moved into leaf order within the same slots.
    if (const SampleArena* arena = arenaInListOrder()) {
        buildInArenaOrder(*fresh, *arena);
        octree = std::move(fresh);
        return;
    }
    // Any other cloud of FloatArrayPointSamples hands the places of its samples out again in
    // leaf order: the leaves are built on the places, then the samples move there.
    const bool layOut = holdsOnlyFloatArraySamples();
    std::vector<std::uint32_t> leafOrder = fresh->build(samples, layOut ? &samples : nullptr);
    if (layOut) layOutOverList(samples, leafOrder);
    octree = std::move(fresh);
}

const SampleArena* PointCloud::arenaInListOrder() const {
    static_assert(kOctreeMaxDepth <= kMostKeyLevels, "a cell key holds every level of the tree");
    const auto* factory = dynamic_cast<const FloatArrayPointSampleFactory*>(&getSampleFactory());
    if (!factory) return nullptr;
    const SampleArena& arena = factory->arena();
    if (samples.size() > arena.size()) return nullptr;
    for (std::size_t k = 0; k < samples.size(); ++k)
        if (samples[k] != arena.slot(k)) return nullptr;
    return &arena;
}

void PointCloud::buildInArenaOrder(Octree& tree, const SampleArena& arena) {
    // The cell keys take the storage of the list while the tree is built, 8 bytes each like the
    // list's pointers on a 64-bit system; with smaller pointers they get storage of their own.
    // The build moves the samples within their slots, and at every moment slot k holds list
    // position listPositions[k], from which the list is written back, done or failed.
    const std::uint32_t n = static_cast<std::uint32_t>(samples.size());
    std::vector<std::uint32_t> listPositions(n);
    std::vector<std::uint64_t> ownKeys;
    void* storage = samples.data();
    if (sizeof(PointSample*) < sizeof(std::uint64_t)) {
        ownKeys.resize(n);
        storage = ownKeys.data();
    }
    for (std::uint32_t k = 0; k < n; ++k)
        listPositions[k] = k;
    auto writeListBack = [&] {
        for (std::uint32_t k = 0; k < n; ++k)
            samples[listPositions[k]] = arena.slot(k);
    };
    try {
        buildOverCellKeys(tree.root, arena, CellKeys(storage), listPositions.data(), n,
                          tree.maxDepth, tree.leafCapacity);
    } catch (...) {
        writeListBack();
        throw;
    }
    tree.sampleCount += static_cast<std::int32_t>(n);
    writeListBack();
}

bool PointCloud::holdsOnlyFloatArraySamples() const {
    for (const PointSample* sample : samples)
        if (!sample || typeid(*sample) != typeid(FloatArrayPointSample)) return false;
    return true;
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
