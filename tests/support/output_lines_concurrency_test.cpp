/*
 * Eight threads log at once into one captured standard output, and the even-numbered ones also
 * hold an OutputLineCopy. Each of these stores its copied lines in its own slot of a shared
 * vector, which the main thread reads after the joins. The test then compares every slot line by
 * line and counts the captured output.
 */
#include "support/OutputLines.h"

#include "qzpc/OutputCapture.h"
#include "support/MessageLog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Threads that log at the same time, half of them with a copy of their own: each copy holds
// exactly its thread's lines, and standard output still receives every line of every thread.
TEST(OutputLineCopyConcurrency, EachCopyHoldsOnlyItsOwnThreadsLines) {
    static constexpr int kThreads = 8;
    static constexpr int kLines = 300;
    std::atomic<int> ready{0};
    std::vector<std::vector<std::string>> kept(kThreads);
    const std::string out = qzpc::captureOutput([&] {
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([t, &ready, &kept] {
                ++ready;
                while (ready.load() < kThreads) {
                }
                auto logAll = [t] {
                    for (int i = 0; i < kLines; ++i)
                        qz::logMessage(qz::Info, qz::kLogCategory, "thread %d line %d", t, i);
                };
                if (t % 2 == 0) {
                    qz::OutputLineCopy copy;
                    logAll();
                    // Needs no lock: the vector was sized before the threads began, and each
                    // thread writes only its own element. The lines are taken while the copy still
                    // exists.
                    kept[t] = copy.lines();
                } else {
                    logAll();
                }
            });
        }
        for (std::thread& thread : threads)
            thread.join();
    });

    for (int t = 0; t < kThreads; ++t) {
        if (t % 2 == 1) {
            EXPECT_TRUE(kept[t].empty());
            continue;
        }
        ASSERT_EQ(kept[t].size(), std::size_t(kLines)) << "thread " << t;
        for (int i = 0; i < kLines; ++i)
            EXPECT_EQ(kept[t][i],
                      "[INFO]     thread " + std::to_string(t) + " line " + std::to_string(i));
    }
    std::istringstream lines(out);
    std::string line;
    int count = 0;
    while (std::getline(lines, line))
        ++count;
    // The copies echo by default, so the even threads' lines count here too: 8 * 300 = 2400.
    EXPECT_EQ(count, kThreads * kLines);
}

} // namespace
