// The query file reader of qzpc's batches: the same queries, or the same first error, however
// the text is cut into runs and on however many threads the runs are parsed.
#include "CommandLine.h"
#include "QueryFile.h"
#include "common/Lcg.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace {

using qzpc::Query;
using qzpc::QueryList;

// Lines of every kind the reader skips or reads: queries with and without normals, blanks
// around fields, blank lines, comments, CRLF line ends.
std::string mixedText(std::size_t lines, std::uint32_t seed) {
    qztest::Lcg random(seed);
    std::string text = "x, y, z\n";
    char line[200];
    for (std::size_t i = 0; i < lines; ++i) {
        const unsigned kind = random.next() % 8;
        const double x = random.range(-5, 5), y = random.range(-5, 5), z = random.range(-1, 1);
        if (kind == 0)
            text += "\n";
        else if (kind == 1)
            text += "  # a comment, with commas, 1,2,3\n";
        else if (kind == 2)
            std::snprintf(line, sizeof line, " %.7g ,\t%.7g, %.7g\r\n", x, y, z);
        else if (kind == 3)
            std::snprintf(line, sizeof line, "%.3e,%+.5f,.%u,0,0,-1\n", x, y, random.next() % 100);
        else
            std::snprintf(line, sizeof line, "%.6g,%.6g,%.6g\n", x, y, z);
        if (kind >= 2) text += line;
    }
    return text;
}

// The queries in file order, with every field the reader fills.
std::vector<std::string> flattened(const QueryList& list) {
    std::vector<std::string> out;
    for (const std::vector<Query>& run : list.runs) {
        for (const Query& q : run) {
            const float f[6] = {q.position.x, q.position.y, q.position.z,
                                q.normal.x,   q.normal.y,   q.normal.z};
            std::uint32_t bits[6];
            std::memcpy(bits, f, sizeof bits);
            std::string text = q.hasNormal ? "n" : "-";
            for (std::uint32_t b : bits)
                text += " " + std::to_string(b);
            for (const std::string_view& p : q.positionText)
                text += " [" + std::string(p) + "]";
            out.push_back(text);
        }
    }
    return out;
}

std::string failureOf(const std::string& text, unsigned threads, std::size_t runBytes) {
    try {
        qzpc::readQueryText(text, "q.csv", threads, runBytes);
    } catch (const qzpc::Failure& e) {
        return e.what();
    }
    return "";
}

const unsigned kThreads[] = {1, 2, 5, 8};
const std::size_t kRunBytes[] = {0, 1, 3, 17, 256, 4096};

TEST(QueryFile, RunsAndThreadsDoNotChangeTheQueries) {
    const std::string text = mixedText(3000, 7u);
    const QueryList whole = qzpc::readQueryText(text, "q.csv", 1, text.size() + 1);
    ASSERT_EQ(whole.runs.size(), 1u);
    const std::vector<std::string> expected = flattened(whole);
    ASSERT_GT(expected.size(), 2000u);
    EXPECT_EQ(whole.count, expected.size());
    for (unsigned threads : kThreads) {
        for (std::size_t runBytes : kRunBytes) {
            const QueryList list = qzpc::readQueryText(text, "q.csv", threads, runBytes);
            EXPECT_EQ(list.count, expected.size()) << threads << " " << runBytes;
            EXPECT_EQ(flattened(list), expected) << threads << " threads, runs of " << runBytes;
        }
    }
}

TEST(QueryFile, ReadsWhatEachLineSays) {
    const std::string text = "# comment\n\n  px , py,pz\n 1.5 ,-2,+3e1\n.25,0,0,0,0,-1\r\n-0,5,6";
    const std::vector<Query> q = qzpc::readQueryText(text, "q.csv", 1).runs.at(0);
    ASSERT_EQ(q.size(), 3u);
    EXPECT_EQ(q[0].position.x, 1.5f);
    EXPECT_EQ(q[0].position.y, -2.0f);
    EXPECT_EQ(q[0].position.z, 30.0f);
    EXPECT_FALSE(q[0].hasNormal);
    EXPECT_EQ(std::string(q[0].positionText[0]) + "|" + std::string(q[0].positionText[1]) + "|" +
                  std::string(q[0].positionText[2]),
              "1.5|-2|+3e1");
    EXPECT_TRUE(q[1].hasNormal);
    EXPECT_EQ(q[1].normal.z, -1.0f);
    EXPECT_EQ(std::string(q[1].positionText[2]), "0");
    EXPECT_TRUE(std::signbit(q[2].position.x));
    EXPECT_EQ(q[2].position.z, 6.0f);
}

