#include "spatial/OctreeBuild.h"

#include "cloud/PointSample.h"
#include "spatial/Octree.h"
#include "spatial/OctreeCells.h"
#include "spatial/OctreeLevels.h"
#include "support/ShortSort.h"

#include <algorithm>
#include <memory>

namespace qz {

namespace {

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
    sortShortRun(records, count,
                 [](const BuildRecord& a, const BuildRecord& b) { return a.index < b.index; });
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

// The steps of the level loop over the records dealt into one of the two buffers.
struct LevelSteps {
    BuildState& state;
    bool inSpare;

    bool staysLeaf(std::uint32_t count, std::uint32_t depth) const {
        return qz::staysLeaf(state, count, depth);
    }
    void leaf(OctreeNode& child, std::uint32_t offset, std::uint32_t count) {
        buildLeaf(state, child, offset, count, inSpare);
    }
    void node(OctreeNode& child, std::uint32_t depth, std::uint32_t offset, std::uint32_t count) {
        buildNode(state, child, depth, offset, count, inSpare);
    }
};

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
    LevelSteps steps{state, !inSpare};
    buildLevels(steps, node, depth, levels, offset, starts, 0, buckets);
}

} // namespace

std::vector<std::uint32_t> buildTopDown(OctreeNode& root, const std::vector<PointSample*>& samples,
                                        const std::vector<PointSample*>* places,
                                        std::vector<PointSample*>& leafList, std::uint32_t maxDepth,
                                        std::uint32_t leafCapacity) {
    const std::uint32_t n = static_cast<std::uint32_t>(samples.size());
    std::vector<std::uint32_t> order(n);
    if (!places) leafList.assign(n, nullptr);

    BuildState state{samples,
                     places,
                     std::vector<BuildRecord>(n),
                     std::vector<BuildRecord>(n),
                     order,
                     leafList,
                     maxDepth,
                     leafCapacity};
    for (std::uint32_t i = 0; i < n; ++i)
        state.records[i] = {samples[i]->position, i};
    buildNode(state, root, 0, 0, n, false);
    return order;
}

} // namespace qz
