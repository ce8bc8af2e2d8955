// The exact answers of both lookups on one fixed seeded cloud, pinned as hashes of their bits.
// The octree, the traversals and the sample storage may be rebuilt for speed in any way, but
// every answer must stay the same bit for bit; a changed hash names the block of queries whose
// answers moved.
#include "spatial/CloudLookups.h"

#include "common/InMemoryCloud.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using qz::Vec3;
using qztest::Lcg;
using qztest::SampleFields;

constexpr std::uint32_t kValues = 3;
constexpr int kBlocks = 8;
constexpr int kQueriesPerBlock = 500;

Vec3 unitOf(Vec3 v) {
    const float len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return len > 0 ? Vec3{v.x / len, v.y / len, v.z / len} : Vec3{0, 0, 1};
}

// Samples on a floor, two walls and three spheres in a 10-unit box, with their surface
// normals, a few exact duplicates and a few samples holding fewer or more values than the
// cloud's count.
SampleFields surfaceSample(Lcg& rng, int i) {
    SampleFields s;
    const std::uint32_t surface = rng.next() % 6;
    if (surface == 0 || surface == 1) {
        s.position = {rng.range(0, 10), rng.range(0, 10), 0};
        s.normal = {0, 0, 1};
    } else if (surface == 2) {
        s.position = {0, rng.range(0, 10), rng.range(0, 10)};
        s.normal = {1, 0, 0};
    } else if (surface == 3) {
        s.position = {rng.range(0, 10), 10, rng.range(0, 10)};
        s.normal = {0, -1, 0};
    } else {
        static const Vec3 centres[3] = {{3, 4, 1.5f}, {7, 6, 2}, {5, 2, 4}};
        static const float radii[3] = {1.5f, 2, 1};
        const std::uint32_t k = rng.next() % 3;
        const Vec3 d = unitOf({rng.range(-1, 1), rng.range(-1, 1), rng.range(-1, 1)});
        s.position = centres[k] + d * radii[k];
        s.normal = d;
    }
    const float u = s.position.x * 0.3f, v = s.position.y * 0.2f, w = s.position.z * 0.5f;
    s.values = {std::sin(u) + v, std::cos(v) * w, float(i)};
    if (i % 997 == 5) s.values.resize(2);
    if (i % 991 == 7) s.values.push_back(-1.0f);
    return s;
}

std::vector<SampleFields> makeSamples(Lcg& rng, int count) {
    std::vector<SampleFields> entries;
    for (int i = 0; i < count; ++i) {
        if (i > 0 && rng.next() % 50 == 0) {
            SampleFields copy = entries[rng.next() % entries.size()];
            copy.values[0] += 1.0f;
            entries.push_back(copy);
            continue;
        }
        entries.push_back(surfaceSample(rng, i));
    }
    return entries;
}

struct Fnv {
    std::uint64_t h = 1469598103934665603ull;
    void add(const void* data, std::size_t n) {
        const unsigned char* p = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < n; ++i) {
            h ^= p[i];
            h *= 1099511628211ull;
        }
    }
};

struct Tally {
    int found = 0;
    int contributed = 0;
};

// One block of queries: points on or near the surfaces (and some anywhere in and around the
// box), perturbed normals, and radii from tiny to most of the box.
std::uint64_t runBlock(const qz::FloatArrayPointCloud& cloud, Lcg& rng, Tally& tally) {
    Fnv hash;
    for (int i = 0; i < kQueriesPerBlock; ++i) {
        const SampleFields anchor = surfaceSample(rng, i);
        const float off = rng.range(-0.05f, 0.05f);
        Vec3 q = anchor.position + anchor.normal * off;
        if (i % 9 == 0) q = {rng.range(-1, 11), rng.range(-1, 11), rng.range(-1, 11)};
        const Vec3 nq = unitOf(anchor.normal + Vec3{rng.range(-0.3f, 0.3f), rng.range(-0.3f, 0.3f),
                                                    rng.range(-0.3f, 0.3f)});
        const float tolerances[4] = {0.3f, 0.05f, 1.0f, 2.5f};
        const float tolerance = tolerances[i % 4];
        const float distance = i % 11 == 0 ? rng.range(0.5f, 4) : rng.range(0.001f, 0.2f);
        const float falloffs[3] = {1.0f, 0.5f, 2.0f};
        const float falloff = falloffs[i % 3];

        float nearest[kValues] = {-7, -7, -7};
        const unsigned char hit =
            qz::findNearestValue(cloud, q, nq, tolerance, distance, nearest) ? 1 : 0;
        float filtered[kValues] = {-7, -7, -7};
        qz::filterValue(cloud, q, nq, tolerance, distance, falloff, filtered);
        hash.add(&hit, 1);
        hash.add(nearest, sizeof nearest);
        hash.add(filtered, sizeof filtered);
        tally.found += hit;
        if (filtered[0] != 0.0f || filtered[1] != 0.0f) ++tally.contributed;
    }
    return hash.h;
}

TEST(PinnedAnswers, StayTheSameBitForBit) {
    // The hashes of the answers the lookups gave when this test was written: four blocks on
    // the cloud as built, four after more samples were inserted into the built octree.
    const std::uint64_t expected[kBlocks] = {
        0xb6c0f0a77ce8a288ull, 0x9fdacd40038fef7cull, 0x695cd3bbd36b9601ull, 0x48b9e72314be0169ull,
        0x5000b53f5114e8f1ull, 0xb46ce8650d8235d8ull, 0x6e67475c6a63e60dull, 0xa3f40df907038b0aull,
    };

    Lcg rng(20261222u);
    auto cloud = qztest::makeCloud(kValues, makeSamples(rng, 50000));
    ASSERT_EQ(cloud->samples.size(), 50000u);

    std::uint64_t got[kBlocks];
    Tally tally;
    for (int b = 0; b < kBlocks / 2; ++b)
        got[b] = runBlock(*cloud, rng, tally);

    // Samples added after the build go into the existing tree, some outside its root cell.
    std::vector<SampleFields> more = makeSamples(rng, 3000);
    for (int i = 0; i < 3000; ++i) {
        auto* s = new qz::FloatArrayPointSample;
        s->position = i % 100 == 0 ? Vec3{rng.range(-2, 12), rng.range(-2, 12), rng.range(-2, 12)}
                                   : more[i].position;
        s->normal = more[i].normal;
        s->index = 50000u + i;
        s->values = more[i].values;
        s->size = static_cast<std::uint32_t>(s->values.size());
        cloud->addSample(s);
    }
    for (int b = kBlocks / 2; b < kBlocks; ++b)
        got[b] = runBlock(*cloud, rng, tally);

    for (int b = 0; b < kBlocks; ++b)
        EXPECT_EQ(got[b], expected[b]) << "block " << b << ": 0x" << std::hex << got[b];
    // The queries exercise both outcomes of both lookups.
    EXPECT_EQ(tally.found, 2360);
    EXPECT_EQ(tally.contributed, 2360);
}

} // namespace