// A number too small for a float rounds as strtof rounds it, to a denormal or to zero of its
// sign; only one beyond the float range fails.
TEST(QueryFile, NumbersBelowTheFloatRangeRoundAsStrtofDoes) {
    const char* const fields[] = {"1e-50", "-1e-50", "1e-40",       "-7e-46",
                                  "8e-46", "1e-45",  "1.17549e-38", "-2.5e-4000"};
    std::string text;
    for (const char* f : fields)
        text += std::string(f) + ",0,0\n";
    const QueryList list = qzpc::readQueryText(text, "q.csv", 1);
    ASSERT_EQ(list.count, std::size(fields));
    const std::vector<Query>& q = list.runs.at(0);
    for (std::size_t i = 0; i < std::size(fields); ++i) {
        const float expected = std::strtof(fields[i], nullptr);
        std::uint32_t got, want;
        std::memcpy(&got, &q[i].position.x, 4);
        std::memcpy(&want, &expected, 4);
        EXPECT_EQ(got, want) << fields[i];
    }
    EXPECT_EQ(failureOf("1,1e39,0\n", 1, 0), "q.csv:1: y: \"1e39\" is beyond the float range");
    EXPECT_EQ(failureOf("1,-3.5e38,0\n", 1, 0),
              "q.csv:1: y: \"-3.5e38\" is beyond the float range");
}

// A first line is a header only when no field of it reads as a number; the note names it.
TEST(QueryFile, AFirstLineWithAFieldThatReadsAsANumberIsNoHeader) {
    const QueryList list = qzpc::readQueryText("# made by hand\n\nx,y,z\n1,2,3\n", "q.csv", 1);
    EXPECT_EQ(list.count, 1u);
    EXPECT_EQ(list.skippedHeader, "q.csv:3: skipped the column header \"x,y,z\"");
    EXPECT_EQ(qzpc::readQueryText("1,2,3\n", "q.csv", 1).skippedHeader, "");
    EXPECT_EQ(qzpc::readQueryText("x,y,z", "q.csv", 1).skippedHeader,
              "q.csv:1: skipped the column header \"x,y,z\"");
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"nan,0,0\n1,2,3\n", "q.csv:1: x: \"nan\" is not a number"},
        {"INF,0,0\n", "q.csv:1: x: \"INF\" is not a number"},
        {"x,-infinity,z\n", "q.csv:1: x: \"x\" is not a number"},
        {"x,y,0x1p3\n", "q.csv:1: x: \"x\" is not a number"},
        {"x, 2 ,z\n1,2,3\n", "q.csv:1: x: \"x\" is not a number"},
        {"id,nan(7)\n", "q.csv:1: expected x,y,z or x,y,z,nx,ny,nz, found 2 fields"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(failureOf(c.text, 1, 0), c.error) << c.text;
}

// A bad line anywhere: the same message naming its line, whichever run holds it.
TEST(QueryFile, TheFirstBadLineIsNamedWhereverItFalls) {
    std::string good = mixedText(400, 11u);
    std::vector<std::size_t> lineStarts = {0};
    for (std::size_t i = 0; i < good.size(); ++i)
        if (good[i] == '\n') lineStarts.push_back(i + 1);
    lineStarts.pop_back(); // the text ends with a line end
    for (std::size_t line : {2u, 3u, 57u, 200u, 399u}) {
        std::string text = good;
        text.insert(lineStarts.at(line - 1), "1,2,three\n1,2\n");
        const std::string expected =
            "q.csv:" + std::to_string(line) + ": z: \"three\" is not a number";
        for (unsigned threads : kThreads)
            for (std::size_t runBytes : kRunBytes)
                EXPECT_EQ(failureOf(text, threads, runBytes), expected)
                    << threads << " threads, runs of " << runBytes;
    }
}

TEST(QueryFile, EmptyTextsHoldNoQueries) {
    for (const char* text : {"", "\n\n", "x,y,z\n", "x,y,z", "# only\n# comments\n"}) {
        const QueryList list = qzpc::readQueryText(text, "q.csv", 4, 1);
        EXPECT_EQ(list.count, 0u) << text;
    }
}

} // namespace
