// Running out of memory while the octree grows: the cloud keeps a usable tree (or none) and
// never stays locked.
#include "cloud/PointCloud.h"
#include "cloud/PointSample.h"
#include "spatial/Octree.h"
#include "support/QZRWLock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <new>

namespace {
// Counts down allocations while armed; the allocation that reaches zero throws.
long gAllocationsLeft = -1;
} // namespace

// The replacements pair malloc with free; g++ cannot see that through inlining.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

void* operator new(std::size_t size) {
    if (gAllocationsLeft >= 0 && gAllocationsLeft-- == 0) throw std::bad_alloc();
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

using qz::FloatArrayPointCloud;
using qz::FloatArrayPointSample;

FloatArrayPointSample* sampleAt(float x, float y, float z) {
    auto* s = new FloatArrayPointSample;
    s->position = {x, y, z};
    return s;
}

std::size_t countHeld(const qz::OctreeNode& node) {
    if (!node.children) return node.samples.size();
    EXPECT_TRUE(node.samples.empty());
    std::size_t n = 0;
    for (int i = 0; i < 8; ++i)
        n += countHeld(node.children[i]);
    return n;
}

// The exclusive lock can be taken again (on another thread, so a stuck lock fails the test
// instead of hanging it).
bool lockIsFree(FloatArrayPointCloud& cloud) {
    auto done = std::async(std::launch::async, [&cloud] {
        cloud.lock->lockWrite();
        cloud.lock->unlock();
    });
    return done.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
}

// Runs `step` with the allocation numbered `failAt` (from 0) failing; whether it ran out.
template <class Step> bool ranOutAt(long failAt, Step step) {
    gAllocationsLeft = failAt;
    bool threw = false;
    try {
        step();
    } catch (const std::bad_alloc&) {
        threw = true;
    }
    gAllocationsLeft = -1;
    return threw;
}

TEST(OctreeAllocation, FailedSplitLeavesTheTreeAsBeforeAndUnlocked) {
    // Fail each allocation of one splitting insert in turn, until the insert succeeds.
    for (long failAt = 0;; ++failAt) {
        FloatArrayPointCloud cloud(1);
        for (int i = 0; i < 40; ++i)
            cloud.addSample(sampleAt(float(i), float(i % 5), 0));
        cloud.rebuildOctree();
        cloud.samples.reserve(64); // the cloud's own list must not be what fails
        FloatArrayPointSample* extra = sampleAt(3, 3, 0);

        const bool threw = ranOutAt(failAt, [&] { cloud.addSample(extra); });

        ASSERT_TRUE(lockIsFree(cloud)) << "fail at " << failAt;
        ASSERT_NE(cloud.octree, nullptr);
        const std::size_t held = countHeld(cloud.octree->root);
        EXPECT_EQ(cloud.samples.size(), 41u); // the cloud owns the sample either way
        if (!threw) {
            EXPECT_EQ(held, 41u);
            EXPECT_NE(cloud.octree->root.children, nullptr);
            EXPECT_GT(failAt, 0);
            break;
        }
        EXPECT_TRUE(held == 40u || held == 41u) << "fail at " << failAt << ": " << held;
        EXPECT_EQ(cloud.octree->sampleCount, static_cast<std::int32_t>(held));
    }
}

TEST(OctreeAllocation, FailedRebuildLeavesNoOctreeAndNoLock) {
    for (long failAt = 0;; ++failAt) {
        FloatArrayPointCloud cloud(1);
        for (int i = 0; i < 500; ++i)
            cloud.addSample(sampleAt(float(i % 17), float(i % 13), float(i % 11)));
        cloud.rebuildOctree();

        const bool threw = ranOutAt(failAt, [&] { cloud.rebuildOctree(); });

        ASSERT_TRUE(lockIsFree(cloud)) << "fail at " << failAt;
        if (!threw) {
            ASSERT_NE(cloud.octree, nullptr);
            EXPECT_EQ(countHeld(cloud.octree->root), 500u);
            break;
        }
        EXPECT_EQ(cloud.octree, nullptr) << "fail at " << failAt;
        // The cloud stays usable: a later rebuild works.
        cloud.rebuildOctree();
        EXPECT_EQ(countHeld(cloud.octree->root), 500u);
    }
}

// A freshly read cloud (its samples made by its factory, one after the other) is built by
// sorting the samples in place; running out of memory anywhere in that build (in a part that
// moves samples, tens of thousands of them, or in one that does not) leaves no octree,
// a free lock and a list that still names every sample in reading order, so that a later build
// works.
TEST(OctreeAllocation, FailedBuildOfAFreshlyReadCloudKeepsItsListWhole) {
    constexpr std::uint32_t kSamples = 100000;
    long previous = 0;
    for (long failAt = 0;; failAt = failAt < 8 ? failAt + 1 : failAt + previous) {
        previous = failAt;
        FloatArrayPointCloud cloud(1);
        std::uint32_t state = 99;
        for (std::uint32_t i = 0; i < kSamples; ++i) {
            auto* s = static_cast<FloatArrayPointSample*>(cloud.getSampleFactory().createSample());
            state = state * 1664525u + 1013904223u;
            s->position = {float(state >> 8) / float(1 << 24), float(i % 97) / 97.0f,
                           i % 5 == 0 ? 0.25f : float(i % 89) / 89.0f};
            s->index = i;
            cloud.addSample(s);
        }

        const bool threw = ranOutAt(failAt, [&] { cloud.rebuildOctree(); });

        ASSERT_TRUE(lockIsFree(cloud)) << "fail at " << failAt;
        ASSERT_EQ(cloud.samples.size(), kSamples);
        for (std::uint32_t k = 0; k < kSamples; ++k)
            ASSERT_EQ(static_cast<const FloatArrayPointSample*>(cloud.samples[k])->index, k)
                << "fail at " << failAt;
        if (!threw) {
            ASSERT_NE(cloud.octree, nullptr);
            EXPECT_EQ(countHeld(cloud.octree->root), std::size_t(kSamples));
            EXPECT_GT(failAt, 100); // the build allocates its scratch and hundreds of nodes
            break;
        }
        EXPECT_EQ(cloud.octree, nullptr) << "fail at " << failAt;
        cloud.rebuildOctree();
        EXPECT_EQ(countHeld(cloud.octree->root), std::size_t(kSamples)) << "fail at " << failAt;
    }
}

} // namespace
