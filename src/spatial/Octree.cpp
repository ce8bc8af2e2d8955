#include "spatial/Octree.h"

#include "cloud/PointSample.h"
#include "spatial/ChildReach.h"
#include "spatial/FilteredValueQuery.h"
#include "spatial/LevelGrid.h"
#include "spatial/NearestSampleQuery.h"
#include "spatial/NodeBlocks.h"
#include "spatial/OctreeBuild.h"
#include "spatial/OctreeCells.h"
#include "spatial/RunDistances.h"
#include "spatial/SampleCodes.h"
#include "support/platform/PageBlocks.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace qz {

namespace {

void prefetchLine(const void* at) {
#if defined(__GNUC__)
    __builtin_prefetch(at);
#else
    (void)at;
#endif
}

void prefetchNode(const OctreeNode& node) {
    prefetchLine(&node);
    prefetchLine(reinterpret_cast<const char*>(&node) + sizeof(OctreeNode) - 1);
}

// Asks for the reached children of a block at once, before the first of them is entered.
void prefetchChildren(const OctreeNode* children, unsigned reached) {
    for (; reached; reached &= reached - 1u)
        prefetchNode(children[lowestBit(reached)]);
}

void prefetchChildren(const OctreeNode& node, unsigned reached) {
    prefetchChildren(node.children, reached);
}

// Asks for the samples of a leaf: the lines of their positions and normals.
void prefetchSamples(const LeafSamples& leaf) {
#if defined(__GNUC__)
    const std::size_t n = leaf.size();
    if (const FloatArrayPointSample* run = leaf.run()) {
        for (std::size_t i = 0; i < n; ++i)
            __builtin_prefetch(&run[i].position);
    } else {
        PointSample* const* list = leaf.list();
        for (std::size_t i = 0; i < n; ++i)
            __builtin_prefetch(list[i]);
    }
#else
    (void)leaf;
#endif
}

// Asks for the codes of a leaf's run (spatial/SampleCodes.h).
void prefetchCodes(const std::uint16_t* codes, std::size_t n) {
#if defined(__GNUC__)
    for (std::size_t i = 0; i < n; i += 32)
        __builtin_prefetch(codes + i);
    __builtin_prefetch(codes + n - 1);
#else
    (void)codes;
    (void)n;
#endif
}

// Whether the nearest lookup gathers its leaves first: on 64-bit builds. The 32-bit builds,
// with half the registers and 64-bit masks made of two words, measured the walk child by child
// faster.
constexpr bool kGathersNearest = sizeof(void*) == 8;

// Whether the tree keeps a level grid: on 64-bit builds. In the 32-bit builds the filtered lookup
// measured 0.68 x its rate with the grid (its cell arithmetic in 64-bit integers and doubles),
// and the grid would take address space that a 32-bit host lacks.
constexpr bool kKeepsLevelGrid = sizeof(void*) == 8;

// The codes kept past the last run, so that the codes of every run can be read four at a time.
constexpr std::size_t kSpareCodes = 3;

// Asks for the lines of one sample of a run that a lookup reads: from its position to the end
// of its normal, and with `values` to the end of the sample. A slot may straddle two lines; a
// line is asked for once.
void prefetchSample(const FloatArrayPointSample& sample, bool values) {
#if defined(__GNUC__)
    const std::uintptr_t first = reinterpret_cast<std::uintptr_t>(&sample.position);
    const std::uintptr_t last = values ? reinterpret_cast<std::uintptr_t>(&sample + 1) - 1
                                       : reinterpret_cast<std::uintptr_t>(&sample.normal + 1) - 1;
    __builtin_prefetch(reinterpret_cast<const void*>(first));
    if ((first ^ last) >= 64) __builtin_prefetch(reinterpret_cast<const void*>(last));
#else
    (void)sample;
    (void)values;
#endif
}

// Asks for what the gathering lookup reads of a leaf first: the codes of its run when it has
// them, otherwise its samples.
void prefetchLeaf(const LeafSamples& leaf, const std::uint16_t* codes) {
    if (codes)
        prefetchCodes(codes, leaf.size());
    else
        prefetchSamples(leaf);
}

// Asks, for every reached child that is a leaf, for its samples. The reached children were asked
// for together, so reading one waits for all of them at once; their samples then arrive
// together too, instead of one leaf after the other.
void prefetchBelow(const OctreeNode& node, unsigned reached) {
    for (; reached; reached &= reached - 1u) {
        const int i = lowestBit(reached);
        const OctreeNode& child = node.children[i];
        if (!child.children) prefetchSamples(child.samples);
    }
}

// Calls f(leaf) for every leaf below `node`.
template <class F> void forEachLeaf(OctreeNode& node, F&& f) {
    if (!node.children) {
        f(node);
        return;
    }
    for (int i = 0; i < 8; ++i)
        forEachLeaf(node.children[i], f);
}

// A child worth entering: an inner node, or a leaf that holds samples.
bool holdsSamples(const OctreeNode& node) { return node.children || !node.samples.empty(); }

const FloatArrayPointSample& asFloatArray(const PointSample* sample) {
    return static_cast<const FloatArrayPointSample&>(*sample);
}

// Calls visit(sample, d2), in list order, for every sample of a leaf whose squared distance d2
// from q lies strictly below r2, which is read again before each sample (a visit may lower it).
// The walk has asked for the leaf's samples before.
// With kFourAtATime a run is measured four samples at a time (the same float operations per
// sample, so the same d2), which spares the gathering lookup, which admits a good part of what
// it measures, a branch on every sample; the nearest lookup, which admits few and then lowers r2,
// goes one by one. The samples of a list, which lie anywhere, go one by one.
template <bool kFourAtATime, class Visit>
void forEachWithin(const LeafSamples& leaf, const Vec3& q, const float& r2, Visit&& visit) {
    const std::size_t n = leaf.size();
    if (const FloatArrayPointSample* run = leaf.run()) {
        if (!kFourAtATime) {
            for (std::size_t i = 0; i < n; ++i) {
                const float d2 = squaredDistance(q, run[i].position);
                if (d2 < r2) visit(run[i], d2);
            }
            return;
        }
        for (std::size_t first = 0; first < n; first += kRunBlock) {
            const std::size_t m = std::min(kRunBlock, n - first);
            for (std::uint64_t within = samplesWithin(run + first, m, q, r2); within;
                 within &= within - 1u) {
                // The distance again, for the samples within: the same bits.
                const FloatArrayPointSample& sample = run[first + lowestBit(within)];
                const float d2 = squaredDistance(q, sample.position);
                if (d2 < r2) visit(sample, d2);
            }
        }
        return;
    }
    PointSample* const* list = leaf.list();
    for (std::size_t i = 0; i < n; ++i) {
        const FloatArrayPointSample& sample = asFloatArray(list[i]);
        const float d2 = squaredDistance(q, sample.position);
        if (d2 < r2) visit(sample, d2);
    }
}

// Appends to list[m, room) the `reached` children of a block that hold samples, in index order,
// asking for what a lookup reads first of those that are leaves, and sets `inner` when one of
// them has children. Returns false when they do not fit.
bool takeChildren(const Octree& tree, const OctreeNode* children, unsigned reached,
                  const OctreeNode** list, std::size_t& m, std::size_t room, bool& inner) {
    for (; reached; reached &= reached - 1u) {
        const OctreeNode& child = children[lowestBit(reached)];
        if (!holdsSamples(child)) continue;
        if (m == room) return false;
        list[m++] = &child;
        if (child.children)
            inner = true;
        else
            prefetchLeaf(child.samples, tree.codesOf(child.samples));
    }
    return true;
}

// A leaf whose samples get codes: a run of at most one mask.
bool codable(const LeafSamples& leaf) { return leaf.run() && leaf.size() <= kRunBlock; }

// Measures the codes of every gathered leaf that has them against r2 and asks for the samples
// they leave in, into leftIn[k] (bit i for sample i of leaves[k]), with their values when
// `values` (the lookup reads those of every sample it admits).
void askLeftIn(const Octree& tree, const OctreeNode* const* leaves, std::size_t n, const Vec3& q,
               float r2, bool values, std::uint64_t* leftIn) {
    for (std::size_t k = 0; k < n; ++k) {
        const LeafSamples& leaf = leaves[k]->samples;
        const std::uint16_t* codes = tree.codesOf(leaf);
        if (!codes) continue;
        leftIn[k] = codesWithin(codes, leaf.size(), leaves[k]->box, q, r2);
        const FloatArrayPointSample* run = leaf.run();
        for (std::uint64_t m = leftIn[k]; m; m &= m - 1u)
            prefetchSample(run[lowestBit(m)], values);
    }
}

// Calls visit(sample, d2), in list order, for every sample of a gathered leaf whose squared
// distance d2 lies strictly below r2, which is read again before each sample: of a leaf with
// codes only among those that `leftIn` names (askLeftIn's mask for it), of one without among all
// its samples, as forEachWithin measures them.
template <bool kFourAtATime, class Visit>
void forEachLeftIn(const Octree& tree, const LeafSamples& leaf, std::uint64_t leftIn, const Vec3& q,
                   const float& r2, Visit&& visit) {
    if (!tree.codesOf(leaf)) {
        forEachWithin<kFourAtATime>(leaf, q, r2, visit);
        return;
    }
    const FloatArrayPointSample* run = leaf.run();
    for (; leftIn; leftIn &= leftIn - 1u) {
        const FloatArrayPointSample& sample = run[lowestBit(leftIn)];
        const float d2 = squaredDistance(q, sample.position);
        if (d2 < r2) visit(sample, d2);
    }
}

} // namespace

