#include "cloud/PointCloud.h"

#include "cloud/LeafOrderLayout.h"
#include "cloud/PointSample.h"
#include "cloud/SampleSlabs.h"
#include "io/PointCloudVisitor.h"
#include "spatial/NodeBlocks.h"
#include "spatial/Octree.h"
#include "spatial/OctreeKeyBuild.h"
#include "support/QZRWLock.h"
#include "support/platform/PageBlocks.h"

#include <algorithm>
#include <memory>
#include <typeinfo>

namespace qz {

namespace {

// From this many samples on, a build's node blocks fill slabs of their own (a few thousand
// blocks, about one slab).
constexpr std::size_t kSlabbedTreeSamples = std::size_t(1) << 18;

} // namespace

PointCloud::PointCloud(QZRWLock* givenLock) : lock(givenLock ? givenLock : createRWLock(true)) {
    std::copy(format::kIdentityMatrix.begin(), format::kIdentityMatrix.end(), objectToWorld);
}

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
    // A large tree's nodes come out of slabs on large pages; a small one's from the heap.
    const SlabbedNodeBlocks nodeBlocks(samples.size() >= kSlabbedTreeSamples);
    std::unique_ptr<Octree> fresh(new Octree(boundingBox, kOctreeMaxDepth, kOctreeLeafCapacity));
    // The whole build counts list positions in 31 bits; a larger cloud is inserted one by one.
    if (samples.size() >= (std::size_t(1) << 31)) {
        for (PointSample* sample : samples)
            fresh->insert(fresh->root, sample, 0);
    } else if (listsArenaInOrder()) {
        // A cloud whose list holds the slots 0, 1, 2, ... of its arena, as a read leaves it, is
        // built over the cells' keys in place and its samples moved into leaf order within the
        // same slots.
        buildInArenaOrder(*fresh);
    } else {
        // Any other cloud of FloatArrayPointSamples hands the places of its samples out again in
        // leaf order: the leaves are built on the places, then the samples move there.
        std::vector<PointSample*> places = samples.pointers();
        const bool layOut = holdsOnlyFloatArraySamples();
        std::vector<std::uint32_t> leafOrder = fresh->build(places, layOut ? &places : nullptr);
        if (layOut) {
            layOutOverList(places, leafOrder);
            samples.assign(places);
        }
    }
    // The samples lie where they stay: the runs get their codes.
    fresh->codeRuns();
    fresh->makeLevelGrid();
    octree = std::move(fresh);
}

bool PointCloud::listsArenaInOrder() const {
    static_assert(kOctreeMaxDepth <= kMostKeyLevels, "a cell key holds every level of the tree");
    if (!samples.holdsSlots()) return false;
    const std::uint32_t* slots = const_cast<SampleList&>(samples).slots();
    for (std::size_t k = 0; k < samples.size(); ++k)
        if (slots[k] != k) return false;
    return true;
}

void PointCloud::buildInArenaOrder(Octree& tree) {
    // The list's slot numbers, 0, 1, 2, ... as the build starts, serve it as the list position
    // of each slot's sample, which moves with the sample; the cell keys get storage of their
    // own. At every moment slot k holds list position slots[k], and the list is written back
    // from that, done or failed: entry slots[k] names slot k.
    const std::uint32_t n = static_cast<std::uint32_t>(samples.size());
    // Two 32-bit words a key (read and written by value); the list is written back into the
    // same storage first.
    std::unique_ptr<std::uint32_t[]> keys(new std::uint32_t[2 * std::size_t(n)]);
    platform::adviseLargePages(keys.get(), 2 * sizeof(std::uint32_t) * std::size_t(n));
    std::uint32_t* slots = samples.slots();
    auto writeListBack = [&] {
        // Entry slots[k] = k, written into the keys' storage first (the entries lie anywhere,
        // so those ahead are asked for early), then copied over.
        std::uint32_t* entries = keys.get();
        constexpr std::uint32_t kAhead = 16;
        for (std::uint32_t k = 0; k < n; ++k) {
#if defined(__GNUC__)
            if (k + kAhead < n) __builtin_prefetch(&entries[slots[k + kAhead]], 1);
#endif
            entries[slots[k]] = k;
        }
        std::copy_n(entries, n, slots);
    };
    try {
        if (!buildOverCellKeys(tree.root, sampleSlots_, CellKeys(keys.get()), slots, n,
                               tree.maxDepth, tree.leafCapacity))
            tree.noteSampleOutsideCells();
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
    : PointCloud(nullptr), valueCount(count), sampleFactory(count, &sampleSlots_) {}

// The factory member is destroyed first, then the PointCloud part clears the samples.
FloatArrayPointCloud::~FloatArrayPointCloud() = default;

const PointSampleFactory& FloatArrayPointCloud::getSampleFactory() const { return sampleFactory; }

} // namespace qz
