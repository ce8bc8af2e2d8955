// Heavy threading through the cloud: many threads looking up one large cloud while another
// cloud is loaded and destroyed beside it, and writers adding samples to a cloud with an
// octree while readers look it up.
#include "cloud/CloudLoading.h"
#include "cloud/PointCloud.h"
#include "cloud/PointSample.h"
#include "spatial/CloudLookups.h"
#include "spatial/Octree.h"

#include "common/Lcg.h"
#include "common/LookupQuery.h"
#include "common/TestDirectory.h"
#include "qzpc/OutputCapture.h"
#include "writer/CloudFileWriter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QZ_UNDER_TSAN 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define QZ_UNDER_TSAN 1
#endif

namespace {

using qz::FloatArrayPointCloud;
using qz::Vec3;
using qztest::Lcg;
using qztest::LookupAnswer;
using qztest::LookupQuery;

#if defined(QZ_UNDER_TSAN)
constexpr bool kUnderTsan = true;
#else
constexpr bool kUnderTsan = false;
#endif

// Runs each body on a thread of its own and waits at most `bound` for all of them; a thread still
// running then counts as a deadlock, and the process ends, since that thread cannot be joined.
void runWithin(std::chrono::seconds bound, std::vector<std::function<void()>> bodies) {
    std::mutex mutex;
    std::condition_variable finished;
    std::size_t done = 0;
    std::vector<std::thread> threads;
    for (auto& body : bodies) {
        threads.emplace_back([&, body] {
            body();
            std::lock_guard<std::mutex> hold(mutex);
            ++done;
            finished.notify_all();
        });
    }
    {
        std::unique_lock<std::mutex> hold(mutex);
        if (!finished.wait_for(hold, bound, [&] { return done == bodies.size(); })) {
            std::fprintf(stderr, "%zu of %zu threads still running after %lld s: deadlock\n",
                         bodies.size() - done, bodies.size(),
                         static_cast<long long>(bound.count()));
            std::fflush(stderr);
            std::abort();
        }
    }
    for (std::thread& thread : threads)
        thread.join();
}

qz::FloatArrayPointSample* newSample(const Vec3& position, const Vec3& normal, float id,
                                     float value) {
    auto* s = new qz::FloatArrayPointSample;
    s->position = position;
    s->normal = normal;
    s->index = static_cast<std::uint32_t>(id);
    s->size = 2;
    s->values = {id, value};
    return s;
}

Vec3 randomNormal(Lcg& rng) { return Vec3{rng.range(-0.4f, 0.4f), rng.range(-0.4f, 0.4f), 1.0f}; }

// Either lookup, by `filtered`; true when it gave the expected answer bit for bit.
bool matches(const FloatArrayPointCloud& cloud, const LookupQuery& q, const LookupAnswer& expected,
             bool filtered) {
    if (filtered) {
        float out[2];
        qz::filterValue(cloud, q.position, q.normal, q.tolerance, q.radius, q.falloff, out);
        return std::memcmp(out, expected.filtered, sizeof out) == 0;
    }
    float out[2] = {-1, -1};
    const bool found =
        qz::findNearestValue(cloud, q.position, q.normal, q.tolerance, q.radius, out);
    return found == expected.found &&
           (!found || std::memcmp(out, expected.nearest, sizeof out) == 0);
}

// A cloud file for the loading thread: a 40 x 40 grid of samples whose first value is its
// number.
qzwrite::Cloud gridFile() {
    qzwrite::Cloud cloud = qzwrite::makeFloatArrayCloud(3);
    for (int i = 0; i < 1600; ++i) {
        qzwrite::Sample s;
        s.position[0] = float(i % 40);
        s.position[1] = float(i / 40);
        s.index = std::uint32_t(i);
        s.values = {float(i), 1.0f, 2.0f};
        cloud.samples.push_back(s);
    }
    return cloud;
}

TEST(FloatArrayPointCloud, SixteenThreadsGetTheSingleThreadedAnswersWhileAnotherCloudLoads) {
    constexpr int kSamples = 1000000;
    constexpr int kThreads = 16;
    constexpr int kLookups = kUnderTsan ? 64000 : 1000000;
    constexpr int kQueries = kUnderTsan ? 4000 : 20000;

    // One cloud of a million samples, clustered and uniform, with its octree.
    Lcg rng(424242u);
    FloatArrayPointCloud cloud(2);
    std::vector<Vec3> centres;
    for (int c = 0; c < 64; ++c)
        centres.push_back({rng.range(0, 100), rng.range(0, 100), rng.range(0, 10)});
    for (int i = 0; i < kSamples; ++i) {
        Vec3 p{rng.range(0, 100), rng.range(0, 100), rng.range(0, 10)};
        if (i % 2 == 0) {
            const Vec3& c = centres[rng.next() % centres.size()];
            p = {c.x + rng.range(-2, 2), c.y + rng.range(-2, 2), c.z + rng.range(-2, 2)};
        }
        cloud.addSample(newSample(p, randomNormal(rng), float(i), rng.range(-1, 1)));
    }
    cloud.rebuildOctree();

    // The queries, near samples or anywhere, and their single-threaded answers.
    std::vector<LookupQuery> queries;
    std::vector<LookupAnswer> expected;
    for (int i = 0; i < kQueries; ++i) {
        const Vec3 anchor = cloud.samples[rng.next() % cloud.samples.size()]->position;
        LookupQuery q;
        q.position = i % 4 == 0 ? Vec3{rng.range(-5, 105), rng.range(-5, 105), rng.range(-1, 11)}
                                : Vec3{anchor.x + rng.range(-0.05f, 0.05f),
                                       anchor.y + rng.range(-0.05f, 0.05f), anchor.z};
        q.normal = randomNormal(rng);
        q.tolerance = rng.range(0.0f, 0.6f);
        q.radius = i % 16 == 0 ? rng.range(0.2f, 0.6f) : rng.range(0.01f, 0.15f);
        q.falloff = i % 2 == 0 ? 1.0f : 2.0f;
        queries.push_back(q);
        expected.push_back(qztest::lookUpBoth(cloud, q));
    }
    int found = 0;
    for (const LookupAnswer& a : expected)
        found += a.found ? 1 : 0;
    ASSERT_GT(found, kQueries / 4);
    ASSERT_LT(found, kQueries);

    // The other cloud's files, loaded and destroyed over and over by one more thread.
    qztest::TestDirectory dir;
    const std::string files[] = {dir.file("grid.qzpc"), dir.file("grid.xml")};
    for (const std::string& file : files)
        qzwrite::writeCloud(file, gridFile());

    std::atomic<int> mismatches{0};
    std::atomic<int> running{kThreads};
    std::atomic<int> loads{0}, badLoads{0};
    std::vector<std::function<void()>> bodies;
    for (int t = 0; t < kThreads; ++t) {
        bodies.push_back([&, t] {
            Lcg mine(1000u + std::uint32_t(t));
            for (int i = 0; i < kLookups / kThreads; ++i) {
                const std::size_t k = mine.next() % queries.size();
                if (!matches(cloud, queries[k], expected[k], (mine.next() >> 7) & 1)) ++mismatches;
            }
            --running;
        });
    }
    bodies.push_back([&] {
        // At least one load of each encoding, then on until the lookups are done.
        for (int i = 0; i < 2 || running.load() > 0; ++i) {
            std::unique_ptr<FloatArrayPointCloud> other = qz::loadCloud(files[i % 2].c_str());
            float values[3] = {0, 0, 0};
            const Vec3 at{7, 3, 0}, up{0, 0, 1};
            if (!other || other->valueCount != 3 || other->samples.size() != 1600 ||
                !qz::findNearestValue(*other, at, up, 0.5f, 0.1f, values) || values[0] != 127.0f)
                ++badLoads;
            ++loads;
        }
    });
    const std::string output = qzpc::captureOutput(
        [&] { runWithin(std::chrono::seconds(kUnderTsan ? 600 : 120), std::move(bodies)); });

    EXPECT_EQ(mismatches.load(), 0);
    EXPECT_GE(loads.load(), 2);
    EXPECT_EQ(badLoads.load(), 0);
    EXPECT_EQ(output.find("[ERROR]"), std::string::npos) << output.substr(0, 2000);
}

// Writers add samples to a cloud that already has an octree (and rebuild it now and then) while
// readers look up what the writers have published so far.
TEST(FloatArrayPointCloud, WritersAndReadersInterleaveThroughTheCloudLock) {
    constexpr int kInitial = 20000;
    constexpr int kWriters = 4;
    constexpr int kReaders = 8;
    constexpr int kAddsPerWriter = kUnderTsan ? 1500 : 10000;
    constexpr int kRebuilds = 3;
    // The lock lets readers join a group that holds it, so readers that never pause can keep a
    // writer out for as long as they run: each reader stops after this many lookups even when
    // the writers are not done yet.
    constexpr int kLookupsPerReader = kUnderTsan ? 4000 : 20000;

    // The initial samples span the box that later samples are added into, so that every added
    // sample lies inside the root cell.
    Lcg rng(99u);
    FloatArrayPointCloud cloud(2);
    cloud.addSample(newSample({0, 0, 0}, {0, 0, 1}, 3000000, 0));
    cloud.addSample(newSample({64, 64, 64}, {0, 0, 1}, 3000001, 0));
    for (int i = 0; i < kInitial; ++i)
        cloud.addSample(newSample({rng.range(0, 64), rng.range(0, 64), rng.range(0, 64)}, {0, 0, 1},
                                  float(i), 0));
    cloud.rebuildOctree();

    // Writer w's sample j sits on a lattice of its own, a thousandth off the random positions'
    // likely values; its first value names it.
    auto addedPosition = [](int w, int j) {
        return Vec3{1.0f + float(j % 100) * 0.6f + 0.001f, 1.0f + float(j / 100) * 0.6f,
                    4.0f + float(w) * 12.0f + 0.0005f};
    };
    auto addedId = [](int w, int j) { return float(1000000 + w * 100000 + j); };

    std::atomic<int> published[kWriters];
    for (auto& p : published)
        p.store(0);
    std::atomic<int> writersLeft{kWriters};
    std::atomic<int> misses{0}, lookups{0};
    // Writers start once every reader runs, so that the two really interleave.
    std::atomic<int> readersStarted{0};
    std::vector<std::function<void()>> bodies;
    for (int w = 0; w < kWriters; ++w) {
        bodies.push_back([&, w] {
            while (readersStarted.load() < kReaders)
                std::this_thread::yield();
            for (int j = 0; j < kAddsPerWriter; ++j) {
                cloud.addSample(newSample(addedPosition(w, j), {0, 0, 1}, addedId(w, j), 1));
                published[w].store(j + 1, std::memory_order_release);
                if (w == 0 && (j + 1) % (kAddsPerWriter / kRebuilds) == 0) cloud.rebuildOctree();
            }
            --writersLeft;
        });
    }
    for (int r = 0; r < kReaders; ++r) {
        bodies.push_back([&, r] {
            Lcg mine(500u + std::uint32_t(r));
            ++readersStarted;
            for (int i = 0; i < kLookupsPerReader && writersLeft.load() > 0; ++i) {
                const int w = int(mine.next() % kWriters);
                const int count = published[w].load(std::memory_order_acquire);
                if (count == 0) { // nothing of this writer yet: wait without using up a round
                    --i;
                    std::this_thread::yield();
                    continue;
                }
                const int j = int(mine.next() % std::uint32_t(count));
                // A sample that its writer has published is found at its place.
                float values[2] = {0, 0};
                const Vec3 up{0, 0, 1};
                if (!qz::findNearestValue(cloud, addedPosition(w, j), up, 0.5f, 1e-4f, values) ||
                    values[0] != addedId(w, j))
                    ++misses;
                float filtered[2];
                qz::filterValue(cloud, addedPosition(w, j), up, 0.5f, 0.3f, 1.0f, filtered);
                ++lookups;
            }
        });
    }
    runWithin(std::chrono::seconds(kUnderTsan ? 600 : 120), std::move(bodies));

    EXPECT_EQ(misses.load(), 0);
    EXPECT_GT(lookups.load(), 0);

    // No update lost: every sample is in the cloud and in exactly one leaf, and each added one
    // is found.
    ASSERT_EQ(cloud.samples.size(), std::size_t(2 + kInitial + kWriters * kAddsPerWriter));
    std::size_t inLeaves = 0;
    std::vector<const qz::OctreeNode*> pending{&cloud.octree->root};
    while (!pending.empty()) {
        const qz::OctreeNode* node = pending.back();
        pending.pop_back();
        inLeaves += node->samples.size();
        if (node->children)
            for (int i = 0; i < 8; ++i)
                pending.push_back(&node->children[i]);
    }
    EXPECT_EQ(inLeaves, cloud.samples.size());
    int missing = 0;
    for (int w = 0; w < kWriters; ++w) {
        for (int j = 0; j < kAddsPerWriter; ++j) {
            float values[2] = {0, 0};
            if (!qz::findNearestValue(cloud, addedPosition(w, j), {0, 0, 1}, 0.5f, 1e-4f, values) ||
                values[0] != addedId(w, j))
                ++missing;
        }
    }
    EXPECT_EQ(missing, 0);
}

} // namespace
