#include "spatial/Octree.h"

#include "cloud/PointSample.h"
#include "spatial/FilteredValueQuery.h"
#include "spatial/NearestSampleQuery.h"
#include "spatial/OctreeBuild.h"
#include "spatial/OctreeCells.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace qz {

namespace {

int lowestBit(unsigned bits) {
#if defined(__GNUC__)
    return __builtin_ctz(bits);
#else
    int i = 0;
    while (!(bits & 1u)) {
        bits >>= 1;
        ++i;
    }
    return i;
#endif
}

// Which children's closed cells, widened by r, contain q: bit i for child i. A child is out of
// reach only when on some axis min - r > q or max + r < q; a comparison involving NaN rules
// nothing out. The tests are made once per axis and half: the lower half spans [min, centre],
// the upper half [centre, max], exactly the cells that a split gives its children.
unsigned childrenReached(const BoundingBox& box, const Vec3& centre, const Vec3& q, float r) {
    // Every comparison is made (no short cuts), so that the tests compile without branches.
    const bool xLow = !((box.min.x - r > q.x) | (centre.x + r < q.x));
    const bool xHigh = !((centre.x - r > q.x) | (box.max.x + r < q.x));
    const bool yLow = !((box.min.y - r > q.y) | (centre.y + r < q.y));
    const bool yHigh = !((centre.y - r > q.y) | (box.max.y + r < q.y));
    const bool zLow = !((box.min.z - r > q.z) | (centre.z + r < q.z));
    const bool zHigh = !((centre.z - r > q.z) | (box.max.z + r < q.z));
    const unsigned x = (0x55u & (0u - unsigned(xLow))) | (0xaau & (0u - unsigned(xHigh)));
    const unsigned y = (0x33u & (0u - unsigned(yLow))) | (0xccu & (0u - unsigned(yHigh)));
    const unsigned z = (0x0fu & (0u - unsigned(zLow))) | (0xf0u & (0u - unsigned(zHigh)));
    return x & y & z;
}

// Asks for the reached children at once, before the first of them is entered.
void prefetchChildren(const OctreeNode& node, unsigned reached) {
#if defined(__GNUC__)
    for (; reached; reached &= reached - 1u)
        __builtin_prefetch(&node.children[lowestBit(reached)]);
#else
    (void)node;
    (void)reached;
#endif
}

// A child worth entering: an inner node, or a leaf that holds samples.
bool holdsSamples(const OctreeNode& node) { return node.children || !node.samples.empty(); }

const FloatArrayPointSample& asFloatArray(const PointSample* sample) {
    return static_cast<const FloatArrayPointSample&>(*sample);
}

// Calls visit(sample) for every sample of a leaf in list order; a run is walked by address.
template <class Visit> void forEachSample(const LeafSamples& leaf, Visit&& visit) {
    const std::size_t n = leaf.size();
    if (const FloatArrayPointSample* run = leaf.run()) {
#if defined(__GNUC__)
        for (std::size_t i = 0; i < n; ++i)
            __builtin_prefetch(&run[i].position);
#endif
        for (std::size_t i = 0; i < n; ++i)
            visit(run[i]);
        return;
    }
    // Samples of a list lie anywhere: every one is asked for at once, so that the reads overlap.
    PointSample* const* list = leaf.list();
#if defined(__GNUC__)
    for (std::size_t i = 0; i < n; ++i)
        __builtin_prefetch(&list[i]->position);
#endif
    for (std::size_t i = 0; i < n; ++i)
        visit(asFloatArray(list[i]));
}

} // namespace

OctreeNode::~OctreeNode() { delete[] children; }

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
            insert(children[childIndex(centre, sample->position)], sample, depth + 1);
    } catch (...) {
        sampleCount = countBefore;
        throw;
    }

    node.children = children.release();
    sampleCount -= static_cast<std::int32_t>(node.samples.size());
    node.samples.clear();
}

std::vector<std::uint32_t> Octree::build(const std::vector<PointSample*>& samples,
                                         const std::vector<PointSample*>* places) {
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
}

void Octree::searchNearest(const OctreeNode& node, const Vec3& position, float& r,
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
            searchNearest(child, q, r, query);
            if (r != before) reached &= childrenReached(node.box, centre, q, r);
        }
        return;
    }
    float r2 = r * r;
    forEachSample(node.samples, [&](const FloatArrayPointSample& sample) {
        const float d2 = squaredDistance(q, sample.position);
        if (d2 < r2 && query.consider(sample, d2)) {
            // The radius shrinks to the distance of the accepted sample.
            r2 = d2;
            r = std::sqrt(d2);
        }
    });
}

void Octree::searchRadius(const OctreeNode& node, const Vec3& position, float r,
                          FilteredValueQuery& query) const {
    const Vec3 q = position;
    if (node.children) {
        const Vec3 centre = node.box.center();
        const unsigned all = childrenReached(node.box, centre, q, r);
        prefetchChildren(node, all);
        for (unsigned reached = all; reached; reached &= reached - 1u) {
            const OctreeNode& child = node.children[lowestBit(reached)];
            if (holdsSamples(child)) searchRadius(child, q, r, query);
        }
        return;
    }
    const float r2 = r * r;
    forEachSample(node.samples, [&](const FloatArrayPointSample& sample) {
        const float d2 = squaredDistance(q, sample.position);
        if (d2 < r2) query.accumulate(sample, d2);
    });
}

} // namespace qz
