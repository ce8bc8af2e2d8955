// A sample's two-byte code places it in a sub-cell of its leaf; the searches leave out, unread,
// the samples whose sub-cells lie beyond the radius. Leaving one out must never drop a sample
// whose squared distance lies below the bound, and four codes at a time must give the mask of one
// at a time.
#include "spatial/SampleCodes.h"

#include "cloud/PointSample.h"
#include "common/InMemoryCloud.h"
#include "common/Lcg.h"
#include "common/PlainScan.h"
#include "spatial/Octree.h"
#include "spatial/RunDistances.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

using qz::BoundingBox;
using qz::Vec3;

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Cells where the slices are exact, rounded, tiny, far from the origin or degenerate.
const BoundingBox kCells[] = {
    {{0, 0, 0}, {1, 1, 1}},
    {{-0.3f, 2.1f, 7.7f}, {0.1f, 2.5f, 8.1f}},
    {{1000.125f, -3.0f, 0.0f}, {1000.126f, -2.999f, 0.001f}},
    {{16777216.0f, 0, 0}, {16777280.0f, 64, 64}},
    {{5, 5, 5}, {5, 5, 5}},
    {{-1e30f, -1e30f, -1e30f}, {1e30f, 1e30f, 1e30f}},
};

float inside(qztest::Lcg& random, float lo, float hi) {
    // The ends themselves now and then: they belong to the cell.
    switch (random.next() % 8) {
    case 0:
        return lo;
    case 1:
        return hi;
    default:
        return std::min(hi, std::max(lo, random.range(lo, hi)));
    }
}

TEST(SampleCodes, NoSampleWithinTheBoundIsLeftOut) {
    qztest::Lcg random(0xc0de5);
    std::vector<std::uint16_t> codes(qz::kRunBlock);
    std::vector<Vec3> positions(qz::kRunBlock);
    int leftOut = 0;
    for (const BoundingBox& cell : kCells) {
        const Vec3 size = cell.extent();
        for (int round = 0; round < 300; ++round) {
            for (std::size_t k = 0; k < positions.size(); ++k) {
                positions[k] = {inside(random, cell.min.x, cell.max.x),
                                inside(random, cell.min.y, cell.max.y),
                                inside(random, cell.min.z, cell.max.z)};
                codes[k] = qz::sampleCode(cell, positions[k]);
            }
            // Queries in and around the cell; radii from a sliver of a slice to the whole cell.
            const Vec3 q{cell.min.x + size.x * random.range(-0.5f, 1.5f),
                         cell.min.y + size.y * random.range(-0.5f, 1.5f),
                         cell.min.z + size.z * random.range(-0.5f, 1.5f)};
            const float r = (size.x + 1e-30f) * random.range(0.001f, 1.0f);
            const std::uint64_t maybe = qz::codesWithin(codes.data(), codes.size(), cell, q, r * r);
            for (std::size_t k = 0; k < positions.size(); ++k) {
                const bool within = qz::squaredDistance(q, positions[k]) < r * r;
                if (within) {
                    ASSERT_TRUE(maybe >> k & 1u) << "round " << round << ", sample " << k;
                } else if (!(maybe >> k & 1u)) {
                    ++leftOut;
                }
            }
        }
    }
    // The codes must actually rule samples out, or they only cost memory.
    EXPECT_GT(leftOut, 10000);
}

TEST(SampleCodes, ASampleOutsideItsCellOrWithANaNIsNeverLeftOut) {
    const BoundingBox cell{{0, 0, 0}, {1, 1, 1}};
    const Vec3 strays[] = {
        {1.5f, 0.5f, 0.5f}, {0.5f, -0.01f, 0.5f}, {kNaN, 0.5f, 0.5f}, {0.5f, 0.5f, kInf}};
    for (const Vec3& p : strays)
        EXPECT_EQ(qz::sampleCode(cell, p), qz::kUnplaced);
    const std::uint16_t unplaced[4] = {qz::kUnplaced, qz::kUnplaced, qz::kUnplaced, qz::kUnplaced};
    EXPECT_EQ(qz::codesWithin(unplaced, 4, cell, {100, 100, 100}, 1.0f), 0xfu);
    // A NaN radius rules nothing out; a NaN coordinate of the query is no gap on its axis.
    // The codes are read four at a time: those past the one measured count for nothing.
    const std::uint16_t corner[4] = {qz::sampleCode(cell, {0, 0, 0}), qz::kUnplaced, qz::kUnplaced,
                                     qz::kUnplaced};
    EXPECT_EQ(qz::codesWithin(corner, 1, cell, {100, 100, 100}, 1.0f), 0u);
    EXPECT_EQ(qz::codesWithin(corner, 1, cell, {100, 100, 100}, kNaN), 1u);
    EXPECT_EQ(qz::codesWithin(corner, 1, cell, {kNaN, 0, 0}, 1.0f), 1u);
    EXPECT_EQ(qz::codesWithin(corner, 1, cell, {kNaN, 100, 0}, 1.0f), 0u);
}

