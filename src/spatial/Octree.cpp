#include "spatial/Octree.h"

#include "cloud/PointSample.h"
#include "spatial/FilteredValueQuery.h"
#include "spatial/NearestSampleQuery.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace qz {

namespace {

// Strict comparisons: a coordinate equal to the centre's, or a NaN, selects the lower half.
int childIndex(const Vec3& centre, const Vec3& p) {
    return (centre.x < p.x ? 1 : 0) | (centre.y < p.y ? 2 : 0) | (centre.z < p.z ? 4 : 0);
}

// The cell of child i: [min, centre] or [centre, max] on each axis.
BoundingBox childCell(const BoundingBox& box, const Vec3& centre, int i) {
    BoundingBox cell;
    cell.min.x = (i & 1) ? centre.x : box.min.x;
    cell.max.x = (i & 1) ? box.max.x : centre.x;
    cell.min.y = (i & 2) ? centre.y : box.min.y;
    cell.max.y = (i & 2) ? box.max.y : centre.y;
    cell.min.z = (i & 4) ? centre.z : box.min.z;
    cell.max.z = (i & 4) ? box.max.z : centre.z;
    return cell;
}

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

// One sample during a top-down build: its position and its place in the cloud's list.
struct BuildRecord {
    Vec3 position;
    std::uint32_t index;
};

// The state of one top-down build. Leaves either look at the tree's shared list, filled in
// leaf order, or, when `places` is given, hold the samples found at the same leaf positions of
// `places`.
struct BuildState {
    const std::vector<PointSample*>& samples;
    const std::vector<PointSample*>* places;
    std::vector<BuildRecord> records;
    std::vector<BuildRecord> spare;
    std::vector<std::uint32_t>& order;
    std::vector<PointSample*>& leafList;
    std::uint32_t maxDepth;
    std::uint32_t leafCapacity;
};

} // namespace

LeafSamples::~LeafSamples() { clear(); }

PointSample* LeafSamples::runSample(std::size_t i) const {
    const FloatArrayPointSample* first = reinterpret_cast<const FloatArrayPointSample*>(items_);
    return const_cast<FloatArrayPointSample*>(first + i);
}

void LeafSamples::push_back(PointSample* sample) {
    if (capacity_ == 0 || capacity_ == kRun || size_ == capacity_) {
        // A list of its own, twice as long (a viewed list or a run is copied into it).
        const std::uint32_t count = size_;
        const std::uint32_t grown = std::max<std::uint32_t>(4, count * 2);
        PointSample** fresh = new PointSample*[grown];
        for (std::uint32_t i = 0; i < count; ++i)
            fresh[i] = (*this)[i];
        clear();
        items_ = fresh;
        size_ = count;
        capacity_ = grown;
    }
    items_[size_++] = sample;
}

void LeafSamples::clear() {
    if (capacity_ != 0 && capacity_ != kRun) delete[] items_;
    items_ = nullptr;
    size_ = 0;
    capacity_ = 0;
}

void LeafSamples::view(PointSample* const* first, std::uint32_t count) {
    clear();
    items_ = const_cast<PointSample**>(first);
    size_ = count;
}

void LeafSamples::place(PointSample* const* places, std::uint32_t count) {
    const unsigned char* first = reinterpret_cast<const unsigned char*>(places[0]);
    bool isRun = true;
    for (std::uint32_t i = 1; i < count && isRun; ++i)
        isRun = reinterpret_cast<const unsigned char*>(places[i]) ==
                first + i * sizeof(FloatArrayPointSample);
    if (isRun) {
        clear();
        items_ = reinterpret_cast<PointSample**>(const_cast<unsigned char*>(first));
        size_ = count;
        capacity_ = kRun;
        return;
    }
    PointSample** own = new PointSample*[count];
    std::copy_n(places, count, own);
    clear();
    items_ = own;
    size_ = count;
    capacity_ = count;
}

bool operator==(const LeafSamples& a, const LeafSamples& b) {
    return a.size_ == b.size_ && std::equal(a.begin(), a.end(), b.begin());
}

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

