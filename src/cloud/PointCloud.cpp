#include "cloud/PointCloud.h"

#include "cloud/PointSample.h"
#include "io/PointCloudVisitor.h"
#include "spatial/Octree.h"
#include "support/QZRWLock.h"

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

void PointCloud::addSample(PointSample* sample) {
    WriteGuard hold(*lock);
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
    WriteGuard hold(*lock);
    octree.reset();
    std::unique_ptr<Octree> fresh(new Octree(boundingBox, kOctreeMaxDepth, kOctreeLeafCapacity));
    for (PointSample* sample : samples)
        fresh->insert(fresh->root, sample, 0);
    octree = std::move(fresh);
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