TEST(SampleCodes, FourAtATimeGivesTheMaskOfOneByOne) {
    qztest::Lcg random(0x4c0de);
    std::vector<std::uint16_t> codes(qz::kRunBlock);
    const float radii2[] = {0.0f, 1e-31f, 1e-6f, 0.01f, 0.25f, 1.0f, 3e38f, kInf, kNaN};
    for (const BoundingBox& cell : kCells)
        for (int round = 0; round < 50; ++round) {
            for (std::uint16_t& code : codes)
                code = random.next() % 7 == 0 ? qz::kUnplaced
                                              : static_cast<std::uint16_t>(random.next() & 0x7fffu);
            const Vec3 q{random.range(-2, 2), random.range(-2, 2),
                         random.next() % 9 == 0 ? kNaN : random.range(-2, 2)};
            for (float r2 : radii2)
                for (std::size_t n = 0; n <= qz::kRunBlock; n += (n < 9 ? 1 : 5))
                    ASSERT_EQ(qz::codesWithin(codes.data(), n, cell, q, r2),
                              qz::codesWithinOneByOne(codes.data(), n, cell, q, r2))
                        << "round " << round << ", n " << n << ", r2 " << r2;
        }
}

TEST(SampleCodes, ABuiltCloudCodesItsRunsAndAnInsertedSampleEndsThemForItsLeaf) {
    qztest::Lcg random(0xb17d);
    std::vector<qztest::SampleFields> entries;
    for (int i = 0; i < 2000; ++i)
        entries.push_back(
            {{random.range(0, 4), random.range(0, 4), random.range(0, 4)}, {0, 0, 1}, {float(i)}});
    auto cloud = qztest::makeCloud(1, entries);
    const qz::Octree& tree = *cloud->octree;
    const std::vector<const qz::OctreeNode*> leaves = qztest::leavesInOrder(tree.root);
    // Every run is coded; a leaf whose samples do not lie one after the other (across two slabs)
    // is a list, which has none.
    std::size_t coded = 0, runs = 0;
    for (const qz::OctreeNode* leaf : leaves) {
        const std::uint16_t* codes = tree.codesOf(leaf->samples);
        const auto* run = leaf->samples.run();
        if (run) ++runs;
        if (!codes) continue;
        ++coded;
        ASSERT_NE(run, nullptr);
        for (std::size_t k = 0; k < leaf->samples.size(); ++k)
            ASSERT_EQ(codes[k], qz::sampleCode(leaf->box, run[k].position));
    }
    EXPECT_GT(runs, 50u);
    EXPECT_EQ(coded, runs);

    // A sample added afterwards gives its leaf a list of its own, which has no codes.
    auto* added = new qz::FloatArrayPointSample;
    added->position = {0.01f, 0.01f, 0.01f};
    added->values = {-1.0f};
    added->size = 1;
    cloud->addSample(added);
    const qz::OctreeNode* home = nullptr;
    for (const qz::OctreeNode* leaf : qztest::leavesInOrder(tree.root))
        for (std::size_t k = 0; k < leaf->samples.size(); ++k)
            if (leaf->samples[k] == added) home = leaf;
    ASSERT_NE(home, nullptr);
    EXPECT_EQ(tree.codesOf(home->samples), nullptr);
}

TEST(SampleCodes, ARunLongerThanOneMaskHasNone) {
    // 100 samples at one position end in one leaf at the depth limit, which no mask covers.
    std::vector<qztest::SampleFields> entries;
    for (int i = 0; i < 100; ++i)
        entries.push_back({{1, 1, 1}, {0, 0, 1}, {float(i)}});
    entries.push_back({{0, 0, 0}, {0, 0, 1}, {-1.0f}});
    auto cloud = qztest::makeCloud(1, entries);
    const qz::Octree& tree = *cloud->octree;
    // (It is a run unless its samples straddle two slabs.)
    std::size_t longLeaves = 0;
    for (const qz::OctreeNode* leaf : qztest::leavesInOrder(tree.root)) {
        if (leaf->samples.size() <= qz::kRunBlock) continue;
        ++longLeaves;
        EXPECT_EQ(tree.codesOf(leaf->samples), nullptr);
    }
    EXPECT_EQ(longLeaves, 1u);
}

} // namespace