OctreeNode::~OctreeNode() { delete[] children; }

void* OctreeNode::operator new[](std::size_t bytes) { return takeNodeBlock(bytes); }

void OctreeNode::operator delete[](void* block) noexcept {
    if (block) releaseNodeBlock(block);
}

Octree::Octree(const BoundingBox& box, std::uint32_t depthLimit, std::uint32_t capacity)
    : maxDepth(depthLimit), leafCapacity(capacity) {
    // A cube anchored at the box's min corner, edge = the longest side, no margin.
    const Vec3 s = box.extent();
    const float e = std::max(s.x, std::max(s.y, s.z));
    root.box.min = box.min;
    root.box.max = box.min + Vec3{e, e, e};

    // The extent and the sum are rounded, so min + e can fall short of the box's max (by an
    // ulp, or by far when one coordinate is huge): the cell then reaches the box's max on that
    // axis, so that every sample of the box lies in its leaf's cell and the searches find it.
    // An empty box (min above max) keeps the cell as computed.
    if (box.min.x <= box.max.x && box.min.y <= box.max.y && box.min.z <= box.max.z) {
        root.box.max.x = std::max(root.box.max.x, box.max.x);
        root.box.max.y = std::max(root.box.max.y, box.max.y);
        root.box.max.z = std::max(root.box.max.z, box.max.z);
    }
}

