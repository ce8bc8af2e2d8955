// qzpc info and qzpc check, and the command line conventions all subcommands share.
#include "RunTool.h"
#include "common/TestDirectory.h"
#include "writer/CloudFileWriter.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using qztest::runQzpc;

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Four samples of three values, well formed.
qzwrite::Cloud smallCloud() {
    qzwrite::Cloud cloud = qzwrite::makeFloatArrayCloud(3);
    const float values[4][3] = {{1, 10, -1}, {2, 20, -2}, {6, 30, -3}, {3, 40, -6}};
    for (int i = 0; i < 4; ++i) {
        qzwrite::Sample s;
        s.position[0] = static_cast<float>(i);
        s.position[1] = 2.0f * static_cast<float>(i);
        s.position[2] = -1.0f;
        s.index = static_cast<std::uint32_t>(i);
        s.values.assign(values[i], values[i] + 3);
        cloud.samples.push_back(s);
    }
    return cloud;
}

std::vector<std::uint8_t> withoutLast(std::vector<std::uint8_t> bytes, std::size_t n) {
    bytes.resize(bytes.size() - n);
    return bytes;
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    if (at == std::string::npos) throw std::runtime_error("no " + from);
    return text.replace(at, from.size(), to);
}

TEST(QzpcInfo, DescribesTheExampleFileHeaderSamplesAndLoaderReport) {
    const qztest::RunResult r = runQzpc({"info", qztest::exampleFile("wave.qzpc")});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    for (const char* line :
         {"  description  QZ Point Cloud\n", "  type         FloatArrayPointSample\n",
          "  type id      7\n", "  box          (0, 0, -0.3) to (4, 4, 0.3)\n",
          "  point count  2500\n", "  point size   44\n", "    values     3 x float\n",
          "  samples      2500\n", "    0      0            1            0.5\n",
          "loader report\n  [INFO]     Reading file "}) {
        EXPECT_TRUE(contains(r.out, line)) << "missing: " << line << "\nin:\n" << r.out;
    }
}

