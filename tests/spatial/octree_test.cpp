/*
 * Checks the shape of the octree after inserts, rebuilds and a clear: which cells split, which
 * child a sample lands in and what each leaf holds. Some tests insert straight into an Octree made
 * with a depth limit of 20 and a leaf capacity of 40, using samples kept alive by SampleSet. The
 * others go through a cloud, whose rebuildOctree makes the tree from its own list. Recursive
 * helpers walk the finished tree to find a sample, count what is held or compare two trees.
 */
#include "spatial/Octree.h"

#include "cloud/PointCloud.h"
#include "cloud/PointSample.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace {

using qz::BoundingBox;
using qz::FloatArrayPointSample;
using qz::Octree;
using qz::OctreeNode;
using qz::Vec3;

// Samples owned by the test; octrees only point at them.
struct SampleSet {
    // Each sample is allocated on its own, so growing this vector moves only the owning pointers
    // and the addresses already given to a tree stay valid.
    std::vector<std::unique_ptr<FloatArrayPointSample>> owned;
    qz::PointSample* add(Vec3 p) {
        owned.push_back(std::make_unique<FloatArrayPointSample>());
        owned.back()->position = p;
        return owned.back().get();
    }
};

BoundingBox box(Vec3 min, Vec3 max) {
    BoundingBox b;
    b.min = min;
    b.max = max;
    return b;
}

// The leaf that holds `s`, and its depth; null when no leaf holds it.
const OctreeNode* leafOf(const OctreeNode& node, const qz::PointSample* s, int depth, int* found) {
    if (!node.children) {
        for (const qz::PointSample* held : node.samples)
            if (held == s) {
                *found = depth;
                return &node;
            }
        return nullptr;
    }
    for (int i = 0; i < 8; ++i)
        if (const OctreeNode* leaf = leafOf(node.children[i], s, depth + 1, found)) return leaf;
    return nullptr;
}

// Checks the invariants after any operation; returns the number of sample pointers held.
std::size_t checkInvariants(const Octree& tree, const OctreeNode& node, std::uint32_t depth) {
    if (node.children) {
        EXPECT_TRUE(node.samples.empty());
        std::size_t n = 0;
        for (int i = 0; i < 8; ++i)
            n += checkInvariants(tree, node.children[i], depth + 1);
        return n;
    }
    // A leaf at the depth limit cannot split any more and may hold any number, so the capacity
    // binds only above it.
    if (depth < tree.maxDepth) {
        EXPECT_LE(node.samples.size(), tree.leafCapacity);
    }
    return node.samples.size();
}

bool sameTree(const OctreeNode& a, const OctreeNode& b) {
    // Compares the bits of the cells, so even a difference in rounding, or 0 against -0, counts as
    // a different tree.
    if (std::memcmp(&a.box, &b.box, sizeof a.box) != 0) return false;
    if ((a.children == nullptr) != (b.children == nullptr)) return false;
    if (a.samples != b.samples) return false;
    // Both nodes are split or both are leaves by now, so testing one is enough.
    if (a.children) {
        for (int i = 0; i < 8; ++i)
            if (!sameTree(a.children[i], b.children[i])) return false;
    }
    return true;
}

TEST(Octree, RootCellIsTheCubeOnTheLongestSideFromTheMinCorner) {
    Octree tree(box({0, 0, 0}, {10, 1, 2}), 20, 40);
    EXPECT_EQ(tree.root.box.min.x, 0.0f);
    EXPECT_EQ(tree.root.box.max.x, 10.0f);
    EXPECT_EQ(tree.root.box.max.y, 10.0f);
    EXPECT_EQ(tree.root.box.max.z, 10.0f);
    EXPECT_EQ(tree.root.children, nullptr);
    EXPECT_EQ(tree.sampleCount, 0);

    // The first split of the root sends everything to child 0 (x <= 5) or child 1 (x > 5).
    SampleSet set;
    // Sample 41 forces the split. The centre is 5 on each axis: i = 20 gives x = 5.0 exactly,
    // which stays in the lower half, so 21 samples go to child 0 and 20 to child 1. y is at most 1
    // and z at most 2, so no other child gets one.
    for (int i = 0; i <= 40; ++i)
        tree.insert(tree.root, set.add({i * 0.25f, float(i % 2), float(i % 3)}), 0);
    ASSERT_NE(tree.root.children, nullptr);
    EXPECT_EQ(tree.root.children[0].samples.size(), 21u); // 0, 0.25, ..., 5.0
    EXPECT_EQ(tree.root.children[1].samples.size(), 20u);
    for (int i = 2; i < 8; ++i)
        EXPECT_TRUE(tree.root.children[i].samples.empty()) << i;
    EXPECT_EQ(tree.root.children[1].box.min.x, 5.0f);
    EXPECT_EQ(tree.root.children[1].box.max.x, 10.0f);
    EXPECT_EQ(tree.root.children[1].box.max.y, 5.0f);
}

