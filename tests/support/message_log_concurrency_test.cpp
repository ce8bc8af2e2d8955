/*
 * Eight threads log numbered lines into one captured standard output, which is then parsed line by
 * line. A spin on a shared counter holds them until the last has started, so their first messages
 * collide. The numbers in each line let the parse check wholeness and order.
 */
#include "support/MessageLog.h"

#include "qzpc/OutputCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Threads that log their first messages at the same moment: the log is created once, and
// every line arrives whole.
TEST(MessageLogConcurrency, LinesFromManyThreadsNeverInterleave) {
    static constexpr int kThreads = 8;
    constexpr int kLines = 200;
    std::atomic<int> ready{0};
    const std::string out = qzpc::captureOutput([&] {
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([t, &ready] {
                ++ready;
                while (ready.load() < kThreads) {
                }
                for (int i = 0; i < kLines; ++i)
                    qz::logMessage(qz::Info, qz::kLogCategory, "thread %d line %d %s", t, i,
                                   "padding-padding-padding-padding-padding-padding-padding");
            });
        }
        // Joined inside the capture, so that it cannot end while a thread still writes.
        for (std::thread& thread : threads)
            thread.join();
    });

    std::map<int, int> nextLine;
    std::istringstream lines(out);
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        int t = -1, i = -1;
        char padding[64] = {};
        // %63s leaves room for the terminator in padding[64].
        ASSERT_EQ(std::sscanf(line.c_str(), "[INFO]     thread %d line %d %63s", &t, &i, padding),
                  3)
            << line;
        EXPECT_STREQ(padding, "padding-padding-padding-padding-padding-padding-padding");
        // A thread's entry starts at 0 on first use, so its lines must count 0 to 199 without a
        // gap.
        EXPECT_EQ(i, nextLine[t]++) << "lines of one thread stay in order";
        ++count;
    }
    EXPECT_EQ(count, kThreads * kLines);
}

} // namespace
