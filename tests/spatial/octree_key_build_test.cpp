// The build of a freshly read cloud: its samples, made by the cloud's factory one after the
// other, are sorted in place by their cell keys. It must give exactly the tree of one-by-one
// insertion, keep the list in reading order, and leave each leaf's samples one after the other.
#include "spatial/OctreeKeyBuild.h"

#include "cloud/PointCloud.h"
#include "cloud/PointSample.h"
#include "cloud/SampleSlabs.h"
#include "spatial/CloudLookups.h"
#include "spatial/Octree.h"
#include "spatial/OctreeCells.h"

#include "common/Lcg.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using qz::FloatArrayPointCloud;
using qz::FloatArrayPointSample;
using qz::OctreeNode;
using qz::Vec3;

// A sample made by the cloud's factory, as a reader makes it, numbered by its index.
void addMade(FloatArrayPointCloud& cloud, const Vec3& p) {
    auto* s = static_cast<FloatArrayPointSample*>(cloud.getSampleFactory().createSample());
    s->position = p;
    s->index = static_cast<std::uint32_t>(cloud.samples.size());
    s->values[0] = static_cast<float>(s->index);
    cloud.addSample(s);
}

// Compares two trees cell by cell and leaf by leaf; names the first difference.
std::string difference(const OctreeNode& a, const OctreeNode& b, const std::string& path) {
    if (std::memcmp(&a.box, &b.box, sizeof a.box) != 0) return "cell at " + path;
    if ((a.children == nullptr) != (b.children == nullptr)) return "split at " + path;
    if (a.children) {
        for (int i = 0; i < 8; ++i) {
            std::string d = difference(a.children[i], b.children[i], path + char('0' + i));
            if (!d.empty()) return d;
        }
        return "";
    }
    if (a.samples != b.samples) return "leaf samples at " + path;
    return "";
}

// Every leaf's samples lie one after the other in memory, unless they cross from one slab into
// the next; returns the leaves that do not.
std::size_t scatteredLeaves(const OctreeNode& node) {
    if (node.children) {
        std::size_t n = 0;
        for (int i = 0; i < 8; ++i)
            n += scatteredLeaves(node.children[i]);
        return n;
    }
    return node.samples.size() > 1 && !node.samples.run() ? 1 : 0;
}

struct Shape {
    const char* name;
    std::size_t count;
    std::function<Vec3(std::size_t, qztest::Lcg&)> at;
};

TEST(OctreeKeyBuild, AFreshlyReadCloudGetsTheTreeOfOneByOneInsertion) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Shape shapes[] = {
        {"empty", 0, nullptr},
        {"one sample", 1,
         [](std::size_t, qztest::Lcg&) {
             return Vec3{1, 2, 3};
         }},
        {"forty-one samples", 41,
         [](std::size_t i, qztest::Lcg&) {
             return Vec3{float(i % 7), float(i % 3), 0.5f};
         }},
        {"random in a flat box: the first cells moved, their subtrees built without moving", 150000,
         [](std::size_t, qztest::Lcg& r) {
             return Vec3{r.unit() * 8, r.unit() * 2, r.unit()};
         }},
        {"many on the cell planes", 20000,
         [](std::size_t, qztest::Lcg& r) {
             return Vec3{std::floor(r.unit() * 16) / 4, std::floor(r.unit() * 8) / 2, r.unit()};
         }},
        {"a crowd on one point below the deepest key level, moved", 150000,
         [](std::size_t i, qztest::Lcg& r) {
             // Seventy-five thousand in one place: leaves down to the depth limit, keys made
             // anew in a cell whose samples still move.
             return i % 2 == 0 ? Vec3{0.3f, 0.3f, 0.3f} : Vec3{r.unit(), r.unit(), r.unit()};
         }},
        {"a small crowd in a cell that is built without moving", 5000,
         [](std::size_t i, qztest::Lcg& r) {
             return i % 10 == 0 ? Vec3{0.7f, 0.1f, 0.2f + 1e-6f * float(i % 3)}
                                : Vec3{r.unit(), r.unit(), r.unit()};
         }},
        {"NaN and huge coordinates", 3000,
         [nan](std::size_t i, qztest::Lcg& r) {
             if (i % 50 == 0) return Vec3{nan, r.unit(), r.unit()};
             if (i % 77 == 0) return Vec3{r.unit(), 3e38f, r.unit()};
             return Vec3{r.unit(), r.unit(), -r.unit()};
         }},
    };
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        qztest::Lcg random(0x5eedu + static_cast<std::uint32_t>(shape.count));
        FloatArrayPointCloud cloud(1);
        for (std::size_t i = 0; i < shape.count; ++i)
            addMade(cloud, shape.at(i, random));
        cloud.rebuildOctree();
        ASSERT_NE(cloud.octree, nullptr);

        // The list keeps reading order, each entry naming its sample wherever it now lies.
        ASSERT_EQ(cloud.samples.size(), shape.count);
        for (std::size_t k = 0; k < shape.count; ++k) {
            const auto& s = static_cast<const FloatArrayPointSample&>(*cloud.samples[k]);
            ASSERT_EQ(s.index, k);
            ASSERT_EQ(s.values[0], float(k));
        }
        auto insertedOneByOne = [&cloud] {
            auto tree = std::make_unique<qz::Octree>(cloud.boundingBox, 20, 40);
            for (qz::PointSample* s : cloud.samples)
                tree->insert(tree->root, s, 0);
            return tree;
        };
        EXPECT_EQ(difference(cloud.octree->root, insertedOneByOne()->root, "root "), "");
        EXPECT_EQ(cloud.octree->sampleCount, static_cast<std::int32_t>(shape.count));
        // A slab holds tens of thousands of samples: a leaf crosses from one into the next at
        // most once per slab.
        EXPECT_LE(scatteredLeaves(cloud.octree->root),
                  shape.count / qz::SampleArena::slotsPerSlab() + 1);

        // A second build, over a list that no longer follows the factory's slots, agrees.
        cloud.rebuildOctree();
        EXPECT_EQ(difference(cloud.octree->root, insertedOneByOne()->root, "root "), "");
    }
}