TEST(Octree, TheFortyFirstSampleSplitsTheRootLeaf) {
    SampleSet set;
    Octree tree(box({0, 0, 0}, {1, 1, 1}), 20, 40);
    // The capacity is inclusive: forty samples still fit in one leaf.
    for (int i = 0; i < 40; ++i)
        tree.insert(tree.root, set.add({i / 40.0f, i / 40.0f, i / 40.0f}), 0);
    EXPECT_EQ(tree.root.children, nullptr);
    EXPECT_EQ(tree.root.samples.size(), 40u);
    tree.insert(tree.root, set.add({1, 1, 1}), 0);
    ASSERT_NE(tree.root.children, nullptr);
    EXPECT_TRUE(tree.root.samples.empty());
    EXPECT_EQ(tree.sampleCount, 41);
    EXPECT_EQ(checkInvariants(tree, tree.root, 0), 41u);
    // Samples keep their arrival order inside each leaf.
    EXPECT_EQ(tree.root.children[0].samples.front(), set.owned[0].get());
}

TEST(Octree, CentrePlanesAndNaNGoToTheLowerHalf) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The child number adds 1 when x is above the centre, 2 for y and 4 for z. With the centre at
    // 1, {-5, 1.5, 9} gives 0 + 2 + 4 = 6. A comparison with NaN is false and adds nothing, so
    // {nan, 2, nan} gives 2.
    const struct {
        Vec3 p;
        int child;
    } cases[] = {
        {{1, 1, 1}, 0}, {{1.001f, 1, 1}, 1}, {{1, 1.001f, 1}, 2}, {{1, 1, 1.001f}, 4},
        {{2, 2, 2}, 7}, {{nan, 2, nan}, 2},  {{-5, 1.5f, 9}, 6}, // outside the cell: still sorted
                                                                 // by the centre comparisons
    };
    for (const auto& c : cases) {
        SampleSet set;
        Octree tree(box({0, 0, 0}, {2, 2, 2}), 20, 40);
        // Neither leaf is full after this, so the probe causes no further split and must lie
        // directly in a child of the root.
        for (int i = 0; i < 41; ++i) // split the root into leaves holding 21 and 20
            tree.insert(tree.root, set.add(i % 2 ? Vec3{1.5f, 1.5f, 1.5f} : Vec3{.5f, .5f, .5f}),
                        0);
        ASSERT_NE(tree.root.children, nullptr);
        qz::PointSample* probe = set.add(c.p);
        tree.insert(tree.root, probe, 0);
        int depth = -1;
        const OctreeNode* leaf = leafOf(tree.root, probe, 0, &depth);
        ASSERT_NE(leaf, nullptr);
        EXPECT_EQ(leaf, &tree.root.children[c.child]) << c.p.x << " " << c.p.y << " " << c.p.z;
    }
}

TEST(Octree, CoincidentSamplesStopAtTheDepthLimit) {
    SampleSet set;
    // A cell of no size has its centre at 3 too, and nothing is above it, so every split sends all
    // samples to child 0 again. The 41st insert therefore splits at depths 0 to 19 and ends in a
    // leaf at depth 20.
    Octree tree(box({3, 3, 3}, {3, 3, 3}), 20, 40);
    for (int i = 0; i < 41; ++i)
        tree.insert(tree.root, set.add({3, 3, 3}), 0);
    EXPECT_EQ(tree.sampleCount, 41);
    const OctreeNode* node = &tree.root;
    for (int depth = 0; depth < 20; ++depth) {
        ASSERT_NE(node->children, nullptr) << "depth " << depth;
        EXPECT_TRUE(node->samples.empty());
        for (int i = 1; i < 8; ++i) {
            EXPECT_EQ(node->children[i].children, nullptr);
            EXPECT_TRUE(node->children[i].samples.empty());
        }
        node = &node->children[0];
    }
    EXPECT_EQ(node->children, nullptr);
    EXPECT_EQ(node->samples.size(), 41u);
    // A 42nd at the limit is simply appended.
    tree.insert(tree.root, set.add({3, 3, 3}), 0);
    // `node` still points at the same leaf, because appending at the limit replaces no nodes.
    EXPECT_EQ(node->samples.size(), 42u);
    EXPECT_EQ(tree.sampleCount, 42);
}

