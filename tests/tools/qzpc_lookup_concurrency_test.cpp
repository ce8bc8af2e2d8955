// qzpc nearest and qzpc filter: single lookups, batches on several threads, and their errors.
#include "RunTool.h"
#include "common/Lcg.h"
#include "common/TestDirectory.h"
#include "writer/CloudFileWriter.h"

#include "cloud/CloudLoading.h"
#include "cloud/PointCloud.h"
#include "spatial/CloudLookups.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using qztest::runQzpc;

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Queries over and around the example cloud, half of them with a normal of their own.
std::string queryCsv(std::size_t count, bool withHeader) {
    qztest::Lcg random(20240611u);
    std::string csv = withHeader ? "x,y,z,nx,ny,nz\n# scattered queries\n" : "";
    char line[200];
    for (std::size_t i = 0; i < count; ++i) {
        const double x = random.range(-0.5f, 4.5f);
        const double y = random.range(-0.5f, 4.5f);
        const double z = random.range(-0.4f, 0.4f);
        if (i % 2)
            std::snprintf(line, sizeof line, "%.6g,%.6g,%.6g,0,0,1\n", x, y, z);
        else
            std::snprintf(line, sizeof line, "%.6g, %.6g ,%.6g\n", x, y, z);
        csv += line;
    }
    return csv;
}

struct Row {
    float position[3];
    bool hasNormal;
};

std::vector<Row> parseQueries(const std::string& csv) {
    std::vector<Row> rows;
    for (const std::string& line : qztest::linesOf(csv)) {
        if (line.empty() || line[0] == '#' || line[0] == 'x') continue;
        Row r{};
        char* end = nullptr;
        const char* at = line.c_str();
        for (float& p : r.position) {
            p = std::strtof(at, &end);
            at = end + (*end == ',' ? 1 : 0);
            while (*at == ' ' || *at == ',')
                ++at;
        }
        r.hasNormal = std::count(line.begin(), line.end(), ',') == 5;
        rows.push_back(r);
    }
    return rows;
}

// The answers of the library itself, in the CSV the tool writes.
std::string expectedCsv(const std::string& queries, bool nearest, float tolerance, float limit) {
    std::unique_ptr<qz::FloatArrayPointCloud> cloud;
    testing::internal::CaptureStdout();
    cloud = qz::loadCloud(qztest::exampleFile("wave.qzpc").c_str());
    testing::internal::GetCapturedStdout();
    std::string out = nearest ? "x,y,z,found,v0,v1,v2\n" : "x,y,z,v0,v1,v2\n";
    for (const Row& row : parseQueries(queries)) {
        const qz::Vec3 p{row.position[0], row.position[1], row.position[2]};
        const qz::Vec3 n = row.hasNormal ? qz::Vec3{0, 0, 1} : qz::Vec3{};
        const float t = row.hasNormal ? tolerance : 2.0f;
        float values[3] = {};
        bool found = true;
        if (nearest)
            found = qz::findNearestValue(*cloud, p, n, t, limit, values);
        else
            qz::filterValue(*cloud, p, n, t, limit, 1.0f, values);
        char text[200];
        std::snprintf(text, sizeof text, "%.9g,%.9g,%.9g", double(row.position[0]),
                      double(row.position[1]), double(row.position[2]));
        out += text;
        if (nearest) out += found ? ",1" : ",0";
        for (float v : values) {
            out += ",";
            if (found) {
                std::snprintf(text, sizeof text, "%.9g", double(v));
                out += text;
            }
        }
        out += "\n";
    }
    return out;
}

// The tool echoes the positions as written; compare them as numbers.
std::string normalisedPositions(const std::string& csv) {
    std::string out;
    for (const std::string& line : qztest::linesOf(csv)) {
        if (line[0] == 'x') {
            out += line + "\n";
            continue;
        }
        std::vector<std::string> fields;
        std::size_t start = 0;
        for (std::size_t at; (at = line.find(',', start)) != std::string::npos; start = at + 1)
            fields.push_back(line.substr(start, at - start));
        fields.push_back(line.substr(start));
        char text[64];
        for (std::size_t f = 0; f < fields.size(); ++f) {
            if (f < 3) {
                std::snprintf(text, sizeof text, "%.9g",
                              double(std::strtof(fields[f].c_str(), nullptr)));
                fields[f] = text;
            }
            out += (f ? "," : "") + fields[f];
        }
        out += "\n";
    }
    return out;
}

