// The per-load warning limit: the first warnings of each kind as they always were, the rest
// counted in one line when the limit ends; other levels, other threads and nested limits as
// without a limit.
#include "support/MessageLog.h"
#include "support/WarningLimit.h"

#include "qzpc/OutputCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace {

using qz::logMessage;
using qzpc::captureOutput;

const char* const kMismatch = "size mismatch %d of %d";

std::string lines(int from, int to, const char* pattern) {
    std::string out;
    for (int i = from; i < to; ++i)
        out += "[WARNING]  " + std::string(pattern) + std::to_string(i) + "\n";
    return out;
}

TEST(WarningLimit, KeepsTheFirstHundredOfEachKindAndCountsTheRest) {
    const std::string out = captureOutput([] {
        const qz::WarningLimit limit;
        for (int i = 0; i < 250; ++i) {
            logMessage(qz::Warning, qz::kLogCategory, kMismatch, i, i);
            if (i % 100 == 0) logMessage(qz::Warning, qz::kLogCategory, "other %d", i);
            if (i % 50 == 0) logMessage(qz::Error, qz::kLogCategory, "error %d", i);
        }
    });
    std::string expected;
    for (int i = 0; i < 250; ++i) {
        if (i < 100)
            expected +=
                "[WARNING]  size mismatch " + std::to_string(i) + " of " + std::to_string(i) + "\n";
        if (i % 100 == 0) expected += "[WARNING]  other " + std::to_string(i) + "\n";
        if (i % 50 == 0) expected += "[ERROR]    error " + std::to_string(i) + "\n";
    }
    expected += "[WARNING]  150 more warnings like \"size mismatch %d of %d\" were left out\n";
    EXPECT_EQ(out, expected);
}

// A kind is its format text, wherever the text lives; exactly a hundred leaves no count.
TEST(WarningLimit, AKindIsItsFormatTextAndAHundredNeedNoCount) {
    const std::string copy = kMismatch;
    const std::string out = captureOutput([&] {
        const qz::WarningLimit limit;
        for (int i = 0; i < 60; ++i) {
            logMessage(qz::Warning, qz::kLogCategory, kMismatch, i, 0);
            logMessage(qz::Warning, qz::kLogCategory, copy.c_str(), i, 1);
        }
        for (int i = 0; i < 100; ++i)
            logMessage(qz::Warning, qz::kLogCategory, "w%d", i);
    });
    std::string expected;
    for (int i = 0; i < 50; ++i)
        expected += "[WARNING]  size mismatch " + std::to_string(i) + " of 0\n[WARNING]  size " +
                    "mismatch " + std::to_string(i) + " of 1\n";
    expected += lines(0, 100, "w") +
                "[WARNING]  20 more warnings like \"size mismatch %d of %d\" were left out\n";
    EXPECT_EQ(out, expected);
}

// A limit made inside another counts nothing of its own; no limit, no limit; another thread's
// limit does not reach this one.
TEST(WarningLimit, OnlyTheOutermostLimitOfTheThreadCounts) {
    const std::string nested = captureOutput([] {
        const qz::WarningLimit outer;
        for (int round = 0; round < 2; ++round) {
            const qz::WarningLimit inner;
            for (int i = 0; i < 80; ++i)
                logMessage(qz::Warning, qz::kLogCategory, "w%d", round * 80 + i);
        }
    });
    EXPECT_EQ(nested,
              lines(0, 100, "w") + "[WARNING]  60 more warnings like \"w%d\" were left out\n");

    const std::string unlimited = captureOutput([] {
        std::thread other([] {
            const qz::WarningLimit elsewhere;
            logMessage(qz::Info, qz::kLogCategory, "other thread");
        });
        other.join();
        for (int i = 0; i < 150; ++i)
            logMessage(qz::Warning, qz::kLogCategory, "w%d", i);
    });
    EXPECT_EQ(unlimited, "[INFO]     other thread\n" + lines(0, 150, "w"));
}

} // namespace