// The key of a position names the children that insertion descends through.
TEST(OctreeKeyBuild, CellKeysNameTheChildrenOfTheDescent) {
    qz::BoundingBox root;
    root.min = {-1, 0, 2};
    root.max = {3, 4, 6};
    qztest::Lcg random(7);
    for (int i = 0; i < 2000; ++i) {
        const Vec3 p{random.unit() * 4 - 1, std::floor(random.unit() * 8) / 2,
                     2 + random.unit() * 4};
        const std::uint32_t levels = 1 + static_cast<std::uint32_t>(i % qz::kMostKeyLevels);
        const std::uint64_t key = qz::cellKey(root, p, levels);
        qz::BoundingBox cell = root;
        for (std::uint32_t level = 0; level < levels; ++level) {
            const Vec3 centre = cell.center();
            const int child = qz::childIndex(centre, p);
            ASSERT_EQ(int((key >> (3 * (levels - 1 - level))) & 7), child)
                << "position " << i << " level " << level;
            cell = qz::childCell(cell, centre, child);
        }
    }
}

// Lookups on a freshly read cloud answer bit for bit as on a copy of it built the other way
// (samples made by new, built by records and laid out over the list).
TEST(OctreeKeyBuild, LookupsAnswerAsOnACloudBuiltTheOtherWay) {
    qztest::Lcg random(31);
    FloatArrayPointCloud read(3), copied(3);
    for (std::uint32_t i = 0; i < 20000; ++i) {
        const Vec3 p{random.unit() * 4, random.unit() * 4, std::floor(random.unit() * 8) / 2};
        auto* s = static_cast<FloatArrayPointSample*>(read.getSampleFactory().createSample());
        s->position = p;
        s->normal = {random.unit() - 0.5f, random.unit() - 0.5f, 1};
        s->values = {float(i), random.unit(), -random.unit()};
        read.addSample(s);
        copied.addSample(new FloatArrayPointSample(*s));
    }
    read.rebuildOctree();
    copied.rebuildOctree();
    ASSERT_TRUE(read.samples.holdsSlots());
    ASSERT_FALSE(copied.samples.holdsSlots());
    for (int i = 0; i < 3000; ++i) {
        const Vec3 q{random.unit() * 4, random.unit() * 4, random.unit() * 4};
        const Vec3 n{0, 0, 1};
        const float radius = 0.02f + 0.2f * random.unit();
        float a[3] = {-1, -1, -1}, b[3] = {-1, -1, -1};
        ASSERT_EQ(qz::findNearestValue(read, q, n, 0.8f, radius, a),
                  qz::findNearestValue(copied, q, n, 0.8f, radius, b));
        ASSERT_EQ(std::memcmp(a, b, sizeof a), 0) << "nearest " << i;
        qz::filterValue(read, q, n, 0.8f, radius, 1.0f, a);
        qz::filterValue(copied, q, n, 0.8f, radius, 1.0f, b);
        ASSERT_EQ(std::memcmp(a, b, sizeof a), 0) << "filtered " << i;
    }
}

} // namespace
