// A leaf's run of samples is measured several samples at a time; the mask of those within the
// radius must be exactly the one that measuring them one by one gives, whatever the numbers.
#include "spatial/RunDistances.h"

#include "cloud/PointSample.h"
#include "common/Lcg.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

using qz::FloatArrayPointSample;
using qz::Vec3;

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kTiny = std::numeric_limits<float>::denorm_min();

// Coordinates where rounding, overflow, underflow and NaN decide the comparison.
const float kAwkward[] = {0.0f,  -0.0f,       1.0f,   -1.0f,   0.1f,        1e-20f, 1e-38f,
                          kTiny, 1e19f,       -1e19f, 3e38f,   kInf,        -kInf,  kNaN,
                          0.5f,  0.30000001f, 7.25f,  1.0e-3f, 16777217.0f, -2.5f};

TEST(SamplesWithin, FourAtATimeGivesTheMaskOfOneByOne) {
    qztest::Lcg random(0x5a3d);
    auto pick = [&] {
        const float awkward = kAwkward[random.next() % (sizeof kAwkward / sizeof kAwkward[0])];
        return random.next() % 3 == 0 ? awkward : random.range(-2.0f, 2.0f);
    };
    std::vector<FloatArrayPointSample> run(qz::kRunBlock);
    const Vec3 queries[] = {{0, 0, 0}, {0.5f, -0.25f, 1.0f}, {kNaN, 0, 0}, {kInf, 0, 0}};
    const float radii[] = {0.0f, kTiny, 1e-30f, 0.5f, 1.0f, 4.0f, 3e38f, kInf, kNaN};
    for (int round = 0; round < 200; ++round) {
        for (FloatArrayPointSample& s : run)
            s.position = {pick(), pick(), pick()};
        for (const Vec3& q : queries)
            for (float r2 : radii)
                for (std::size_t n = 0; n <= qz::kRunBlock; n += (n < 9 ? 1 : 7)) {
                    SCOPED_TRACE(::testing::Message()
                                 << "round " << round << ", n " << n << ", r2 " << r2);
                    ASSERT_EQ(qz::samplesWithin(run.data(), n, q, r2),
                              qz::samplesWithinOneByOne(run.data(), n, q, r2));
                }
    }
}

TEST(SamplesWithin, TheRadiusIsAStrictBoundInEveryLane) {
    // Every sample at squared distance exactly 1, 4, 9 or 16 from the origin; r2 equal to one of
    // them admits only the nearer ones, in whichever lane they sit.
    std::vector<FloatArrayPointSample> run(12);
    for (std::size_t k = 0; k < run.size(); ++k)
        run[k].position = {0, float(1 + (k * 5) % 4), 0};
    for (float r2 : {1.0f, 4.0f, 9.0f, 16.0f, 17.0f}) {
        std::uint64_t expected = 0;
        for (std::size_t k = 0; k < run.size(); ++k)
            if (run[k].position.y * run[k].position.y < r2) expected |= std::uint64_t(1) << k;
        EXPECT_EQ(qz::samplesWithin(run.data(), run.size(), {0, 0, 0}, r2), expected) << r2;
    }
}

} // namespace