TEST(Octree, SingleSampleCloudHasAPointRootCell) {
    qz::FloatArrayPointCloud cloud(1);
    auto* s = new FloatArrayPointSample;
    s->position = {2, -1, 4};
    cloud.addSample(s);
    cloud.rebuildOctree();
    EXPECT_EQ(cloud.octree->root.box.min.x, 2.0f);
    EXPECT_EQ(cloud.octree->root.box.max.x, 2.0f);
    EXPECT_EQ(cloud.octree->root.box.max.z, 4.0f);
    ASSERT_EQ(cloud.octree->root.samples.size(), 1u);
}

TEST(Octree, RebuildEqualsAFreshBuildAndClearKeepsTheCell) {
    qz::FloatArrayPointCloud cloud(1);
    std::uint32_t state = 12345;
    auto next = [&state] {
        // Unsigned arithmetic wraps, so the sequence is the same on every run. The top 24 bits fit
        // a float exactly, giving values from 0 up to but not including 1.
        state = state * 1664525u + 1013904223u;
        return float(state >> 8) / float(1 << 24);
    };
    for (int i = 0; i < 3000; ++i) {
        auto* s = new FloatArrayPointSample;
        s->position = {next() * 8, next() * 2, std::floor(next() * 4)}; // many on cell planes
        cloud.addSample(s);
    }
    cloud.rebuildOctree();
    // Added after the build: inserted into the existing tree.
    for (int i = 0; i < 500; ++i) {
        auto* s = new FloatArrayPointSample;
        // The ranges are wider than in the first batch (x up to 9, not 8), so some samples can
        // fall outside the cell already built.
        s->position = {next() * 9, next() * 3, next() * 5};
        cloud.addSample(s);
    }
    cloud.rebuildOctree();
    // Uses the box as it stands after the second rebuild, and inserts in list order with the same
    // limits as the cloud's tree; other limits would split differently.
    Octree fresh(cloud.boundingBox, 20, 40);
    for (qz::PointSample* s : cloud.samples)
        fresh.insert(fresh.root, s, 0);
    EXPECT_TRUE(sameTree(cloud.octree->root, fresh.root));
    EXPECT_EQ(cloud.octree->sampleCount, 3500);
    EXPECT_EQ(checkInvariants(*cloud.octree, cloud.octree->root, 0), 3500u);

    // Copied before the clear, which must drop the nodes but leave the root's box. The cloud's
    // list keeps the samples for the refill.
    const BoundingBox cell = cloud.octree->root.box;
    cloud.octree->clear();
    EXPECT_EQ(cloud.octree->root.children, nullptr);
    EXPECT_TRUE(cloud.octree->root.samples.empty());
    EXPECT_EQ(std::memcmp(&cell, &cloud.octree->root.box, sizeof cell), 0);
    // Refilled: splits again by the old centre.
    for (int i = 0; i < 41; ++i)
        cloud.octree->insert(cloud.octree->root, cloud.samples[i], 0);
    ASSERT_NE(cloud.octree->root.children, nullptr);
    // Child 7 is the upper half on all axes, so its lower corner is the old centre. The comparison
    // is exact, and another form of the midpoint could round differently.
    EXPECT_EQ(cloud.octree->root.children[7].box.min.x,
              cell.min.x + (cell.max.x - cell.min.x) * 0.5f);
}

TEST(Octree, EmptyCloudHasAnEmptyRootLeaf) {
    qz::FloatArrayPointCloud cloud(1);
    cloud.rebuildOctree();
    // An empty cloud still gets a tree, not a null pointer.
    ASSERT_NE(cloud.octree, nullptr);
    EXPECT_EQ(cloud.octree->root.children, nullptr);
    EXPECT_TRUE(cloud.octree->root.samples.empty());
}

} // namespace