namespace {

// The records of a range lie in one of the two buffers; each partition deals them into the
// other.
BuildRecord* recordsOf(BuildState& state, bool inSpare) {
    return (inSpare ? state.spare : state.records).data();
}

bool staysLeaf(const BuildState& state, std::uint32_t count, std::uint32_t depth) {
    return count <= state.leafCapacity || depth >= state.maxDepth;
}

// A leaf of a top-down build over the records `state.records[offset, offset + count)`. The
// partitions do not keep the order, so the leaf sorts its records back into list order: the
// order in which one-by-one insertion would have brought them.
void buildLeaf(BuildState& state, OctreeNode& node, std::uint32_t offset, std::uint32_t count,
               bool inSpare) {
    BuildRecord* records = recordsOf(state, inSpare) + offset;
    auto byIndex = [](const BuildRecord& a, const BuildRecord& b) { return a.index < b.index; };
    if (count <= 64) {
        for (std::uint32_t j = 1; j < count; ++j) {
            const BuildRecord r = records[j];
            std::uint32_t k = j;
            for (; k > 0 && byIndex(r, records[k - 1]); --k)
                records[k] = records[k - 1];
            records[k] = r;
        }
    } else {
        std::sort(records, records + count, byIndex);
    }
    for (std::uint32_t j = 0; j < count; ++j)
        state.order[offset + j] = records[j].index;
    if (count == 0) return;
    if (state.places) {
        node.samples.place(state.places->data() + offset, count);
        return;
    }
    PointSample** leaf = state.leafList.data() + offset;
    for (std::uint32_t j = 0; j < count; ++j)
        leaf[j] = state.samples[records[j].index];
    node.samples.view(leaf, count);
}

void buildNode(BuildState& state, OctreeNode& node, std::uint32_t depth, std::uint32_t offset,
               std::uint32_t count, bool inSpare);

// Gives an inner node its children, whose records are already sorted into the buckets
// [first, first + span) of `starts` (positions relative to `offset`), eight groups of span / 8
// in child order. Below `levels` the buckets end and each child starts a new partition.
void buildLevels(BuildState& state, OctreeNode& node, std::uint32_t depth, std::uint32_t levels,
                 std::uint32_t offset, const std::uint32_t* starts, std::uint32_t first,
                 std::uint32_t span, bool inSpare) {
    std::unique_ptr<OctreeNode[]> children(new OctreeNode[8]);
    const Vec3 centre = node.box.center();
    const std::uint32_t part = span / 8;
    for (int i = 0; i < 8; ++i) {
        OctreeNode& child = children[i];
        child.box = childCell(node.box, centre, i);
        const std::uint32_t lo = starts[first + i * part];
        const std::uint32_t count = starts[first + (i + 1) * part] - lo;
        if (levels == 1)
            buildNode(state, child, depth + 1, offset + lo, count, inSpare);
        else if (staysLeaf(state, count, depth + 1))
            buildLeaf(state, child, offset + lo, count, inSpare);
        else
            buildLevels(state, child, depth + 1, levels - 1, offset, starts, first + i * part, part,
                        inSpare);
    }
    node.children = children.release();
}

// One node of a top-down build, holding the records `state.records[offset, offset + count)` in
// any order. A node splits exactly when one-by-one insertion would have split it: when it holds
// more than the capacity and is shallower than the depth limit. A large node sorts its records
// by their cells up to three levels down in one partition (the cells below are made from the
// node's cell just as the splits will make them), so that each record is moved a third as
// often.
void buildNode(BuildState& state, OctreeNode& node, std::uint32_t depth, std::uint32_t offset,
               std::uint32_t count, bool inSpare) {
    if (staysLeaf(state, count, depth)) {
        buildLeaf(state, node, offset, count, inSpare);
        return;
    }
    const std::uint32_t wanted = count > 4096 ? 3 : (count > 512 ? 2 : 1);
    const std::uint32_t levels = std::min(wanted, state.maxDepth - depth);

    // The centres of the cells the partition looks at.
    const Vec3 centre = node.box.center();
    Vec3 centres1[8], centres2[64];
    if (levels >= 2) {
        for (int a = 0; a < 8; ++a) {
            const BoundingBox cell = childCell(node.box, centre, a);
            centres1[a] = cell.center();
            if (levels >= 3)
                for (int b = 0; b < 8; ++b)
                    centres2[a * 8 + b] = childCell(cell, centres1[a], b).center();
        }
    }
    auto bucketOf = [&](const Vec3& p) -> std::uint32_t {
        const std::uint32_t a = static_cast<std::uint32_t>(childIndex(centre, p));
        if (levels == 1) return a;
        const std::uint32_t b = static_cast<std::uint32_t>(childIndex(centres1[a], p));
        if (levels == 2) return a * 8 + b;
        return (a * 8 + b) * 8 + static_cast<std::uint32_t>(childIndex(centres2[a * 8 + b], p));
    };

    // Count each bucket's records, then deal them out in order into the other buffer, which
    // then holds this node's records.
    const std::uint32_t buckets = 1u << (3 * levels);
    std::uint32_t starts[513] = {};
    const BuildRecord* records = recordsOf(state, inSpare) + offset;
    for (std::uint32_t j = 0; j < count; ++j)
        ++starts[bucketOf(records[j].position) + 1];
    for (std::uint32_t b = 0; b < buckets; ++b)
        starts[b + 1] += starts[b];
    std::uint32_t next[512];
    std::copy_n(starts, buckets, next);
    BuildRecord* dealt = recordsOf(state, !inSpare) + offset;
    for (std::uint32_t j = 0; j < count; ++j)
        dealt[next[bucketOf(records[j].position)]++] = records[j];
    buildLevels(state, node, depth, levels, offset, starts, 0, buckets, !inSpare);
}

} // namespace

std::vector<std::uint32_t> Octree::build(const std::vector<PointSample*>& samples,
                                         const std::vector<PointSample*>* places) {
    const std::uint32_t n = static_cast<std::uint32_t>(samples.size());
    std::vector<std::uint32_t> order(n);
    if (!places) leafList_.assign(n, nullptr);

    BuildState state{samples,
                     places,
                     std::vector<BuildRecord>(n),
                     std::vector<BuildRecord>(n),
                     order,
                     leafList_,
                     maxDepth,
                     leafCapacity};
    for (std::uint32_t i = 0; i < n; ++i)
        state.records[i] = {samples[i]->position, i};
    buildNode(state, root, 0, 0, n, false);
    sampleCount += static_cast<std::int32_t>(n);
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
