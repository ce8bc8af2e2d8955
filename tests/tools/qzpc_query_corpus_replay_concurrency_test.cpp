// Every kept input of the query file fuzz target, checked again: the seed corpus
// (fuzz/corpus/queries) and every input that ever failed (tests/corpus/queries). The reader
// must give the same result on any cut into runs and any number of threads, and read every
// line that starts like a number as a query.
#include "common/CorpusFiles.h"
#include "tools/QueryFileCheck.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path kSourceRoot = qztest::sourceRoot();

int replay(const fs::path& directory) {
    return qztest::expectEveryCorpusFilePasses(directory, qztest::checkQueryText);
}

TEST(QueryCorpusReplay, Seeds) { EXPECT_GE(replay(kSourceRoot / "fuzz/corpus/queries"), 20); }

TEST(QueryCorpusReplay, Regressions) { EXPECT_GE(replay(kSourceRoot / "tests/corpus/queries"), 3); }

// The checks themselves catch the faults the regressions stand for.
TEST(QueryCorpusReplay, TheCheckRestatesTheHeaderRuleAndTheNumberGrammar) {
    using qztest::queryfile::expectedQueryCount;
    using qztest::queryfile::isNumberText;
    EXPECT_EQ(expectedQueryCount("1;1;0.23\n"), 1u);
    EXPECT_EQ(expectedQueryCount("\xef\xbb\xbf"
                                 "1,2,3\n"),
              1u);
    EXPECT_EQ(expectedQueryCount("# c\n\nx,y,z\n1,2,3\n\n4,5,6"), 2u);
    EXPECT_EQ(expectedQueryCount("x,y,z\nx,y,z\n"), 1u);
    // A first line with a field that strtof reads is no header, whatever its other fields.
    EXPECT_EQ(expectedQueryCount("nan,0,0\n1,2,3\n"), 2u);
    EXPECT_EQ(expectedQueryCount("x,y,0x1p3\n1,2,3\n"), 2u);
    EXPECT_EQ(expectedQueryCount("x, Inf ,z\n1,2,3\n"), 2u);
    EXPECT_EQ(expectedQueryCount("x,y,infinite\n1,2,3\n"), 1u);
    for (const char* good : {"1", "-1.5", "+.5", "3.", "1e3", "1E-3", "-0"})
        EXPECT_TRUE(isNumberText(good)) << good;
    for (const char* bad : {"+-1", "-", ".", "e3", "1e", "1e+", "inf", "nan", "0x10", "1 2", ""})
        EXPECT_FALSE(isNumberText(bad)) << bad;
}

} // namespace