Octree::~Octree() = default;

void Octree::insert(OctreeNode& start, PointSample* sample, std::uint32_t depth) {
    // The level grid would miss the sample's leaf, or the split.
    grid_.clear();
    // A sample outside the root cell, or one placed below another node, may end in a leaf whose
    // cell does not hold it: from then on the searches rule out no cell by its distance.
    if (&start != &root || outsideRootCell(sample->position)) samplesOutsideCells_ = true;
    place(start, sample, depth);
}

void Octree::place(OctreeNode& start, PointSample* sample, std::uint32_t depth) {
    // Descend by the centre comparisons to the leaf on the sample's side of every plane.
    OctreeNode* node = &start;
    while (node->children) {
        node = &node->children[childIndex(node->box.center(), sample->position)];
        ++depth;
    }
    node->samples.push_back(sample);
    ++sampleCount;
    if (node->samples.size() > leafCapacity && depth < maxDepth) split(*node, depth);
}

void Octree::split(OctreeNode& node, std::uint32_t depth) {
    // Allocate the eight children as one block and give each its cell.
    std::unique_ptr<OctreeNode[]> children(new OctreeNode[8]);
    const Vec3 centre = node.box.center();
    for (int i = 0; i < 8; ++i)
        children[i].box = childCell(node.box, centre, i);

    // Hand every sample down in list order; a child that overflows splits in turn. If memory
    // runs out, the half-built children are dropped and the node stays the leaf it was.
    const std::int32_t countBefore = sampleCount;
    try {
        for (PointSample* sample : node.samples)
            place(children[childIndex(centre, sample->position)], sample, depth + 1);
    } catch (...) {
        sampleCount = countBefore;
        throw;
    }

    node.children = children.release();
    sampleCount -= static_cast<std::int32_t>(node.samples.size());
    node.samples.clear();
}

