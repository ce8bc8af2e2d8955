// The grid of one level's nodes, by which a search from the root starts below it: the nodes it
// gives, each tested by its own cell, must be exactly those a walk from the root enters at the
// grid's depth (and the leaves above it), in the walk's order.
#include "spatial/LevelGrid.h"

#include "common/InMemoryCloud.h"
#include "common/Lcg.h"
#include "spatial/ChildReach.h"
#include "spatial/CloudLookups.h"
#include "spatial/Octree.h"
#include "spatial/OctreeCells.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using qz::OctreeNode;
using qz::Vec3;

// Half in a small corner cluster (a deep tree there), half on a thin slab across the bottom of
// the root cell, whose upper part holds only empty leaves; shifted to `origin`.
std::unique_ptr<qz::FloatArrayPointCloud> clusteredCloud(Vec3 origin, float size) {
    qztest::Lcg random(0x0c7e);
    std::vector<qztest::SampleFields> entries;
    for (int i = 0; i < 20000; ++i) {
        const float s = i % 2 ? size / 80 : size;
        entries.push_back({{origin.x + random.range(0, s), origin.y + random.range(0, s),
                            origin.z + random.range(0, s / 8)},
                           {0, 0, 1},
                           {float(i)}});
    }
    return qztest::makeCloud(1, entries);
}

// The nodes a walk from the root enters down to `depth`, in its order: the nodes at that depth
// and the leaves with samples above it.
void walkTo(const OctreeNode& node, unsigned at, unsigned depth, const Vec3& q, float r,
            bool byDistance, std::vector<const OctreeNode*>& out) {
    if (at == depth || !node.children) {
        out.push_back(&node);
        return;
    }
    const unsigned reached = qz::childrenToVisit(node.box, node.box.center(), q, r, byDistance);
    for (int i = 0; i < 8; ++i) {
        const OctreeNode& child = node.children[i];
        if ((reached >> i & 1u) && (child.children || !child.samples.empty()))
            walkTo(child, at + 1, depth, q, r, byDistance, out);
    }
}

TEST(LevelGrid, TheNodesItGivesAreThoseTheWalkEntersInItsOrder) {
    struct Case {
        Vec3 origin;
        float size;
    };
    for (const Case c : {Case{{0, 0, 0}, 4}, Case{{-3.3f, 1e4f, 7.1f}, 0.37f},
                         Case{{16777216.0f, 0, 0}, 4096.0f}}) {
        auto cloud = clusteredCloud(c.origin, c.size);
        const OctreeNode& root = cloud->octree->root;
        for (std::size_t most : {std::size_t(64), std::size_t(4096), std::size_t(1) << 18}) {
            qz::LevelGrid grid;
            grid.make(root, most);
            ASSERT_FALSE(grid.empty()) << most;
            qztest::Lcg random(0x9e1d + most);
            std::size_t compared = 0;
            for (int k = 0; k < 3000; ++k) {
                // Queries in and around the root cell, some on cell bounds, radii from tiny to
                // several cells.
                const float edge = root.box.max.x - root.box.min.x;
                Vec3 q{root.box.min.x + random.range(-0.1f, 1.1f) * edge,
                       root.box.min.y + random.range(-0.1f, 1.1f) * edge,
                       root.box.min.z + random.range(-0.1f, 0.3f) * edge};
                if (k % 5 == 0) q.x = root.box.center().x;
                const float r = edge * std::pow(2.0f, -random.range(2, 14));
                for (bool byDistance : {false, true}) {
                    const OctreeNode* near[qz::LevelGrid::kMostCells];
                    const std::size_t n = grid.nodesNear(q, r, near);
                    if (n > qz::LevelGrid::kMostCells) continue;
                    std::vector<const OctreeNode*> entered;
                    for (std::size_t i = 0; i < n; ++i)
                        if (qz::cellEntered(near[i]->box, q, r, byDistance))
                            entered.push_back(near[i]);
                    std::vector<const OctreeNode*> walked;
                    walkTo(root, 0, grid.depth(), q, r, byDistance, walked);
                    ASSERT_EQ(entered, walked) << "query " << k << " radius " << r;
                    ++compared;
                }
            }
            EXPECT_GT(compared, 1000u) << most;
        }
    }
}

