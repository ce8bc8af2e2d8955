#pragma once

#include "cloud/PointSampleFactory.h"
#include "cloud/SampleList.h"
#include "cloud/SampleSlabs.h"
#include "io/FileFormat.h"
#include "spatial/BoundingBox.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace qz {

class Octree;
class PointCloudVisitor;
class PointSample;
class QZRWLock;

// An in-memory cloud: it owns its samples (kept in insertion order), its octree and its
// read/write lock.
//
// Threading guarantees: addSample and rebuildOctree hold the lock exclusively, lookups hold it
// shared, so lookups may run together with each other and with those two. clear, the
// destructor and getSampleFactory take no lock and must not overlap any other use. While a
// LoadingHold lives, the cloud is known to its thread alone and the hold keeps the lock.
class PointCloud {
public:
    // Takes ownership of `lock`; without one the cloud creates a real read/write lock.
    explicit PointCloud(QZRWLock* lock = nullptr);
    virtual ~PointCloud();
    PointCloud(const PointCloud&) = delete;
    PointCloud& operator=(const PointCloud&) = delete;

    // The factory that makes samples of this cloud's kind (the base factory here).
    virtual const PointSampleFactory& getSampleFactory() const;

    // Takes ownership of `sample`, appends it, grows the box, and inserts it into the octree
    // when there is one.
    void addSample(PointSample* sample);
    // Replaces the octree by one over the current box (depth limit 20, leaf capacity 40)
    // holding every sample in list order. If it runs out of memory the cloud is left with no
    // octree and the exception propagates; the lock is released either way. A cloud of
    // FloatArrayPointSamples then lays its samples out in leaf order: the list keeps its order
    // of samples, but a sample may now live at another address.
    void rebuildOctree();
    // Lets the visitor read a whole source into this cloud.
    void accept(PointCloudVisitor& visitor);
    // Deletes every sample and resets the box; the octree's root keeps its cell.
    void clear();

    // Holds the cloud's write lock from its construction to its destruction, for a cloud that
    // only the calling thread knows (one being loaded, before it is handed out): addSample and
    // rebuildOctree then find the lock held and do not take it once per call. A cloud that
    // other threads may see must not be given a hold; once the hold ends, every call takes the
    // lock again. Not nested.
    class LoadingHold {
    public:
        explicit LoadingHold(PointCloud& cloud);
        ~LoadingHold();
        LoadingHold(const LoadingHold&) = delete;
        LoadingHold& operator=(const LoadingHold&) = delete;

    private:
        PointCloud& cloud_;
    };

    static constexpr std::uint32_t kOctreeMaxDepth = 20;
    static constexpr std::uint32_t kOctreeLeafCapacity = 40;

protected:
    // The slots of the samples that the cloud's factory makes (before `samples`, which keeps
    // their numbers, and gone after it).
    SampleArena sampleSlots_;

public:
    SampleList samples{&sampleSlots_};
    // The file's object-to-world matrix, the identity until a reader copies it in. Nothing in
    // the library applies it: it is for code that holds the cloud itself (tools, tests).
    float objectToWorld[format::kMatrixElements];
    BoundingBox boundingBox;
    std::unique_ptr<Octree> octree;
    std::unique_ptr<QZRWLock> lock;

private:
    void appendSample(PointSample* sample);
    void replaceOctree();
    bool holdsOnlyFloatArraySamples() const;
    // Whether the list holds exactly the slots 0, 1, 2, ... of the cloud's arena, in order.
    bool listsArenaInOrder() const;
    void buildInArenaOrder(Octree& tree);

    // Set while a LoadingHold keeps the write lock.
    bool loadingHold_ = false;
};

// A cloud of FloatArrayPointSamples with `valueCount` floats each.
class FloatArrayPointCloud final : public PointCloud {
public:
    explicit FloatArrayPointCloud(std::uint32_t valueCount);
    ~FloatArrayPointCloud() override;

    const PointSampleFactory& getSampleFactory() const override;

    std::uint32_t valueCount;
    FloatArrayPointSampleFactory sampleFactory;
};

} // namespace qz