bool Octree::outsideRootCell(const Vec3& p) const {
    const BoundingBox& cell = root.box;
    return p.x < cell.min.x || p.x > cell.max.x || p.y < cell.min.y || p.y > cell.max.y ||
           p.z < cell.min.z || p.z > cell.max.z;
}

std::vector<std::uint32_t> Octree::build(const std::vector<PointSample*>& samples,
                                         const std::vector<PointSample*>* places) {
    for (const PointSample* sample : samples)
        if (outsideRootCell(sample->position)) samplesOutsideCells_ = true;
    std::vector<std::uint32_t> order =
        buildTopDown(root, samples, places, leafList_, maxDepth, leafCapacity);
    sampleCount += static_cast<std::int32_t>(samples.size());
    return order;
}

void Octree::clear() {
    delete[] root.children;
    root.children = nullptr;
    root.samples.clear();
    std::vector<PointSample*>().swap(leafList_);
    std::vector<std::uint16_t>().swap(codes_);
    grid_.clear();
    samplesOutsideCells_ = false;
}

void Octree::makeLevelGrid() {
    if (!kKeepsLevelGrid) return;
    grid_.make(root, static_cast<std::size_t>(std::max(sampleCount, 0)) / kSamplesPerGridCell);
}

void Octree::codeRuns() {
    // Drop the codes there were, and count the samples of the runs.
    std::vector<std::uint16_t>().swap(codes_);
    std::size_t count = 0;
    forEachLeaf(root, [&](OctreeNode& leaf) {
        leaf.samples.setFirstCode(LeafSamples::kNoCodes);
        if (codable(leaf.samples)) count += leaf.samples.size();
    });
    if (count == 0 || count >= LeafSamples::kNoCodes) return;
    // Fresh storage is not touched yet: it may still be given large pages.
    codes_.reserve(count + kSpareCodes);
    platform::adviseLargePages(codes_.data(), sizeof(std::uint16_t) * codes_.capacity());
    codes_.resize(count + kSpareCodes);
    // Each run's codes follow the previous run's, made from the leaf's cell.
    std::uint32_t next = 0;
    forEachLeaf(root, [&](OctreeNode& leaf) {
        if (!codable(leaf.samples)) return;
        const FloatArrayPointSample* run = leaf.samples.run();
        leaf.samples.setFirstCode(next);
        for (std::size_t i = 0; i < leaf.samples.size(); ++i)
            codes_[next++] = sampleCode(leaf.box, run[i].position);
    });
}

