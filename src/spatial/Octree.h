#pragma once

#include "spatial/BoundingBox.h"
#include "spatial/LeafSamples.h"
#include "spatial/LevelGrid.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace qz {

class PointSample;
class NearestSampleQuery;
class FilteredValueQuery;

// One cell of the octree. Children are eight nodes allocated as one block; a node with children
// has an empty sample list. Child i covers the upper half along x when bit 0 of i is set, along
// y for bit 1, along z for bit 2; the centre planes belong to both halves.
struct OctreeNode {
    OctreeNode() = default;
    ~OctreeNode();
    OctreeNode(const OctreeNode&) = delete;
    OctreeNode& operator=(const OctreeNode&) = delete;

    // The blocks of children come from spatial/NodeBlocks.h: out of slabs while a large tree is
    // built, otherwise from the C++ heap.
    static void* operator new[](std::size_t bytes);
    static void operator delete[](void* block) noexcept;

    BoundingBox box;
    OctreeNode* children = nullptr;
    LeafSamples samples; // non-owning, in arrival order
};

// A point octree over the samples of one cloud; it never owns, copies or changes a sample.
//
// Threading guarantees: none of its own. The cloud's read/write lock guards it: insert, build
// and clear run under the exclusive lock, the two searches under the shared lock, and any
// number of searches may walk the tree at once.
class Octree {
public:
    // The root cell is the cube anchored at box.min whose edge is the longest side of `box`.
    Octree(const BoundingBox& box, std::uint32_t maxDepth, std::uint32_t leafCapacity);
    virtual ~Octree();
    Octree(const Octree&) = delete;
    Octree& operator=(const Octree&) = delete;

    // Places one sample below `node`, which lies at `depth`. Positions on a centre plane, and
    // NaN coordinates, go to the lower half; there is no test that the position is inside the
    // cell. A leaf that exceeds leafCapacity and is shallower than maxDepth splits. If memory
    // runs out during a split the tree is left as it was before the split.
    void insert(OctreeNode& node, PointSample* sample, std::uint32_t depth);

    // Fills a fresh tree (a root leaf without samples) with `samples`: the same tree as
    // inserting them one by one in list order, built top down. Returns the list positions of
    // the samples in leaf order (leaves in child order, each leaf's samples in arrival order).
    // With `places` (a list as long as `samples`), the leaves hold instead the samples found at
    // the same leaf positions of `places`: for a cloud that then moves its samples there. If
    // memory runs out the exception propagates and the tree is to be discarded.
    std::vector<std::uint32_t> build(const std::vector<PointSample*>& samples,
                                     const std::vector<PointSample*>* places = nullptr);

    // Drops every node below the root and empties the root's list; the root keeps its cell.
    void clear();

    // Gives every leaf that holds a run of at most 64 samples (one mask of a search) the codes of
    // its samples (spatial/SampleCodes.h), by which the searches rule samples out without
    // reading them; to be called once the samples lie where the leaves see them, and again
    // after they move. A sample inserted later makes its leaf a list without codes. If memory
    // runs out the exception propagates and the runs are left without codes (the searches then
    // read every sample, as they do a list's).
    void codeRuns();
    // The codes of a leaf's run, or null.
    const std::uint16_t* codesOf(const LeafSamples& leaf) const {
        const std::uint32_t first = leaf.firstCode();
        return first == LeafSamples::kNoCodes ? nullptr : codes_.data() + first;
    }

    // Makes the grid of one level's nodes by which the searches start below the root
    // (spatial/LevelGrid.h), at most one cell for every kSamplesPerGridCell samples; to be called
    // once the tree is built (64-bit builds only). Inserting a sample drops the grid. If memory
    // runs out the tree has no grid, and the searches start at the root.
    void makeLevelGrid();
    const LevelGrid& levelGrid() const { return grid_; }
    static constexpr std::size_t kSamplesPerGridCell = 4;

    // Tells the tree that a sample may lie outside its leaf's cell (a build over cell keys
    // found one outside the root cell); insert and build find such samples themselves.
    void noteSampleOutsideCells() { samplesOutsideCells_ = true; }
    // Whether the searches may leave out cells beyond the radius: no sample lies outside its
    // leaf's cell.
    bool prunesByDistance() const { return !samplesOutsideCells_; }

    // The nearest-sample traversal. `radius` (linear, in position units) is read before each
    // child and lowered to the distance of every accepted sample. The leaves are visited in the
    // walk's order and tested with the radius as it stands, whichever way the walk is made.
    void searchNearest(const OctreeNode& node, const Vec3& position, float& radius,
                       NearestSampleQuery& query) const;

    // The gathering traversal with a fixed `radius` (linear, in position units).
    void searchRadius(const OctreeNode& node, const Vec3& position, float radius,
                      FilteredValueQuery& query) const;

    std::uint32_t maxDepth;
    std::uint32_t leafCapacity;
    // Raised for every pointer appended to a leaf, lowered by what a splitting leaf hands down.
    std::int32_t sampleCount = 0;
    OctreeNode root;

private:
    // The most leaves that the filtered lookup gathers before it sums their samples.
    static constexpr std::size_t kMostLeaves = 256;
    // The leaves below `node` that a walk with the radius r enters, in the order of the walk,
    // into `leaves` (room for kMostLeaves), with their samples asked for; kMostLeaves + 1 when
    // there are more.
    std::size_t reachedLeaves(const OctreeNode& node, const Vec3& q, float r,
                              const OctreeNode** leaves) const;
    // The nearest-sample traversal into one child after the other.
    void walkNearest(const OctreeNode& node, const Vec3& position, float& radius,
                     NearestSampleQuery& query) const;
    // The gathering traversal into one child after the other.
    void walkRadius(const OctreeNode& node, const Vec3& position, float radius,
                    FilteredValueQuery& query) const;
    // Insertion below `node` without the check of the sample's place.
    void place(OctreeNode& node, PointSample* sample, std::uint32_t depth);
    void split(OctreeNode& node, std::uint32_t depth);
    // Whether p lies outside the root cell (a NaN coordinate does not).
    bool outsideRootCell(const Vec3& p) const;

    // The list that the leaves of a build look at, leaf after leaf.
    std::vector<PointSample*> leafList_;
    // The codes of the runs' samples, run after run, as codeRuns made them.
    std::vector<std::uint16_t> codes_;
    LevelGrid grid_;
    // Set once a sample may lie outside its leaf's cell (one inserted outside the root cell);
    // until then every sample lies in its leaf's cell, which the searches rely on to leave out
    // cells beyond the radius. The builds fill a tree over the box of their samples.
    bool samplesOutsideCells_ = false;
};

} // namespace qz
