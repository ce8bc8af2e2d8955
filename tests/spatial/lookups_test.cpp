#include "spatial/CloudLookups.h"

#include "common/InMemoryCloud.h"
#include "spatial/NearestSampleQuery.h"
#include "spatial/Octree.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

namespace {

using qz::Vec3;
using qztest::makeCloud;
using qztest::SampleFields;

const Vec3 kUp{0, 0, 1};
const float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(NormalTerm, ClampsAtZero) {
    EXPECT_EQ(qz::normalTerm({0, 0, 1}, kUp), 0.0f);
    EXPECT_EQ(qz::normalTerm({0, 0, -1}, kUp), 2.0f);
    EXPECT_EQ(qz::normalTerm({0, 0, 2}, kUp), 0.0f); // 1 - 2 = -1 counts as 0
    EXPECT_EQ(qz::normalTerm({kNaN, 0, 0}, kUp), 0.0f);
    EXPECT_EQ(qz::normalTerm({1, 0, 0}, kUp), 1.0f);
}

TEST(NearestLookup, TheMaximumDistanceIsAStrictBound) {
    auto cloud = makeCloud(1, {{{2, 0, 0}, kUp, {7}}});
    float result[1] = {-1};
    EXPECT_FALSE(qz::findNearestValue(*cloud, {0, 0, 0}, kUp, 1, 2.0f, result));
    EXPECT_EQ(result[0], -1.0f) << "result untouched when nothing is found";
    EXPECT_TRUE(
        qz::findNearestValue(*cloud, {0, 0, 0}, kUp, 1, std::nextafter(2.0f, 3.0f), result));
    EXPECT_EQ(result[0], 7.0f);
}

TEST(NearestLookup, TheNormalToleranceIsAStrictBound) {
    // Normal (1, 0, 0) against (0, 0, 1): term 1.
    auto cloud = makeCloud(1, {{{0, 0, 0}, {1, 0, 0}, {7}}});
    float result[1] = {-1};
    EXPECT_FALSE(qz::findNearestValue(*cloud, {0, 0, 0}, kUp, 1.0f, 5, result));
    EXPECT_TRUE(
        qz::findNearestValue(*cloud, {0, 0, 0}, kUp, std::nextafter(1.0f, 2.0f), 5, result));
    // Tolerance 0 rejects even a perfect match, whose term is 0.
    auto aligned = makeCloud(1, {{{0, 0, 0}, kUp, {7}}});
    EXPECT_FALSE(qz::findNearestValue(*aligned, {0, 0, 0}, kUp, 0.0f, 5, result));
}

TEST(NearestLookup, OfTwoEqualSamplesTheFirstVisitedWins) {
    auto cloud = makeCloud(1, {{{1, 0, 0}, kUp, {1}}, {{1, 0, 0}, kUp, {2}}});
    float result[1] = {0};
    ASSERT_TRUE(qz::findNearestValue(*cloud, {0, 0, 0}, kUp, 1, 5, result));
    EXPECT_EQ(result[0], 1.0f);
}

// A at distance 1 with normal term 0.5, B at distance 1.1 with term 0: which one wins depends
// on which is visited first, because the radius shrinks to the accepted sample's distance.
TEST(NearestLookup, TheOrderOfVisitingDecides) {
    const Vec3 halfTerm{0, std::sqrt(0.75f), 0.5f}; // 1 - 0.5 = 0.5
    const SampleFields a{{1, 0, 0}, halfTerm, {1}};
    const SampleFields b{{1.1f, 0, 0}, kUp, {2}};
    float result[1];
    auto aFirst = makeCloud(1, {a, b});
    ASSERT_TRUE(qz::findNearestValue(*aFirst, {0, 0, 0}, kUp, 1, 2, result));
    EXPECT_EQ(result[0], 1.0f);
    auto bFirst = makeCloud(1, {b, a});
    ASSERT_TRUE(qz::findNearestValue(*bFirst, {0, 0, 0}, kUp, 1, 2, result));
    EXPECT_EQ(result[0], 2.0f);
}

TEST(NearestLookup, ARootLeafIsSearchedWhateverTheQuery) {
    auto cloud = makeCloud(1, {{{0, 0, 0}, kUp, {3}}});
    float result[1] = {0};
    EXPECT_TRUE(qz::findNearestValue(*cloud, {1000, -1000, 50}, kUp, 1, 1e6f, result));
    EXPECT_EQ(result[0], 3.0f);
}

TEST(NearestLookup, NaNArgumentsFindNothing) {
    auto cloud = makeCloud(1, {{{0, 0, 0}, kUp, {3}}});
    float result[1] = {-1};
    EXPECT_FALSE(qz::findNearestValue(*cloud, {kNaN, 0, 0}, kUp, 1, 5, result));
    EXPECT_FALSE(qz::findNearestValue(*cloud, {0, 0, 0}, kUp, 1, kNaN, result));
    EXPECT_FALSE(qz::findNearestValue(*cloud, {0, 0, 0}, kUp, kNaN, 5, result));
    EXPECT_EQ(result[0], -1.0f);
}

TEST(NearestLookup, CopiesNoMoreThanTheCloudsValueCount) {
    // A sample with more values than the cloud's count, and one with fewer.
    auto cloud = makeCloud(2, {{{0, 0, 0}, kUp, {1, 2, 3, 4}}, {{5, 0, 0}, kUp, {9}}});
    float result[3] = {-1, -1, -1};
    ASSERT_TRUE(qz::findNearestValue(*cloud, {0, 0, 0}, kUp, 1, 1, result));
    EXPECT_EQ(result[0], 1.0f);
    EXPECT_EQ(result[1], 2.0f);
    EXPECT_EQ(result[2], -1.0f);
    float fewer[2] = {-1, -1};
    ASSERT_TRUE(qz::findNearestValue(*cloud, {5, 0, 0}, kUp, 1, 1, fewer));
    EXPECT_EQ(fewer[0], 9.0f);
    EXPECT_EQ(fewer[1], -1.0f) << "values the sample lacks stay as they were";
}

TEST(NearestLookup, ACloudWithoutSamplesOrOctreeFindsNothing) {
    auto empty = makeCloud(1, {});
    float result[1] = {-1};
    EXPECT_FALSE(qz::findNearestValue(*empty, {0, 0, 0}, kUp, 1, 1e30f, result));
    qz::FloatArrayPointCloud unbuilt(1);
    EXPECT_FALSE(qz::findNearestValue(unbuilt, {0, 0, 0}, kUp, 1, 1e30f, result));
    EXPECT_EQ(result[0], -1.0f);
}

TEST(FilteredLookup, OneSampleAtThePositionGivesItsValuesExactly) {
    auto cloud = makeCloud(3, {{{1, 1, 1}, kUp, {0.1f, 0.2f, 0.3f}}});
    float result[3];
    qz::filterValue(*cloud, {1, 1, 1}, kUp, 0.5f, 1, 1, result);
    EXPECT_EQ(result[0], 0.1f);
    EXPECT_EQ(result[1], 0.2f);
    EXPECT_EQ(result[2], 0.3f);
}

TEST(FilteredLookup, TwoSamplesAverageWithLinearWeights) {
    // Weights 1 and 0.5: sums 2.5 and 1.5, one reciprocal, one multiplication.
    auto cloud = makeCloud(1, {{{0, 0, 0}, kUp, {1}}, {{1, 0, 0}, kUp, {3}}});
    float result[1];
    qz::filterValue(*cloud, {0, 0, 0}, kUp, 1, 2, 1, result);
    const float k = 1.0f / 1.5f;
    EXPECT_EQ(result[0], 2.5f * k);
    EXPECT_NEAR(result[0], 1.6667f, 1e-4f);
}

TEST(FilteredLookup, TheRadiusIsAStrictBound) {
    auto cloud = makeCloud(1, {{{2, 0, 0}, kUp, {4}}});
    float result[1] = {-1};
    qz::filterValue(*cloud, {0, 0, 0}, kUp, 1, 2, 2, result);
    EXPECT_EQ(result[0], 0.0f);
    // A little closer: contributes with a weight near 1 - 1/falloff = 0.5; one sample alone
    // averages to its own value whatever its positive weight.
    qz::filterValue(*cloud, {0, 0, 0}, kUp, 1, std::nextafter(2.0f, 3.0f), 2, result);
    EXPECT_EQ(result[0], 4.0f);
}

TEST(FilteredLookup, NonPositiveWeightSumsAreLeftUndivided) {
    // falloff 0.5, one sample at 0.75 x radius: weight 1 - 0.75 / 0.5 = -0.5.
    auto cloud = makeCloud(2, {{{0.75f, 0, 0}, kUp, {2, -4}}});
    float result[2];
    qz::filterValue(*cloud, {0, 0, 0}, kUp, 1, 1, 0.5f, result);
    EXPECT_EQ(result[0], -1.0f);
    EXPECT_EQ(result[1], 2.0f);
}

TEST(FilteredLookup, ZeroesTheBufferWhenNothingContributes) {
    auto cloud = makeCloud(2, {{{0, 0, 0}, kUp, {5, 6}}, {{0.1f, 0, 0}, {1, 0, 0}, {7, 8}}});
    const struct {
        const char* what;
        Vec3 position;
        float tolerance, radius;
    } cases[] = {
        {"tolerance 0", {0, 0, 0}, 0.0f, 1},
        {"normal term equal to the tolerance", {0.1f, 0, 0}, 1.0f, 0.01f},
        {"radius 0", {0, 0, 0}, 1, 0},
        {"NaN position", {kNaN, 0, 0}, 1, 1},
        {"far away", {50, 0, 0}, 1, 1},
    };
    for (const auto& c : cases) {
        float result[3] = {-1, -1, -1};
        qz::filterValue(*cloud, c.position, kUp, c.tolerance, c.radius, 1, result);
        EXPECT_EQ(result[0], 0.0f) << c.what;
        EXPECT_EQ(result[1], 0.0f) << c.what;
        EXPECT_EQ(result[2], -1.0f) << c.what << ": only valueCount floats are written";
    }
    qz::FloatArrayPointCloud unbuilt(2);
    float result[2] = {-1, -1};
    qz::filterValue(unbuilt, {0, 0, 0}, kUp, 1, 1, 1, result);
    EXPECT_EQ(result[1], 0.0f);
}

TEST(FilteredLookup, MissingValuesOfAShortSampleCountAsZero) {
    auto cloud = makeCloud(3, {{{0, 0, 0}, kUp, {2}}, {{0, 0, 0}, kUp, {4, 6, 8}}});
    float result[3];
    qz::filterValue(*cloud, {0, 0, 0}, kUp, 1, 1, 1, result);
    const float k = 1.0f / 2.0f;
    EXPECT_EQ(result[0], 6.0f * k);
    EXPECT_EQ(result[1], 6.0f * k);
    EXPECT_EQ(result[2], 8.0f * k);
}

// The searches leave out cells that lie wholly beyond the radius, which is sound only while every
// sample lies in its leaf's cell. A sample outside the root cell sits in the corner leaf [5, 10]^3
// of a 4 x 4 x 4 grid over [0, 10]^3; the query beside it, 0.69 from it and 1.56 from that cell,
// still finds it, however the sample got there.
TEST(Lookups, ASampleOutsideItsLeafsCellIsStillFound) {
    const Vec3 outside{10.4f, 10.4f, 10.4f};
    const Vec3 query{10.8f, 10.8f, 10.8f};
    auto grid = [](std::vector<SampleFields>& samples) {
        for (int i = 0; i < 64; ++i)
            samples.push_back({{10.0f * float(i % 4) / 3, 10.0f * float(i / 4 % 4) / 3,
                                10.0f * float(i / 16) / 3},
                               kUp,
                               {0}});
    };
    // A cloud read as a load reads it (its factory's samples, built over their cell keys), or
    // one of samples made elsewhere (built top down).
    auto madeByFactory = [](const std::vector<SampleFields>& samples) {
        auto cloud = std::make_unique<qz::FloatArrayPointCloud>(1);
        for (const SampleFields& sample : samples) {
            auto* s =
                static_cast<qz::FloatArrayPointSample*>(cloud->getSampleFactory().createSample());
            s->position = sample.position;
            s->normal = sample.normal;
            s->values = sample.values;
            cloud->addSample(s);
        }
        return cloud;
    };
    // One sample more, then moved out of the box that the cloud has grown to hold it.
    auto movedOut = [&](auto make) {
        std::vector<SampleFields> samples;
        grid(samples);
        samples.push_back({{9, 9, 9}, kUp, {5}});
        auto cloud = make(samples);
        cloud->samples[64]->position = outside;
        cloud->rebuildOctree();
        return cloud;
    };
    struct Case {
        const char* what;
        std::function<std::unique_ptr<qz::FloatArrayPointCloud>()> make;
    };
    const Case cases[] = {
        {"added after the build",
         [&] {
             std::vector<SampleFields> samples;
             grid(samples);
             auto cloud = makeCloud(1, samples);
             auto* s = new qz::FloatArrayPointSample;
             s->position = outside;
             s->normal = kUp;
             s->values = {5};
             s->size = 1;
             cloud->addSample(s);
             return cloud;
         }},
        {"moved out of the box before a build over cell keys",
         [&] { return movedOut(madeByFactory); }},
        {"moved out of the box before a top-down build",
         [&] {
             return movedOut(
                 [](const std::vector<SampleFields>& samples) { return makeCloud(1, samples); });
         }},
    };
    for (const Case& c : cases) {
        auto cloud = c.make();
        ASSERT_TRUE(cloud->octree->root.children) << c.what;
        float result[1] = {-1};
        EXPECT_TRUE(qz::findNearestValue(*cloud, query, kUp, 1, 1.0f, result)) << c.what;
        EXPECT_EQ(result[0], 5.0f) << c.what;
        float filtered[1] = {-1};
        qz::filterValue(*cloud, query, kUp, 1, 1.0f, 1, filtered);
        EXPECT_EQ(filtered[0], 5.0f) << c.what;
    }
}

} // namespace