void Octree::searchNearest(const OctreeNode& node, const Vec3& position, float& r,
                           NearestSampleQuery& query) const {
    // The leaves in reach of the starting radius are gathered first, in the order of the walk,
    // and the samples that their codes leave in are asked for together. The leaves are then
    // taken in that order with the radius as it stands: a leaf's own cell, widened by it, is the
    // test the walk makes of it last, and its ancestors' cells, tested with a radius no smaller,
    // contain it. A leaf that the gathering left out (its cell lies beyond the sphere of the
    // starting radius) holds no sample that the walk would offer. A walk that reaches more
    // leaves than the list holds goes into the children one by one.
    if (!kGathersNearest) {
        walkNearest(node, position, r, query);
        return;
    }
    const OctreeNode* leaves[kMostLeaves];
    const std::size_t n = reachedLeaves(node, position, r, leaves);
    if (n > kMostLeaves) {
        walkNearest(node, position, r, query);
        return;
    }
    std::uint64_t leftIn[kMostLeaves];
    askLeftIn(*this, leaves, n, position, r * r, false, leftIn);
    for (std::size_t k = 0; k < n; ++k) {
        const OctreeNode& leaf = *leaves[k];
        // The node the lookup passed is entered without a test.
        if (&leaf != &node && !cellReached(leaf.box, position, r)) continue;
        float r2 = r * r;
        forEachLeftIn<false>(*this, leaf.samples, leftIn[k], position, r2,
                             [&](const FloatArrayPointSample& sample, float d2) {
                                 if (query.consider(sample, d2)) {
                                     // The radius shrinks to the distance of the accepted sample.
                                     r2 = d2;
                                     r = std::sqrt(d2);
                                 }
                             });
    }
}

void Octree::walkNearest(const OctreeNode& node, const Vec3& position, float& r,
                         NearestSampleQuery& query) const {
    const Vec3 q = position;
    if (node.children) {
        // Children in index order; r is read again for each, so an earlier child's accepted
        // sample narrows the tests of the later ones.
        // Each child's cell is made from the node's cell and centre as the split made it, so the
        // tests read nothing but the node itself. They are made again after a child that
        // lowered r; r only shrinks, so a child once out of reach stays so.
        const Vec3 centre = node.box.center();
        unsigned reached = childrenReached(node.box, centre, q, r);
        prefetchChildren(node, reached);
        while (reached) {
            const int i = lowestBit(reached);
            reached &= ~((2u << i) - 1u);
            const OctreeNode& child = node.children[i];
            if (!holdsSamples(child)) continue;
            const float before = r;
            walkNearest(child, q, r, query);
            if (r != before) reached &= childrenReached(node.box, centre, q, r);
        }
        return;
    }
    float r2 = r * r;
    prefetchSamples(node.samples);
    forEachWithin<false>(node.samples, q, r2, [&](const FloatArrayPointSample& sample, float d2) {
        if (query.consider(sample, d2)) {
            // The radius shrinks to the distance of the accepted sample.
            r2 = d2;
            r = std::sqrt(d2);
        }
    });
}