TEST(QzpcLookup, SingleLookupsPrintTheLibrarysAnswer) {
    const std::string wave = qztest::exampleFile("wave.qzpc");
    qztest::RunResult r = runQzpc({"nearest", wave, "--at", "1,1,0.23", "--normal", "0,0,1",
                                   "--tolerance", "0.5", "--max-distance", "0.2"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "nearest to (1, 1, 0.23): 0.244898 0.244898 0.73138\n");

    r = runQzpc({"nearest", wave, "--at", "9,9,0", "--max-distance", "0.2"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "nearest to (9, 9, 0): none within 0.2\n");

    // Without a distance limit the far query finds the corner sample at (4, 4, 0.148): its
    // values are x / 4, y / 4 and (z + 0.3) / 0.6.
    r = runQzpc({"nearest", wave, "--at", "9,9,0"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "nearest to (9, 9, 0): 1 1 0.74734\n");

    r = runQzpc({"filter", qztest::exampleFile("wave.xml"), "--at", "9,9,0", "--radius", "0.3"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "filtered at (9, 9, 0), radius 0.3: 0 0 0\n");
}

TEST(QzpcLookup, BatchesGiveTheLibrarysAnswersInInputOrderOnAnyNumberOfThreads) {
    qztest::TestDirectory dir;
    const std::string queries = queryCsv(600, true);
    qzwrite::writeFile(dir.file("queries.csv"), queries);
    const std::string wave = qztest::exampleFile("wave.qzpc");
    const std::string nearest = expectedCsv(queries, true, 0.3f, 0.15f);
    const std::string filtered = expectedCsv(queries, false, 0.3f, 0.25f);
    EXPECT_NE(nearest.find(",1,"), std::string::npos);
    EXPECT_NE(nearest.find(",0,"), std::string::npos);
    for (const char* threads : {"1", "7"}) {
        qztest::RunResult r =
            runQzpc({"nearest", wave, "--queries", dir.file("queries.csv"), "--tolerance", "0.3",
                     "--max-distance", "0.15", "--threads", threads});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err, "qzpc nearest: " + dir.file("queries.csv") +
                             ":1: skipped the column header \"x,y,z,nx,ny,nz\"\n");
        EXPECT_EQ(normalisedPositions(r.out), nearest) << "threads " << threads;

        // The same queries from standard input.
        r = runQzpc({"filter", wave, "--queries", "-", "--tolerance", "0.3", "--radius", "0.25",
                     "--threads", threads},
                    {"", queries, ""});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(normalisedPositions(r.out), filtered) << "threads " << threads;
    }
}

// With standard error on a terminal (made by script(1)) the batch draws a progress bar there;
// the answers are the same.
TEST(QzpcLookup, ABatchShowsItsProgressOnATerminal) {
    if (!std::filesystem::exists("/usr/bin/script")) GTEST_SKIP() << "no script(1)";
    qztest::TestDirectory dir;
    qzwrite::writeFile(dir.file("queries.csv"), queryCsv(3000, false));
    const std::vector<std::string> lookup = {QZPC_BINARY,
                                             "nearest",
                                             qztest::exampleFile("wave.qzpc"),
                                             "--queries",
                                             dir.file("queries.csv"),
                                             "--max-distance",
                                             "0.1",
                                             "--threads",
                                             "4"};
    std::string command;
    for (const std::string& word : lookup)
        command += "'" + word + "' ";
    const qztest::RunResult onTerminal = qztest::runProgram(
        {"/usr/bin/script", "-qec", command + "> '" + dir.file("answers.csv") + "'", "/dev/null"});
    ASSERT_EQ(onTerminal.exitCode, 0) << onTerminal.out << onTerminal.err;
    EXPECT_NE(onTerminal.out.find("[##############################] 100% 3000/3000"),
              std::string::npos)
        << onTerminal.out;

    const qztest::RunResult plain = qztest::runProgram(lookup);
    EXPECT_EQ(plain.err, "");
    EXPECT_EQ(qztest::readWholeFile(dir.file("answers.csv")), plain.out);
}

TEST(QzpcLookup, AQueryNormalOfTheBatchOrTheCommandLineTurnsTheNormalTestOn) {
    // One sample whose normal points along -z: a query with normal +z and a small tolerance
    // must miss it, a query without a normal must find it.
    qztest::TestDirectory dir;
    qzwrite::Cloud cloud = qzwrite::makeFloatArrayCloud(1);
    qzwrite::Sample s;
    s.normal[2] = -1.0f;
    s.values = {5.0f};
    cloud.samples.push_back(s);
    qzwrite::writeCloud(dir.file("down.qzpc"), cloud);

    const qztest::RunResult r =
        runQzpc({"nearest", dir.file("down.qzpc"), "--queries", "-", "--tolerance", "0.5"},
                {"", "0,0,0\n0,0,0,0,0,1\n0,0,0,0,0,-1\n", ""});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "x,y,z,found,v0\n0,0,0,1,5\n0,0,0,0,\n0,0,0,1,5\n");

    const qztest::RunResult up = runQzpc({"nearest", dir.file("down.qzpc"), "--at", "0,0,0",
                                          "--normal", "0,0,1", "--tolerance", "0.5"});
    EXPECT_EQ(up.exitCode, 1);
    EXPECT_EQ(up.out, "nearest to (0, 0, 0): none\n");
}

TEST(QzpcLookup, BadQueriesAndBadFilesFail) {
    qztest::TestDirectory dir;
    const std::string wave = qztest::exampleFile("wave.qzpc");
    qzwrite::writeFile(dir.file("bad.csv"), std::string("x,y,z\n1,2,3\n1,2\n"));
    qzwrite::writeFile(dir.file("word.csv"), std::string("1,2,3\n1,two,3\n"));
    struct Case {
        std::vector<std::string> args;
        const char* err;
    } cases[] = {
        {{"nearest", wave, "--queries", dir.file("bad.csv")},
         ":3: expected x,y,z or x,y,z,nx,ny,nz"},
        {{"filter", wave, "--radius", "1", "--queries", dir.file("word.csv")},
         ":2: y: \"two\" is not a number"},
        {{"nearest", wave, "--queries", dir.file("none.csv")}, "cannot open "},
        {{"nearest", dir.file("missing.qzpc"), "--at", "0,0,0"}, "cannot load "},
    };
    for (const Case& c : cases) {
        const qztest::RunResult r = runQzpc(c.args);
        EXPECT_EQ(r.exitCode, 1) << c.err;
        EXPECT_TRUE(contains(r.err, c.err)) << r.err;
        EXPECT_EQ(r.out, "") << c.err;
    }
    // A file cut short loads as the samples before the cut: the lookup answers from them and
    // the loader's error goes to standard error.
    std::string cutBytes = qztest::readWholeFile(qztest::exampleFile("wave.qzpc"));
    cutBytes.resize(376 + 44 * 100);
    qzwrite::writeFile(dir.file("cut.qzpc"), cutBytes);
    const qztest::RunResult cut = runQzpc({"nearest", dir.file("cut.qzpc"), "--at", "0.49,0,0.14"});
    EXPECT_EQ(cut.exitCode, 0) << cut.err;
    // The sample at (0.49, 0, 0.141): values x / 4, 0 and (z + 0.3) / 0.6.
    EXPECT_EQ(cut.out, "nearest to (0.49, 0, 0.14): 0.122449 0 0.735223\n");
    EXPECT_TRUE(contains(cut.err, "qzpc nearest: [ERROR]    Unexpected end of file in "))
        << cut.err;

    // What the loader said about a missing file goes to standard error with the failure.
    const qztest::RunResult r = runQzpc({"nearest", dir.file("missing.qzpc"), "--at", "0,0,0"});
    EXPECT_TRUE(contains(r.err, "Failed to read header from file ")) << r.err;
}

struct QueryFileCase {
    const char* input;
    const char* err; // the message after "standard input:"
};

// Every line of a batch but one leading column header must be a query; the first that is not
// names its line and what is wrong, and nothing is answered.
TEST(QzpcLookup, ABatchLineThatDoesNotParseIsAnErrorNamingItsLine) {
    const std::string wave = qztest::exampleFile("wave.qzpc");
    const std::string fieldCount = "expected x,y,z or x,y,z,nx,ny,nz, found ";
    const std::string longField(100, '7');
    const std::vector<QueryFileCase> cases = {
        // Starts like a number, so it is no header: the separators are the fault.
        {"1;1;0.23\n", "1: expected x,y,z or x,y,z,nx,ny,nz, found 1 field (fields are "
                       "separated by commas)"},
        {"1 1 0.23\n1,1,0\n", "1: expected x,y,z or x,y,z,nx,ny,nz, found 1 field (fields are "
                              "separated by commas)"},
        {"  -1,2,3\n1,2,3,4\n", "2: expected x,y,z or x,y,z,nx,ny,nz, found 4 fields"},
        {"x,y,z\n1,2,3\n\n# a comment\n1,2\n",
         "5: expected x,y,z or x,y,z,nx,ny,nz, found 2 fields"},
        {"1,2,3,4,5,6,7\n", "1: expected x,y,z or x,y,z,nx,ny,nz, found 7 fields"},
        // Only the first line may be a header.
        {".5,1,2\nx,y,z\n", "2: x: \"x\" is not a number"},
        {"x,y,z\nx,y,z\n", "2: x: \"x\" is not a number"},
        {"+1,2,3\n+-1,2,3\n", "2: x: \"+-1\" is not a number"},
        {"1,2,inf\n", "1: z: \"inf\" is not a number"},
        {"1,2,3,0,nan,1\n", "1: ny: \"nan\" is not a number"},
        {"1,,3\n", "1: y is empty"},
        {"1,2,1e39\n", "1: z: \"1e39\" is beyond the float range"},
        {"1,2,3 4\n", "1: z: \"3 4\" is not a number"},
        {"1,2,0x10\n", "1: z: \"0x10\" is not a number"},
        {"1,2,3\r\n4,5,6\r\n7,8\r\n", "3: expected x,y,z or x,y,z,nx,ny,nz, found 2 fields"},
    };
    for (const QueryFileCase& c : cases) {
        const qztest::RunResult r = runQzpc({"nearest", wave, "--queries", "-"}, {"", c.input, ""});
        EXPECT_EQ(r.exitCode, 1) << c.input;
        EXPECT_EQ(r.out, "") << c.input;
        EXPECT_EQ(r.err, std::string("qzpc nearest: standard input:") + c.err + "\n") << c.input;
    }
    // A long field is quoted in part.
    const qztest::RunResult r = runQzpc({"filter", wave, "--radius", "1", "--queries", "-"},
                                        {"", "1,2," + longField + "x\n", ""});
    EXPECT_EQ(r.err, "qzpc filter: standard input:1: z: \"" + longField.substr(0, 40) +
                         "...\" (101 characters) is not a number\n");
}

TEST(QzpcLookup, OnlyAFirstLineThatDoesNotStartLikeANumberIsAHeader) {
    const std::string wave = qztest::exampleFile("wave.qzpc");
    const char* const answer =
        "x,y,z,found,v0,v1,v2\n1,1,0.23,1,0.244897962,0.244897962,0.731380284\n";
    for (const char* input :
         {"1,1,0.23\n", "x,y,z\n1,1,0.23\n", "# made by hand\n\n  X, Y, Z\n1,1,0.23\n",
          "posX,posY,posZ,nx,ny,nz\n 1 , 1 , 0.23 \n",
          "\xef\xbb\xbf"
          "1,1,0.23\n",
          "\xef\xbb\xbfx,y,z\n1,1,0.23\n", "1,1,0.23"}) {
        const qztest::RunResult r =
            runQzpc({"nearest", wave, "--queries", "-", "--max-distance", "0.2"}, {"", input, ""});
        EXPECT_EQ(r.exitCode, 0) << input << r.err;
        EXPECT_EQ(r.out, answer) << input;
    }
    // Signs and points start numbers too, so those first lines are answered.
    const qztest::RunResult r =
        runQzpc({"nearest", wave, "--queries", "-", "--max-distance", "0.2"},
                {"", "+1,1,0.23\n.5,-0,0\n-1,1,0\n", ""});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(qztest::linesOf(r.out).size(), 4u) << r.out;
}

// The header a batch passed over is said on standard error; a first line with a field that
// reads as a number (nan and inf too) is a query, and fails like any other line would.
TEST(QzpcLookup, ASkippedHeaderIsSaidAndAFirstLineOfNumbersIsNeverSkipped) {
    const std::string wave = qztest::exampleFile("wave.qzpc");
    const std::vector<std::string> args = {"nearest",        wave, "--queries", "-",
                                           "--max-distance", "0.2"};
    const qztest::RunResult header = runQzpc(args, {"", "# by hand\nx,y,z\n1,1,0.23\n", ""});
    EXPECT_EQ(header.exitCode, 0) << header.err;
    EXPECT_EQ(header.err, "qzpc nearest: standard input:2: skipped the column header \"x,y,z\"\n");
    EXPECT_EQ(qztest::linesOf(header.out).size(), 2u) << header.out;
    const qztest::RunResult none = runQzpc(args, {"", "1,1,0.23\n", ""});
    EXPECT_EQ(none.err, "");
    for (const char* first : {"nan,1,0.23\n", "inf,inf,inf\n", "-nan,1,2\n"}) {
        const qztest::RunResult r = runQzpc(args, {"", std::string(first) + "1,1,0.23\n", ""});
        EXPECT_EQ(r.exitCode, 1) << first;
        EXPECT_EQ(r.out, "") << first;
        EXPECT_TRUE(contains(r.err, "standard input:1: x: ")) << r.err;
    }
}

// A number below the float range is no error: it rounds as strtof rounds it, here to zero.
TEST(QzpcLookup, NumbersBelowTheFloatRangeAreAnsweredAsTheFloatTheyRoundTo) {
    const std::string wave = qztest::exampleFile("wave.qzpc");
    const qztest::RunResult tiny = runQzpc({"nearest", wave, "--at", "1e-50,-1e-50,1e-45"});
    const qztest::RunResult zero = runQzpc({"nearest", wave, "--at", "0,-0,1.4e-45"});
    EXPECT_EQ(tiny.exitCode, 0) << tiny.err;
    EXPECT_EQ(tiny.out, zero.out);
    const qztest::RunResult batch = runQzpc({"filter", wave, "--radius", "0.3", "--queries", "-"},
                                            {"", "1e-50,2,1e-300\n0,2,0\n", ""});
    EXPECT_EQ(batch.exitCode, 0) << batch.err;
    const std::vector<std::string> lines = qztest::linesOf(batch.out);
    ASSERT_EQ(lines.size(), 3u) << batch.out;
    EXPECT_EQ(lines[1].substr(0, 16), "1e-50,2,1e-300,0");
    EXPECT_EQ(lines[1].substr(lines[1].find(",0.")), lines[2].substr(lines[2].find(",0.")));
    // Beyond the float range is still refused, on the command line too.
    const qztest::RunResult huge = runQzpc({"nearest", wave, "--at", "1e39,0,0"});
    EXPECT_EQ(huge.exitCode, 2);
    EXPECT_TRUE(contains(huge.err, "--at: \"1e39\" is beyond the float range")) << huge.err;
}

} // namespace
