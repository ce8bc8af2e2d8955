#include "support/MessageLog.h"

#include "common/TestDirectory.h"
#include "qzpc/OutputCapture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

using qz::logMessage;
using qzpc::captureOutput;

struct LevelCase {
    std::uint32_t level;
    const char* expected; // "" when nothing is written
};

TEST(MessageLog, EachLevelWritesItsPrefixOrNothing) {
    const LevelCase cases[] = {
        {qz::Debug, ""},
        {qz::Verbose, ""},
        {qz::Progress, "[PROGRESS] hello 7\n"},
        {qz::Warning, "[WARNING]  hello 7\n"},
        {qz::Info, "[INFO]     hello 7\n"},
        {qz::Bench, "[BENCH]    hello 7\n"},
        {qz::Error, "[ERROR]    hello 7\n"},
        // Not a single level but enabled by the mask: written without a prefix.
        {qz::Progress | qz::Warning, "hello 7\n"},
        // Bits the mask does not hold: dropped.
        {128, ""},
    };
    for (const LevelCase& c : cases) {
        const std::string out =
            captureOutput([&] { logMessage(c.level, qz::kLogCategory, "hello %d", 7); });
        EXPECT_EQ(out, c.expected) << "level " << c.level;
    }
}

TEST(MessageLog, EveryPrefixIsElevenCharacters) {
    for (std::uint32_t level : {1u, 2u, 4u, 8u, 16u, 32u, 64u})
        EXPECT_EQ(std::string(qz::levelPrefix(level)).size(), 11u) << level;
    EXPECT_STREQ(qz::levelPrefix(3), "");
}

// Categories 0 to 7 share one filter: each level is written in every one of them exactly when
// it is written in the library's own category; a category outside them writes nothing.
TEST(MessageLog, EveryCategoryFiltersLikeTheLibrarysOwn) {
    for (std::uint32_t bit = 1; bit <= 64; bit <<= 1) {
        const bool written =
            !captureOutput([&] { logMessage(bit, qz::kLogCategory, "level %u", bit); }).empty();
        for (int category = 0; category < 8; ++category) {
            const std::string out =
                captureOutput([&] { logMessage(bit, category, "level %u", bit); });
            EXPECT_EQ(!out.empty(), written) << "level " << bit << " category " << category;
        }
        EXPECT_EQ(captureOutput([&] { logMessage(bit, 8, "no such category"); }), "") << bit;
        EXPECT_EQ(captureOutput([&] { logMessage(bit, -1, "no such category"); }), "") << bit;
    }
    const std::string out = captureOutput([] { logMessage(qz::Info, 0, "category zero"); });
    EXPECT_EQ(out, "[INFO]     category zero\n");
}

TEST(MessageLog, PercentSignsInTheTextAreWrittenUnchanged) {
    const std::string out = captureOutput([] {
        logMessage(qz::Info, qz::kLogCategory, "Reading file %s from disk...", "a%sb%d%%.pc");
    });
    EXPECT_EQ(out, "[INFO]     Reading file a%sb%d%%.pc from disk...\n");
}

TEST(MessageLog, LongTextIsCutAndStillEndsWithItsNewline) {
    for (std::size_t length : {1011u, 1012u, 5000u}) {
        const std::string text(length, 'x');
        const std::string out =
            captureOutput([&] { logMessage(qz::Error, qz::kLogCategory, "%s", text.c_str()); });
        // 11 prefix characters, at most 1011 of text, the newline: 1023 characters at most.
        const std::size_t kept = std::min<std::size_t>(length, 1011);
        EXPECT_EQ(out, "[ERROR]    " + std::string(kept, 'x') + "\n") << length;
    }
}

// Standard output goes to a file with full buffering; the line must be in the file right after
// the call, without anyone flushing.
TEST(MessageLog, FlushesAfterEveryLine) {
    qztest::TestDirectory dir;
    const std::string path = dir.file("out.txt");
    std::fflush(stdout);
    const int saved = dup(fileno(stdout));
    ASSERT_NE(std::freopen(path.c_str(), "w", stdout), nullptr);
    static char buffer[1 << 16];
    std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);

    logMessage(qz::Warning, qz::kLogCategory, "flushed %s", "now");
    std::ifstream in(path);
    std::stringstream seen;
    seen << in.rdbuf();

    std::fflush(stdout);
    dup2(saved, fileno(stdout));
    close(saved);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    EXPECT_EQ(seen.str(), "[WARNING]  flushed now\n");
}

} // namespace
