// Many threads looking up one cloud at once get exactly the single-threaded answers.
#include "spatial/CloudLookups.h"

#include "common/InMemoryCloud.h"
#include "common/LookupQuery.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using qz::Vec3;
using qztest::LookupAnswer;
using qztest::LookupQuery;

// The main thread answers each query once, then eight threads repeat the whole list on the same
// cloud. Agreement is judged by the answers alone, so state shared between lookups shows up here
// only if it changes a result.
TEST(CloudLookups, ThreadsGetTheSingleThreadedAnswers) {
    qztest::Lcg rng(7u);
    std::vector<qztest::SampleFields> entries;
    for (int i = 0; i < 20000; ++i)
        entries.push_back({{rng.range(0, 10), rng.range(0, 10), rng.range(0, 1)},
                           {0, 0, 1},
                           {float(i), rng.range(0, 1)}});
    auto cloud = qztest::makeCloud(2, entries);

    std::vector<LookupQuery> queries;
    for (int i = 0; i < 2000; ++i)
        queries.push_back({{rng.range(0, 10), rng.range(0, 10), rng.range(0, 1)},
                           {rng.range(-0.3f, 0.3f), 0, 1},
                           rng.range(0.05f, 1.5f),
                           rng.range(0.05f, 0.5f),
                           1.0f});
    std::vector<LookupAnswer> expected;
    for (const LookupQuery& q : queries)
        expected.push_back(qztest::lookUpBoth(*cloud, q));

    constexpr int kThreads = 8;
    std::atomic<int> mismatches{0};
    std::atomic<int> started{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            ++started;
            // Spins until the last thread is up, so that the lookups overlap; otherwise an early
            // thread could finish its list before a later one exists.
            while (started.load() < kThreads) {
            }
            // Each thread walks the queries from its own starting point.
            for (std::size_t k = 0; k < queries.size(); ++k) {
                // Thread 1 starts at query 251 and thread 7 at 1757, so no two start alike; the
                // modulo wraps round, and each thread still covers the full list once.
                const std::size_t i = (k + t * 251) % queries.size();
                if (!(qztest::lookUpBoth(*cloud, queries[i]) == expected[i])) ++mismatches;
            }
        });
    }
    // Joining comes before the count is read and before the locals captured by reference go away.
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(mismatches.load(), 0);
}

} // namespace
