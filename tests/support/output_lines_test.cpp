/*
 * Exercises OutputLineCopy on a single thread's output: what a copy keeps, what still reaches
 * standard output, and how nested copies share the work. Each test logs inside captureOutput,
 * takes the copy's lines before the copy goes out of scope, and afterwards compares them with the
 * captured text. Some lines come from a failed loadCloud, which writes both through the log and
 * without a prefix.
 */
#include "support/OutputLines.h"

#include "cloud/CloudLoading.h"
#include "cloud/PointCloud.h"
#include "common/TestDirectory.h"
#include "qzpc/OutputCapture.h"
#include "support/MessageLog.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

using Lines = std::vector<std::string>;
using qzpc::captureOutput;

TEST(OutputLineCopy, KeepsTheLinesItsThreadWritesAndStandardOutputGetsThemAll) {
    Lines kept;
    const std::string out = captureOutput([&] {
        qz::logMessage(qz::Info, qz::kLogCategory, "before");
        {
            qz::OutputLineCopy copy;
            qz::logMessage(qz::Warning, qz::kLogCategory, "one %d", 1);
            qz::logMessage(qz::Debug, qz::kLogCategory, "filtered, neither written nor kept");
            // The second argument is the length in bytes: 11 counts the newline, and the 10 below
            // has none to count.
            qz::writeOutputLine("plain line\n", 11);
            qz::writeOutputLine("no newline", 10);
            kept = copy.lines();
            EXPECT_TRUE(copy.complete());
        }
        qz::logMessage(qz::Info, qz::kLogCategory, "after");
    });
    // Text without a newline is passed on as it is, so the next message follows on the same line.
    EXPECT_EQ(out, "[INFO]     before\n[WARNING]  one 1\nplain line\nno newline[INFO]     after\n");
    // Kept lines lose their newline, and text that never had one still counts as a line.
    EXPECT_EQ(kept, (Lines{"[WARNING]  one 1", "plain line", "no newline"}));
}

TEST(OutputLineCopy, TheInnermostCopyReceivesUntilItEnds) {
    Lines outer, inner;
    captureOutput([&] {
        qz::OutputLineCopy a;
        qz::logMessage(qz::Info, qz::kLogCategory, "a1");
        {
            qz::OutputLineCopy b;
            qz::logMessage(qz::Info, qz::kLogCategory, "b1");
            inner = b.lines();
        }
        qz::logMessage(qz::Info, qz::kLogCategory, "a2");
        outer = a.lines();
    });
    // The outer copy resumes once the inner one ends, and b1 is not handed on to it.
    EXPECT_EQ(outer, (Lines{"[INFO]     a1", "[INFO]     a2"}));
    EXPECT_EQ(inner, (Lines{"[INFO]     b1"}));
}

// A copy without echo keeps its thread's lines from standard output; other threads' lines, and
// lines once it is gone, are written as ever.
TEST(OutputLineCopy, ACopyWithoutEchoKeepsItsLinesFromStandardOutput) {
    qztest::TestDirectory dir;
    const std::string path = dir.file("missing.qzpc");
    Lines kept, inner;
    const std::string out = captureOutput([&] {
        {
            qz::OutputLineCopy copy(qz::OutputLineCopy::Echo::None);
            qz::logMessage(qz::Info, qz::kLogCategory, "kept %d", 1);
            EXPECT_EQ(qz::loadCloud(path.c_str()), nullptr);
            // Joined at once, so the place of this line in the output is fixed.
            std::thread([] { qz::logMessage(qz::Info, qz::kLogCategory, "other thread"); }).join();
            {
                // The innermost copy decides about echo: this one echoes by default, so its line
                // reaches standard output although the outer copy holds its own back.
                qz::OutputLineCopy echoing;
                qz::logMessage(qz::Warning, qz::kLogCategory, "inner");
                inner = echoing.lines();
            }
            kept = copy.lines();
            EXPECT_TRUE(copy.complete());
        }
        qz::logMessage(qz::Info, qz::kLogCategory, "after");
    });
    EXPECT_EQ(kept, (Lines{"[INFO]     kept 1",
                           "[ERROR]    Could not open file " + path + " for reading!",
                           "Failed to read header from file " + path}));
    EXPECT_EQ(inner, (Lines{"[WARNING]  inner"}));
    EXPECT_EQ(out, "[INFO]     other thread\n[WARNING]  inner\n[INFO]     after\n");
}

// The loader's own unprefixed lines come through the same road as the log's.
TEST(OutputLineCopy, KeepsEveryLineOfAFailedLoadInOrder) {
    qztest::TestDirectory dir;
    // The file is never created, so the load fails on opening it.
    const std::string path = dir.file("missing.qzpc");
    Lines kept;
    const std::string out = captureOutput([&] {
        qz::OutputLineCopy copy;
        EXPECT_EQ(qz::loadCloud(path.c_str()), nullptr);
        kept = copy.lines();
    });
    const Lines expected{"[ERROR]    Could not open file " + path + " for reading!",
                         "Failed to read header from file " + path};
    EXPECT_EQ(kept, expected);
    EXPECT_EQ(out, expected[0] + "\n" + expected[1] + "\n");
}

} // namespace
