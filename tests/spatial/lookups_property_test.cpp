// Both lookups against a plain scan of the same samples, leaf after leaf in the traversal's
// order, with no pruning at all. The answers must agree bit for bit: the box tests may skip only
// what could never have been accepted.
#include "spatial/CloudLookups.h"

#include "common/InMemoryCloud.h"
#include "common/PlainScan.h"
#include "spatial/Octree.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using qz::OctreeNode;
using qz::Vec3;
using qztest::Lcg;
using qztest::LookupQuery;
using qztest::SampleFields;

constexpr std::uint32_t kValues = 3;

// A zero vector has no direction, so it falls back to +z instead of dividing by zero.
Vec3 randomNormal(Lcg& rng) {
    Vec3 n{rng.range(-1, 1), rng.range(-1, 1), rng.range(-1, 1)};
    const float len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    return len > 0 ? Vec3{n.x / len, n.y / len, n.z / len} : Vec3{0, 0, 1};
}

enum class Layout { Uniform, Clustered, Grid };

// The first value of each sample is its index, so a lookup that picks the wrong sample shows it in
// the values even where positions coincide.
std::vector<SampleFields> makeSamples(Layout layout, int count, Lcg& rng) {
    std::vector<SampleFields> entries;
    std::vector<Vec3> centres;
    for (int c = 0; c < 12; ++c)
        centres.push_back({rng.range(0, 8), rng.range(0, 8), rng.range(0, 3)});
    for (int i = 0; i < count; ++i) {
        Vec3 p;
        switch (layout) {
        case Layout::Uniform:
            p = {rng.range(0, 8), rng.range(0, 4), rng.range(0, 2)};
            break;
        case Layout::Clustered: {
            const Vec3& c = centres[rng.next() % centres.size()];
            const float spread = 0.01f + 0.3f * rng.unit();
            p = {c.x + spread * rng.range(-1, 1), c.y + spread * rng.range(-1, 1),
                 c.z + spread * rng.range(-1, 1)};
            break;
        }
        case Layout::Grid: // coordinates on the cells' centre planes of a root cube of edge 8
            p = {float(rng.next() % 33) * 0.25f, float(rng.next() % 17) * 0.5f,
                 float(rng.next() % 9)};
            break;
        }
        // About one sample in ten takes the position of an earlier one but keeps its own normal
        // and values. Equal distances then occur, and the order of visiting decides between them.
        if (i > 0 && rng.next() % 10 == 0)
            p = entries[rng.next() % entries.size()].position; // duplicate
        const float id = float(i);
        entries.push_back({p, randomNormal(rng), {id, rng.range(-1, 1), rng.range(0, 5)}});
    }
    return entries;
}

// Indexed by the enumerator's value, so the names must stay in the order of Layout.
std::string layoutName(const testing::TestParamInfo<Layout>& info) {
    const char* names[] = {"Uniform", "Clustered", "Grid"};
    return names[static_cast<int>(info.param)];
}

class CloudLookups : public testing::TestWithParam<Layout> {};

TEST_P(CloudLookups, AgreeBitForBitWithAPlainScan) {
    // A fixed seed for each layout, so a failing query number can be reproduced.
    Lcg rng(20261222u + static_cast<std::uint32_t>(GetParam()));
    auto cloud = qztest::makeCloud(kValues, makeSamples(GetParam(), 30000, rng));
    const std::vector<const OctreeNode*> leaves = qztest::leavesInOrder(cloud->octree->root);
    // With a single leaf there would be nothing to prune and the comparison would prove little.
    ASSERT_GT(leaves.size(), 100u);

    int found = 0, contributed = 0;
    for (int i = 0; i < 1500; ++i) {
        const qz::PointSample* anchor = cloud->samples[rng.next() % cloud->samples.size()];
        LookupQuery q;
        // One query in five falls anywhere in and around the samples; the others lie within 0.05
        // of a sample in x and y, at its z, so that small radii still find something.
        q.position = i % 5 == 0
                         ? Vec3{rng.range(-1, 9), rng.range(-1, 9), rng.range(-1, 4)}
                         : Vec3{anchor->position.x + rng.range(-0.05f, 0.05f),
                                anchor->position.y + rng.range(-0.05f, 0.05f), anchor->position.z};
        q.normal = randomNormal(rng);
        // Between unit normals the term runs from 0 (same direction) to 2 (opposite), so the
        // tolerances span its whole range.
        q.tolerance = rng.range(0, 2);
        q.radius = i % 7 == 0 ? rng.range(0, 6) : rng.range(0, 0.4f);
        // With falloff 0.5 a sample beyond half the radius weighs less than zero: at 0.75 of it, 1
        // - 0.75 / 0.5 = -0.5. This also reaches sums that are left undivided.
        q.falloff = i % 3 == 0 ? 0.5f : (i % 3 == 1 ? 1.0f : 2.0f);

        float got[kValues] = {-1, -1, -1};
        const bool hit =
            qz::findNearestValue(*cloud, q.position, q.normal, q.tolerance, q.radius, got);
        const qz::FloatArrayPointSample* expected = qztest::scanNearest(leaves, q);
        // Must stop the test on a mismatch, since the comparison below dereferences expected
        // whenever there was a hit.
        ASSERT_EQ(hit, expected != nullptr) << "query " << i;
        if (hit) {
            ++found;
            ASSERT_EQ(std::memcmp(got, expected->values.data(), sizeof got), 0) << "query " << i;
        }

        float filtered[kValues], reference[kValues];
        qz::filterValue(*cloud, q.position, q.normal, q.tolerance, q.radius, q.falloff, filtered);
        qztest::scanFiltered(leaves, q, kValues, reference);
        // Compares bytes, not floats, so even 0 and -0 count as different; the scan has to add the
        // samples in the lookup's order to round alike.
        ASSERT_EQ(std::memcmp(filtered, reference, sizeof filtered), 0) << "query " << i;
        if (reference[0] != 0.0f) ++contributed;
    }
    // The queries must actually exercise both outcomes.
    EXPECT_GT(found, 300);
    EXPECT_GT(contributed, 300);
    EXPECT_LT(found, 1500);
}

INSTANTIATE_TEST_SUITE_P(Layouts, CloudLookups,
                         testing::Values(Layout::Uniform, Layout::Clustered, Layout::Grid),
                         layoutName);

} // namespace