// The lookups take an inner node of the grid's depth by its cell and its children, without
// reading it: the cell must be the node's own, bit for bit, and the entries the nodes of
// nodesNear, in the same order.
TEST(LevelGrid, ItsEntriesNameTheNodesByTheirOwnCellsAndChildren) {
    for (const Vec3 origin : {Vec3{0, 0, 0}, Vec3{-3.3f, 1e4f, 7.1f}, Vec3{16777216.0f, 0, 0}}) {
        const float size = origin.x > 1e6f ? 4096.0f : 0.37f;
        auto cloud = clusteredCloud(origin, size);
        const OctreeNode& root = cloud->octree->root;
        std::size_t inner = 0;
        for (std::size_t most : {std::size_t(64), std::size_t(4096), std::size_t(1) << 18}) {
            qz::LevelGrid grid;
            grid.make(root, most);
            ASSERT_FALSE(grid.empty()) << most;
            qztest::Lcg random(0x51a7 + most);
            for (int k = 0; k < 2000; ++k) {
                // Every other query in the corner cluster, where the grid's deep cells have
                // children.
                const float edge = k % 2 ? size / 80 : root.box.max.x - root.box.min.x;
                const Vec3 q{root.box.min.x + random.range(-0.1f, 1.1f) * edge,
                             root.box.min.y + random.range(-0.1f, 1.1f) * edge,
                             root.box.min.z + random.range(-0.1f, 0.3f) * edge};
                const float r = edge * std::pow(2.0f, -random.range(2, 10));
                const OctreeNode* nodes[qz::LevelGrid::kMostCells];
                qz::LevelGrid::Entry entries[qz::LevelGrid::kMostCells];
                const std::size_t n = grid.nodesNear(q, r, nodes);
                ASSERT_EQ(grid.entriesNear(q, r, entries), n) << "query " << k;
                if (n > qz::LevelGrid::kMostCells) continue;
                for (std::size_t i = 0; i < n; ++i) {
                    const OctreeNode& node = *nodes[i];
                    if (!node.children) {
                        EXPECT_EQ(entries[i].leaf, &node) << "query " << k << " entry " << i;
                        continue;
                    }
                    ++inner;
                    EXPECT_EQ(entries[i].leaf, nullptr);
                    EXPECT_EQ(entries[i].children, node.children);
                    const qz::BoundingBox cell = entries[i].cell();
                    ASSERT_TRUE(cell.min.x == node.box.min.x && cell.min.y == node.box.min.y &&
                                cell.min.z == node.box.min.z && cell.max.x == node.box.max.x &&
                                cell.max.y == node.box.max.y && cell.max.z == node.box.max.z)
                        << "query " << k << " entry " << i;
                }
            }
        }
        EXPECT_GT(inner, 2000u) << origin.x;
    }
}

TEST(LevelGrid, ACellEnteredIsTheChildThatItsParentEnters) {
    qztest::Lcg random(0x3c11);
    const qz::BoundingBox cells[] = {{{0, 0, 0}, {1, 1, 1}},
                                     {{-0.3f, 2.1f, 7.7f}, {0.1f, 2.5f, 8.1f}},
                                     {{1000.125f, -3.0f, 0.0f}, {1000.126f, -2.999f, 0.001f}}};
    for (const qz::BoundingBox& box : cells)
        for (int k = 0; k < 20000; ++k) {
            const Vec3 e = box.extent();
            const Vec3 q{box.min.x + random.range(-0.5f, 1.5f) * e.x,
                         box.min.y + random.range(-0.5f, 1.5f) * e.y,
                         box.min.z + random.range(-0.5f, 1.5f) * e.z};
            const float r = e.x * random.range(0, 0.7f);
            const Vec3 centre = box.center();
            for (bool byDistance : {false, true}) {
                const unsigned reached = qz::childrenToVisit(box, centre, q, r, byDistance);
                for (int i = 0; i < 8; ++i)
                    ASSERT_EQ(qz::cellEntered(qz::childCell(box, centre, i), q, r, byDistance),
                              (reached >> i & 1u) != 0)
                        << "child " << i << " query " << k;
            }
        }
}

TEST(LevelGrid, ACellThatItsParentWouldNotMakeLeavesNoGrid) {
    auto cloud = clusteredCloud({0, 0, 0}, 4);
    OctreeNode& root = cloud->octree->root;
    OctreeNode* parent = nullptr;
    for (int i = 0; i < 8 && !parent; ++i)
        if (root.children[i].children) parent = &root.children[i];
    ASSERT_NE(parent, nullptr);
    float& bound = parent->children[5].box.max.x;
    const float kept = bound;
    bound = std::nextafter(bound, 1e30f);
    qz::LevelGrid grid;
    grid.make(root, 1 << 18);
    EXPECT_TRUE(grid.empty());
    bound = kept;
    grid.make(root, 1 << 18);
    EXPECT_FALSE(grid.empty());
}

TEST(LevelGrid, ASampleInsertedWhereTheGridSawAnEmptyLeafIsFound) {
    auto cloud = clusteredCloud({0, 0, 0}, 4);
    // High above the samples, in the root cell, where the leaves are empty.
    const Vec3 at{3.9f, 0.1f, 3.9f};
    auto* s = new qz::FloatArrayPointSample;
    s->position = at;
    s->normal = {0, 0, 1};
    s->values = {-7.0f};
    s->size = 1;
    cloud->addSample(s);
    float result[1] = {0};
    ASSERT_TRUE(qz::findNearestValue(*cloud, at, {0, 0, 1}, 1, 1e-3f, result));
    EXPECT_EQ(result[0], -7.0f);
    float sum[1] = {0};
    qz::filterValue(*cloud, at, {0, 0, 1}, 1, 1e-3f, 1, sum);
    EXPECT_EQ(sum[0], -7.0f);
}

} // namespace