TEST(QzpcInfo, JsonGivesTheFiguresOfAKnownCloud) {
    qztest::TestDirectory dir;
    const std::string path = dir.file("small.xml");
    qzwrite::writeCloud(path, smallCloud());
    const qztest::RunResult r = runQzpc({"info", path, "--json"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // Per value: minimum, maximum and mean over the four samples; the box of the positions.
    for (const char* part :
         {"\"encoding\": \"xml\"", "\"typeId\": 7", "\"pointCount\": 0", "\"loaded\": true",
          "\"samples\": 4", "\"valueCount\": 3", "\"min\": [0, 0, -1]", "\"max\": [3, 6, -1]",
          "\"minimum\": 1,\n      \"maximum\": 6,\n      \"mean\": 3,",
          "\"minimum\": 10,\n      \"maximum\": 40,\n      \"mean\": 25,",
          "\"minimum\": -6,\n      \"maximum\": -1,\n      \"mean\": -3,",
          "\"name\": \"values\",\n        \"dataTypeSize\": 7,\n        \"dataTypeCount\": 3",
          "\"loaderReport\": [\n    \"[INFO]     Reading file "}) {
        EXPECT_TRUE(contains(r.out, part)) << "missing: " << part << "\nin:\n" << r.out;
    }
    EXPECT_EQ(r.out.back(), '\n');
    EXPECT_EQ(r.out.front(), '{');
}

TEST(QzpcInfo, ARefusedFileExitsOneWithWhatIsKnown) {
    qztest::TestDirectory dir;
    qzwrite::Cloud cloud = smallCloud();
    cloud.header.typeId = 3;
    qzwrite::writeCloud(dir.file("type3.qzpc"), cloud);

    qztest::RunResult r = runQzpc({"info", dir.file("type3.qzpc")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(contains(r.out, "  type id      3\n")) << r.out;
    EXPECT_TRUE(contains(r.out, "loaded         nothing: the library refused the file\n"));
    EXPECT_TRUE(contains(r.out, "  Unsupported point cloud type in file ")) << r.out;

    r = runQzpc({"info", dir.file("missing.qzpc"), "--json"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(contains(r.out, "\"header\": null")) << r.out;
    EXPECT_TRUE(contains(r.out, "\"loaded\": false"));
    EXPECT_TRUE(contains(r.out, "Could not open file ")) << r.out;
}

TEST(QzpcCheck, WellFormedFilesOfBothEncodingsPass) {
    qztest::TestDirectory dir;
    qzwrite::writeCloud(dir.file("small.qzpc"), smallCloud());
    qzwrite::writeCloud(dir.file("small.xml"), smallCloud());
    for (const std::string& path :
         {qztest::exampleFile("wave.qzpc"), qztest::exampleFile("wave.xml"), dir.file("small.qzpc"),
          dir.file("small.xml")}) {
        const qztest::RunResult r = runQzpc({"check", path});
        EXPECT_EQ(r.exitCode, 0) << path << "\n" << r.out << r.err;
        EXPECT_TRUE(contains(r.out, ": complete and consistent, ")) << r.out;
    }
    const qztest::RunResult r = runQzpc({"check", dir.file("small.qzpc")});
    EXPECT_EQ(r.out, dir.file("small.qzpc") + ": complete and consistent, 4 samples of 3 values\n");
}

struct BrokenFile {
    const char* name;
    std::function<void(const std::string& path)> write;
    std::vector<std::string> expected; // parts of the problem list
};

// Files the library loads, or refuses, with or without saying why; check names each fault.
TEST(QzpcCheck, ListsTheProblemsOfBrokenFiles) {
    const std::vector<std::uint8_t> good = qzwrite::encodeBinary(smallCloud());
    const std::string goodXml = qzwrite::encodeXml(smallCloud());
    auto binary = [](std::function<void(qzwrite::Cloud&)> change) {
        return [change](const std::string& path) {
            qzwrite::Cloud cloud = smallCloud();
            change(cloud);
            qzwrite::writeCloud(path, cloud);
        };
    };
    const std::vector<BrokenFile> cases = {
        // The last record cut short: the library drops it and reports the end of the file.
        {"cut.qzpc",
         [&](const std::string& p) { qzwrite::writeFile(p, withoutLast(good, 20)); },
         {"the file holds 532 bytes; the header and 4 records of 44 bytes need 552"}},
        // One record more announced than present.
        {"count+1.qzpc",
         binary([](qzwrite::Cloud& c) { c.header.pointCount = 5; }),
         {"the file holds 552 bytes; the header and 5 records of 44 bytes need 596"}},
        {"count+2.qzpc",
         binary([](qzwrite::Cloud& c) { c.header.pointCount = 6; }),
         {"the loader reported: [ERROR]    Unexpected end of file in ",
          "the header announces 6 samples, the library loaded 4"}},
        {"trailing.qzpc",
         binary([](qzwrite::Cloud& c) { c.header.pointCount = 3; }),
         {"44 bytes after the last record announced by the header are not read"}},
        {"size2.qzpc",
         binary([](qzwrite::Cloud& c) { c.samples[1].size = 2; }),
         {"the loader reported: [WARNING]  Point data size mismatch. Point size in file is 44 "
          "bytes, but 40 bytes where read",
          "the header announces 4 samples, the library loaded 3"}},
        {"version0.qzpc",
         binary([](qzwrite::Cloud& c) { c.header.version = 0; }),
         {"the loader reported: [WARNING]  Point could file "}},
        {"pointsize.qzpc",
         binary([](qzwrite::Cloud& c) { c.header.pointSize = 40; }),
         {"the point size is 40 bytes, a sample of 3 values takes 44"}},
        {"variables.qzpc",
         binary([](qzwrite::Cloud& c) { c.header.variables[2].count = 4; }),
         {"the variable definitions describe records of 48 bytes, a sample of 3 values takes 44"}},
        {"type3.qzpc",
         binary([](qzwrite::Cloud& c) { c.header.typeId = 3; }),
         {"the library refused the file",
          "the loader reported: Unsupported point cloud type in file "}},
        {"signature.qzpc",
         binary([](qzwrite::Cloud& c) { c.header.description = "QZ Cloud"; }),
         {"the library refused the file", "is not a valid binary point could file!"}},
        {"missing.qzpc",
         [](const std::string&) {},
         {"the library refused the file", "Could not open file "}},
        {"other-element.xml",
         [&](const std::string& p) {
             qzwrite::writeFile(p, replaced(goodXml, "<body>\n", "<body>\n<Other/>\n"));
         },
         {"<Other> in the body is not a sample element (<FloatArrayPointSample>) and is not read"}},
        {"short-values.xml",
         [&](const std::string& p) {
             qzwrite::writeFile(p, replaced(goodXml, "<f>1</f><f>10</f>", "<f>1</f>"));
         },
         {"sample 0 holds 2 values, its size is 3"}},
        {"comma.xml",
         [&](const std::string& p) {
             qzwrite::writeFile(p, replaced(goodXml, "<position><x>1</x>", "<position><x>1,5</x>"));
         },
         {"sample 1 position <x> is not a number"}},
        {"no-normal.xml",
         [&](const std::string& p) {
             qzwrite::writeFile(p,
                                replaced(goodXml, "<normal><x>0</x><y>0</y><z>1</z></normal>", ""));
         },
         {"sample 0 has no <normal>"}},
        {"size2.xml",
         binary([](qzwrite::Cloud& c) { c.samples[3].values.resize(2); }),
         {"1 loaded samples hold a number of values other than the header's 3 (the first is "
          "sample 3)"}},
        {"version2.xml",
         binary([](qzwrite::Cloud& c) { c.header.version = 2; }),
         {"the loader reported: [WARNING]  Point could file "}},
        {"unclosed.xml",
         [&](const std::string& p) {
             qzwrite::writeFile(p, goodXml.substr(0, goodXml.size() / 2));
         },
         {"the library refused the file", "the loader reported: [ERROR]    Error opening file"}},
    };
    qztest::TestDirectory dir;
    for (const BrokenFile& c : cases) {
        const std::string path = dir.file(c.name);
        c.write(path);
        const qztest::RunResult r = runQzpc({"check", path});
        EXPECT_EQ(r.exitCode, 1) << c.name << "\n" << r.out;
        EXPECT_EQ(r.out.rfind(path + ": ", 0), 0u) << c.name << "\n" << r.out;
        EXPECT_FALSE(contains(r.out, "complete and consistent")) << c.name;
        for (const std::string& part : c.expected)
            EXPECT_TRUE(contains(r.out, part)) << c.name << ": missing " << part << "\nin:\n"
                                               << r.out;
    }
}

struct UsageCase {
    std::vector<std::string> args;
    int exitCode;
    const char* err; // part of standard error, or null when it must be empty
};

TEST(QzpcCommandLine, UsageErrorsExitTwoWithTheirMessageAndHelpExitsZero) {
    const std::string wave = qztest::exampleFile("wave.qzpc");
    const std::vector<UsageCase> cases = {
        {{}, 2, "usage: qzpc COMMAND"},
        {{"frobnicate"}, 2, "unknown command frobnicate"},
        {{"info"}, 2, "qzpc info: expected one FILE"},
        {{"info", wave, "--verbose"}, 2, "unknown option --verbose"},
        {{"info", wave, "--json", "--json"}, 2, "--json is given twice"},
        {{"check", wave, wave}, 2, "expected one FILE"},
        {{"nearest", wave}, 2, "give either --at or --queries"},
        {{"nearest", wave, "--at", "1,2"}, 2, "--at: \"1,2\" is not X,Y,Z"},
        {{"nearest", wave, "--at", "1,2,3", "--tolerance", "0.5"}, 2, "give --normal"},
        {{"nearest", wave, "--at", "1,2,3", "--threads", "2"}, 2, "--threads applies to --queries"},
        {{"nearest", wave, "--at", "1,2,3", "--max-distance", "0"}, 2, "must be greater than 0"},
        {{"filter", wave, "--at", "1,2,3"}, 2, "--radius is needed"},
        {{"filter", wave, "--at", "1,2,3", "--radius"}, 2, "--radius needs a value"},
        {{"convert", wave}, 2, "expected IN and OUT"},
        {{"convert", wave, "out.ply"}, 2, "writes no PLY files"},
        {{"view", wave}, 2, "-o OUT.png is needed"},
        {{"view", wave, "-o", "x.png", "--axis", "w"}, 2, "--axis is x, y or z"},
        {{"view", wave, "-o", "x.png", "--size", "0,10"}, 2, "--size: each side is 1 to"},
        {{"--help"}, 0, nullptr},
        {{"info", "--help"}, 0, nullptr},
        {{"nearest", wave, "-h"}, 0, nullptr},
    };
    for (const UsageCase& c : cases) {
        const qztest::RunResult r = runQzpc(c.args);
        std::string joined;
        for (const std::string& a : c.args)
            joined += a + " ";
        EXPECT_EQ(r.exitCode, c.exitCode) << joined << "\n" << r.err;
        if (c.err) {
            EXPECT_TRUE(contains(r.err, c.err)) << joined << "\n" << r.err;
        } else {
            EXPECT_EQ(r.err, "") << joined;
        }
        if (c.exitCode == 2) {
            EXPECT_EQ(r.out, "") << joined;
        }
    }
    EXPECT_EQ(runQzpc({"info", "--help"}).out.rfind("usage: qzpc info FILE [--json]\n", 0), 0u);
    EXPECT_EQ(runQzpc({"--help"}).out.rfind("usage: qzpc COMMAND", 0), 0u);
}

} // namespace