std::size_t Octree::reachedLeaves(const OctreeNode& node, const Vec3& q, float r,
                                  const OctreeNode** leaves) const {
    // From the root, the level grid gives the nodes of its depth in reach (and the leaves above
    // it), each tested by its own cell as its parent's test of it would, in the order of the
    // walk; the walk goes on from them. A node of the grid's depth comes as its cell and its
    // children, so that its children are asked for without reading it.
    //
    // Level by level: each inner node of a level is replaced by the children it enters, in
    // index order, and the children of the whole level are asked for at once; the leaves stay
    // in place. The list is thus at every level in the order of the walk.
    const bool byDistance = prunesByDistance();
    std::size_t n = 1;
    leaves[0] = &node;
    bool inner = node.children != nullptr;
    LevelGrid::Entry near[LevelGrid::kMostCells];
    const std::size_t c = &node == &root && !grid_.empty() ? grid_.entriesNear(q, r, near)
                                                           : LevelGrid::kMostCells + 1;
    if (c <= LevelGrid::kMostCells) {
        // An inner node of the grid's depth comes with its cell: the children it enters are
        // asked for at once, without waiting for the node itself. A leaf is asked for.
        unsigned reachedIn[LevelGrid::kMostCells];
        for (std::size_t k = 0; k < c; ++k) {
            const LevelGrid::Entry& e = near[k];
            reachedIn[k] = 0;
            if (e.leaf) {
                prefetchNode(*e.leaf);
            } else if (const BoundingBox cell = e.cell(); cellEntered(cell, q, r, byDistance)) {
                reachedIn[k] = childrenToVisit(cell, cell.center(), q, r, byDistance);
                prefetchChildren(e.children, reachedIn[k]);
            }
        }
        // In the walk's order: a leaf stays, an inner node makes way for its entered children
        // that hold samples.
        n = 0;
        inner = false;
        for (std::size_t k = 0; k < c; ++k) {
            const LevelGrid::Entry& e = near[k];
            if (e.leaf) {
                if (!cellEntered(e.leaf->box, q, r, byDistance)) continue;
                if (n == kMostLeaves) return kMostLeaves + 1;
                leaves[n++] = e.leaf;
                prefetchLeaf(e.leaf->samples, codesOf(e.leaf->samples));
                continue;
            }
            if (!takeChildren(*this, e.children, reachedIn[k], leaves, n, kMostLeaves, inner))
                return kMostLeaves + 1;
        }
    } else if (!node.children) {
        prefetchLeaf(node.samples, codesOf(node.samples));
    }
    const OctreeNode* next[kMostLeaves];
    unsigned reachedOf[kMostLeaves];
    while (inner) {
        for (std::size_t k = 0; k < n; ++k) {
            const OctreeNode& at = *leaves[k];
            reachedOf[k] =
                at.children ? childrenToVisit(at.box, at.box.center(), q, r, byDistance) : 0;
            prefetchChildren(at, reachedOf[k]);
        }
        std::size_t m = 0;
        inner = false;
        for (std::size_t k = 0; k < n; ++k) {
            const OctreeNode& at = *leaves[k];
            // A leaf stays; an inner node makes way for its children that hold samples.
            if (!at.children) {
                if (m == kMostLeaves) return kMostLeaves + 1;
                next[m++] = &at;
            } else if (!takeChildren(*this, at.children, reachedOf[k], next, m, kMostLeaves,
                                     inner)) {
                return kMostLeaves + 1;
            }
        }
        std::copy_n(next, m, leaves);
        n = m;
    }
    return n;
}

void Octree::searchRadius(const OctreeNode& node, const Vec3& position, float r,
                          FilteredValueQuery& query) const {
    // The leaves are gathered first, the nodes of a whole level asked for at once rather than
    // one subtree after the other; then their samples are summed leaf by leaf in the order of
    // the walk, as going into the children one by one would. A walk that reaches more leaves
    // than the list holds goes into the children one by one.
    const OctreeNode* leaves[kMostLeaves];
    const std::size_t n = reachedLeaves(node, position, r, leaves);
    if (n > kMostLeaves) {
        walkRadius(node, position, r, query);
        return;
    }
    // The codes of the runs were asked for with the leaves; the samples they leave in, of every
    // leaf, are asked for together before the first leaf is summed. A leaf without codes (a list,
    // or a run longer than one mask) is measured whole; the walk asked for its samples.
    const float r2 = r * r;
    std::uint64_t leftIn[kMostLeaves];
    askLeftIn(*this, leaves, n, position, r2, true, leftIn);
    for (std::size_t k = 0; k < n; ++k)
        forEachLeftIn<true>(
            *this, leaves[k]->samples, leftIn[k], position, r2,
            [&](const FloatArrayPointSample& sample, float d2) { query.accumulate(sample, d2); });
}

void Octree::walkRadius(const OctreeNode& node, const Vec3& position, float r,
                        FilteredValueQuery& query) const {
    const Vec3 q = position;
    const bool byDistance = prunesByDistance();
    if (node.children) {
        const Vec3 centre = node.box.center();
        const unsigned all = childrenToVisit(node.box, centre, q, r, byDistance);
        prefetchChildren(node, all);
        prefetchBelow(node, all);
        for (unsigned reached = all; reached; reached &= reached - 1u) {
            const OctreeNode& child = node.children[lowestBit(reached)];
            if (holdsSamples(child)) walkRadius(child, q, r, query);
        }
        return;
    }
    const float r2 = r * r;
    forEachWithin<true>(node.samples, q, r2, [&](const FloatArrayPointSample& sample, float d2) {
        query.accumulate(sample, d2);
    });
}

} // namespace qz
