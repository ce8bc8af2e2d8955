#pragma once

#include "spatial/BoundingBox.h"

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <vector>

namespace qz {

class PointSample;
class FloatArrayPointSample;
class NearestSampleQuery;
class FilteredValueQuery;

// The sample pointers of one leaf, in arrival order; non-owning. A leaf made by a whole build
// looks at its run of the tree's shared list, in which every leaf's samples follow each other,
// or, once the cloud has laid its samples out in leaf order, at a run of samples that lie one
// after the other in memory. The first sample inserted afterwards gives the leaf a list of its
// own.
class LeafSamples {
public:
    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = PointSample*;
        using difference_type = std::ptrdiff_t;
        using pointer = PointSample* const*;
        using reference = PointSample*;

        const_iterator(const LeafSamples& leaf, std::uint32_t i) : leaf_(&leaf), i_(i) {}
        PointSample* operator*() const { return (*leaf_)[i_]; }
        const_iterator& operator++() {
            ++i_;
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator before = *this;
            ++i_;
            return before;
        }
        bool operator==(const const_iterator& o) const { return i_ == o.i_ && leaf_ == o.leaf_; }
        bool operator!=(const const_iterator& o) const { return !(*this == o); }

    private:
        const LeafSamples* leaf_;
        std::uint32_t i_;
    };
    using iterator = const_iterator;
    using value_type = PointSample*;

    LeafSamples() = default;
    ~LeafSamples();
    LeafSamples(const LeafSamples&) = delete;
    LeafSamples& operator=(const LeafSamples&) = delete;

    const_iterator begin() const { return const_iterator(*this, 0); }
    const_iterator end() const { return const_iterator(*this, size_); }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    PointSample* front() const { return (*this)[0]; }
    PointSample* back() const { return (*this)[size_ - 1]; }
    PointSample* operator[](std::size_t i) const {
        return capacity_ == kRun ? runSample(i) : items_[i];
    }

    // A run of FloatArrayPointSamples one after the other: the first one, or null for a list.
    const FloatArrayPointSample* run() const {
        return capacity_ == kRun ? reinterpret_cast<const FloatArrayPointSample*>(items_) : nullptr;
    }
    // The list of pointers when the leaf is not a run.
    PointSample* const* list() const { return items_; }

    // Appends one pointer. If memory runs out the list stays as it was.
    void push_back(PointSample* sample);
    // Empties the list and frees what it owns.
    void clear();
    // Looks at `count` pointers of a list that outlives this one.
    void view(PointSample* const* first, std::uint32_t count);
    // Holds the `count` samples found at `places`: as a run when they lie one after the other,
    // otherwise in a list of its own. If memory runs out the leaf stays as it was.
    void place(PointSample* const* places, std::uint32_t count);
    // Where a viewed list starts, or null.
    PointSample* const* viewed() const { return capacity_ == 0 && size_ ? items_ : nullptr; }

    friend bool operator==(const LeafSamples& a, const LeafSamples& b);
    friend bool operator!=(const LeafSamples& a, const LeafSamples& b) { return !(a == b); }

private:
    static constexpr std::uint32_t kRun = 0xffffffffu;
    PointSample* runSample(std::size_t i) const;

    PointSample** items_ = nullptr;
    std::uint32_t size_ = 0;
    // 0 while the list is empty or viewed, kRun for a run; otherwise the list is owned.
    std::uint32_t capacity_ = 0;
};

// One cell of the octree. Children are eight nodes allocated as one block; a node with children
// has an empty sample list. Child i covers the upper half along x when bit 0 of i is set, along
// y for bit 1, along z for bit 2; the centre planes belong to both halves.
struct OctreeNode {
    OctreeNode() = default;
    ~OctreeNode();
    OctreeNode(const OctreeNode&) = delete;
    OctreeNode& operator=(const OctreeNode&) = delete;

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

    // The nearest-sample traversal. `radius` (linear, in position units) is read before each
    // child and lowered to the distance of every accepted sample.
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
    void split(OctreeNode& node, std::uint32_t depth);

    // The list that the leaves of a build look at, leaf after leaf.
    std::vector<PointSample*> leafList_;
};

} // namespace qz
