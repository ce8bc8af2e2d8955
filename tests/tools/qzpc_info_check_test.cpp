// qzpc info and qzpc check, and the command line conventions all subcommands share.
#include "RunTool.h"
#include "common/TestDirectory.h"
#include "common/WarningFloodFile.h"
#include "qzpc/OutputCapture.h"
#include "writer/CloudFileWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

using qztest::runQzpc;

// A plain substring test, with no patterns and no anchoring. Expected parts therefore carry their
// own leading spaces and "\n" where a whole line has to match, and order between parts is not
// checked.
bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Four samples of three values, well formed, inside the header's box.
qzwrite::Cloud smallCloud() {
    qzwrite::Cloud cloud = qzwrite::makeFloatArrayCloud(3);
    const float boxMin[3] = {0, 0, -1};
    const float boxMax[3] = {3, 6, -1};
    std::copy(boxMin, boxMin + 3, cloud.header.boxMin);
    std::copy(boxMax, boxMax + 3, cloud.header.boxMax);
    // One row per sample, one column per value. The columns add up to 12, 100 and -12, so their
    // means are 3, 25 and -3 without rounding, and the JSON test can compare them as text.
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

// Works on its own copy, so the caller's bytes stay whole and can be cut again. n must not exceed
// the size: the subtraction is unsigned and would wrap to a huge length. Passing good.size() - k
// keeps the first k bytes.
std::vector<std::uint8_t> withoutLast(std::vector<std::uint8_t> bytes, std::size_t n) {
    bytes.resize(bytes.size() - n);
    return bytes;
}

// Changes the first occurrence and leaves later ones alone, which decides the sample a broken XML
// case hits.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    // Throwing when the text is absent fails the test at once. Otherwise a change in how the
    // writer lays out XML would leave the file intact, and the case would go on with a well-formed
    // file.
    if (at == std::string::npos) throw std::runtime_error("no " + from);
    return text.replace(at, from.size(), to);
}

TEST(QzpcInfo, DescribesTheExampleFileHeaderSamplesAndLoaderReport) {
    // The last expected part runs across a line break, so it also pins that the [INFO] line
    // directly follows the "loader report" title. It stops before the path, which depends on where
    // the example lies.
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
    // The .xml ending makes the writer choose the XML encoding. XML does not store a point count,
    // which is why "pointCount" is 0 below while "samples" is 4.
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
    // The output is one JSON object from its first byte to the closing newline, with no text
    // before it that would stop a parser.
    EXPECT_EQ(r.out.back(), '\n');
    EXPECT_EQ(r.out.front(), '{');
}

// Header texts need not be UTF-8: each byte is written as the character of its code. Numbers
// JSON has no text for are null, and a row of numbers stays on one line.
TEST(QzpcInfo, JsonEscapesTextBytesAndWritesNullForWhatJsonCannotHold) {
    qztest::TestDirectory dir;
    qzwrite::Cloud cloud = smallCloud();
    cloud.header.type = "Sample\xe9\"q\\";
    // Elements 3, 7 and 11 are the last ones of the first three rows in the expected array. NaN
    // and minus infinity both become null, and 0.1f is printed as 0.100000001: nine significant
    // digits, enough to get the same float back.
    cloud.header.matrix[3] = std::numeric_limits<float>::quiet_NaN();
    cloud.header.matrix[7] = -std::numeric_limits<float>::infinity();
    cloud.header.matrix[11] = 0.1f;
    qzwrite::writeCloud(dir.file("odd.qzpc"), cloud);
    const qztest::RunResult r = runQzpc({"info", dir.file("odd.qzpc"), "--json"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    for (const char* part :
         {"\"type\": \"Sample\\u00e9\\\"q\\\\\",\n",
          "\"objectToWorldMatrix\": [1, 0, 0, null, 0, 1, 0, null, 0, 0, 1, 0.100000001, 0, 0, 0, "
          "1],\n",
          "\"boundingBoxMaxCorner\": [3, 6, -1],\n"}) {
        EXPECT_TRUE(contains(r.out, part)) << "missing: " << part << "\nin:\n" << r.out;
    }
}

TEST(QzpcInfo, ARefusedFileExitsOneWithWhatIsKnown) {
    qztest::TestDirectory dir;
    qzwrite::Cloud cloud = smallCloud();
    // The type id decides here: the type name still says FloatArrayPointSample, but the library
    // refuses the file. info prints the header it could read and then the reason, with exit code
    // 1.
    cloud.header.typeId = 3;
    qzwrite::writeCloud(dir.file("type3.qzpc"), cloud);

    qztest::RunResult r = runQzpc({"info", dir.file("type3.qzpc")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(contains(r.out, "  type id      3\n")) << r.out;
    EXPECT_TRUE(contains(r.out, "loaded         nothing: the library refused the file\n"));
    EXPECT_TRUE(contains(r.out, "  Unsupported point cloud type in file ")) << r.out;

    // With no file there is no header to show, so "header" is null rather than an object of zeros.
    // The output is still JSON and the loader's message is still in it.
    r = runQzpc({"info", dir.file("missing.qzpc"), "--json"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(contains(r.out, "\"header\": null")) << r.out;
    EXPECT_TRUE(contains(r.out, "\"loaded\": false"));
    EXPECT_TRUE(contains(r.out, "Could not open file ")) << r.out;
}

// A header with a point size of 4 over zeros: a record of the wrong size every 4 bytes. The
// library writes a hundred of those warnings and their count; info and check show just that.
TEST(QzpcInfo, AFloodOfWarningsStaysAHundredLinesAndACount) {
    qztest::TestDirectory dir;
    const std::string path = dir.file("flood.qzpc");
    // The file yields 50000 warnings, of which 100 are written out, so the count line says 49900.
    // A record of zeros has size 0 and takes 32 bytes without values, hence "4 bytes, but 32
    // bytes".
    qztest::writeWarningFloodFile(path, 50000);
    const std::string warning = "[WARNING]  Point data size mismatch. Point size in file is 4 "
                                "bytes, but 32 bytes where read";
    // The %u and %llu are literal text: the count line quotes the message's format, since the left
    // out warnings could each hold other figures.
    const std::string count = "[WARNING]  49900 more warnings like \"Point data size mismatch. "
                              "Point size in file is %u bytes, but %llu bytes where read\" were "
                              "left out";

    const qztest::RunResult info = runQzpc({"info", path});
    const std::vector<std::string> lines = qztest::linesOf(info.out);
    const auto report = std::find(lines.begin(), lines.end(), "loader report");
    // Has to be an ASSERT: if the title is missing, report is lines.end() and report + 1 below
    // would run past the end.
    ASSERT_NE(report, lines.end()) << info.out;
    std::vector<std::string> expected = {"  [INFO]     Reading file " + path + " from disk..."};
    expected.insert(expected.end(), 100, "  " + warning);
    expected.push_back("  " + count);
    // Compares all that follows the title, 1 + 100 + 1 lines, so an extra line after the count
    // fails the test too.
    EXPECT_EQ(std::vector<std::string>(report + 1, lines.end()), expected);

    const qztest::RunResult check = runQzpc({"check", path});
    EXPECT_EQ(check.exitCode, 1);
    // The hundred warnings and their count, and the three findings of the file's sizes.
    EXPECT_EQ(qztest::linesOf(check.out).at(0), path + ": 104 problems");
}

// The tool keeps a bounded number of lines of what it captures and counts the others; a last
// line without its newline counts as a line.
TEST(QzpcOutputCapture, KeepsTheFirstLinesAndCountsTheRest) {
    const qzpc::CapturedLines captured = qzpc::captureOutputLines(
        [] {
            for (int i = 0; i < 2500; ++i)
                std::printf("line %d\n", i);
            std::printf("unfinished");
        },
        1000);
    ASSERT_EQ(captured.lines.size(), 1000u);
    EXPECT_EQ(captured.lines.front(), "line 0");
    EXPECT_EQ(captured.lines.back(), "line 999");
    EXPECT_EQ(captured.leftOut, 1501u);
    // An empty line between two others is kept as an empty string, and the "b" without a newline
    // becomes the third line.
    const qzpc::CapturedLines all = qzpc::captureOutputLines([] { std::printf("a\n\nb"); }, 1000);
    EXPECT_EQ(all.lines, (std::vector<std::string>{"a", "", "b"}));
    EXPECT_EQ(all.leftOut, 0u);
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
    // The whole output is compared here, so a well-formed file gets this one line and no notes.
    // The loop above looks for a part, since the example files hold other numbers of samples.
    EXPECT_EQ(r.out, dir.file("small.qzpc") + ": complete and consistent, 4 samples of 3 values\n");
}

// One broken file: write creates it at the path it is given, or leaves the path empty for the
// missing file cases. The ending of name selects the encoding, both for writeCloud and for the
// tool.
struct BrokenFile {
    const char* name;
    std::function<void(const std::string& path)> write;
    std::vector<std::string> expected; // parts of the problem list
};

// Files the library loads, or refuses, with or without saying why; check names each fault.
TEST(QzpcCheck, ListsTheProblemsOfBrokenFiles) {
    // The intact file the cuts start from: a header of 376 bytes (176 and 5 variable definitions
    // of 40 each), then 4 records of 44 bytes, 552 in all. A record takes 32 bytes and 4 for each
    // of its 3 values.
    const std::vector<std::uint8_t> good = qzwrite::encodeBinary(smallCloud());
    const std::string goodXml = qzwrite::encodeXml(smallCloud());
    // Builds a writer that applies change to a fresh smallCloud, so no case sees another's edits.
    // Despite its name it also serves .xml cases, because writeCloud goes by the path.
    auto binary = [](std::function<void(qzwrite::Cloud&)> change) {
        // change is captured by value: it is a parameter of the outer lambda and is gone when this
        // inner one runs from the table.
        return [change](const std::string& path) {
            qzwrite::Cloud cloud = smallCloud();
            change(cloud);
            qzwrite::writeCloud(path, cloud);
        };
    };
    // The cut cases follow the layout of good. Losing 20 bytes leaves 532, and 44 - 20 = 24 bytes
    // of record 3. Losing 4 * 44 - 8 = 168 leaves the header and 8 bytes of record 0. The refused
    // files keep 50, 20 and 256 bytes: the first two are shorter than the fixed 176, while the
    // third can tell its variable count and is measured against 376. Announcing 5 records needs
    // 376 + 5 * 44 = 596 bytes.
    const std::vector<BrokenFile> cases = {
        // The last record cut short: the library drops it and reports the end of the file.
        {"cut.qzpc",
         [&](const std::string& p) { qzwrite::writeFile(p, withoutLast(good, 20)); },
         {"the loader reported: [ERROR]    Unexpected end of file in ",
          "the file holds 532 bytes; the header and 4 records of 44 bytes need 552",
          "the last record has 24 of its 44 bytes (record 3; the library dropped it)",
          "the header announces 4 samples, the library loaded 3"}},
        // The file ends inside the first record.
        {"first-record-cut.qzpc",
         [&](const std::string& p) { qzwrite::writeFile(p, withoutLast(good, 4 * 44 - 8)); },
         {"the last record has 8 of its 44 bytes (record 0; the library dropped it)",
          "the header announces 4 samples, the library loaded 0"}},
        // Numbers that are not finite, in each kind of field and both encodings.
        {"nan-position.qzpc",
         binary([](qzwrite::Cloud& c) {
             // One bad coordinate is enough to count the sample, and the message gives its index
             // counted from 0.
             c.samples[2].position[1] = std::numeric_limits<float>::quiet_NaN();
         }),
         {"1 sample has a position that is not finite (the first is sample 2)"}},
        {"inf-normals.qzpc",
         binary([](qzwrite::Cloud& c) {
             // Infinity of either sign counts as not finite. Two samples are hit, so the message
             // turns to the plural and names the lower index, 1.
             c.samples[1].normal[0] = std::numeric_limits<float>::infinity();
             c.samples[3].normal[2] = -std::numeric_limits<float>::infinity();
         }),
         {"2 samples have a normal that is not finite (the first is sample 1)"}},
        {"nan-value.qzpc",
         binary([](qzwrite::Cloud& c) {
             // For values the message also says which one within the sample, counted from 0 like
             // the sample itself.
             c.samples[1].values[2] = std::numeric_limits<float>::quiet_NaN();
         }),
         {"1 sample has a value that is not finite (the first is sample 1), value 2 of it"}},
        {"inf-value.xml",
         binary([](qzwrite::Cloud& c) {
             // The same fault through the XML encoding, where the number travels as text and still
             // has to be recognised as infinite.
             c.samples[0].values[1] = std::numeric_limits<float>::infinity();
         }),
         {"1 sample has a value that is not finite (the first is sample 0), value 1 of it"}},
        // Refused files, with the reason in plain words where the file tells it.
        {"fifty-bytes.qzpc",
         [&](const std::string& p) { qzwrite::writeFile(p, withoutLast(good, good.size() - 50)); },
         {"the library refused the file: the file is 50 bytes; a header needs at least 176, "
          "so it ends inside its header",
          "the loader reported: Unsupported point cloud type in file "}},
        {"twenty-bytes.qzpc",
         [&](const std::string& p) { qzwrite::writeFile(p, withoutLast(good, good.size() - 20)); },
         {"the library refused the file: the file is 20 bytes; a header needs at least 176, "
          "so it ends inside its header",
          "is not a valid binary point could file!"}},
        {"variables-cut.qzpc",
         [&](const std::string& p) { qzwrite::writeFile(p, withoutLast(good, good.size() - 256)); },
         {"the library refused the file: the file is 256 bytes; a header of 5 variable "
          "definitions needs 376, so it ends inside its header",
          "the loader reported: [ERROR]    Variable count 5 in file "}},
        // One record more announced than present.
        {"count+1.qzpc",
         binary([](qzwrite::Cloud& c) { c.header.pointCount = 5; }),
         {"the file holds 552 bytes; the header and 5 records of 44 bytes need 596"}},
        {"count+2.qzpc",
         binary([](qzwrite::Cloud& c) { c.header.pointCount = 6; }),
         {"the loader reported: [ERROR]    Unexpected end of file in ",
          "the header announces 6 samples, the library loaded 4"}},
        {"one-byte-more.qzpc",
         [&](const std::string& p) {
             // 553 bytes, one more than the header accounts for, gives the singular "1 byte ... is
             // not read". The two cases after this one reach the plural by announcing fewer
             // records than are present: with 1 announced, 3 * 44 = 132 bytes are left over, with
             // 3 announced, 44.
             std::vector<std::uint8_t> bytes = good;
             bytes.push_back(0);
             qzwrite::writeFile(p, bytes);
         },
         {"1 byte after the last record announced by the header is not read"}},
        {"one-record.qzpc",
         binary([](qzwrite::Cloud& c) { c.header.pointCount = 1; }),
         {"132 bytes after the last record announced by the header are not read"}},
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
         {"the library refused the file: no such file", "Could not open file "}},
        {"missing.xml", [](const std::string&) {}, {"the library refused the file: no such file"}},
        {"other-element.xml",
         [&](const std::string& p) {
             // The foreign element becomes the first child of the body. The samples after it are
             // untouched, so the finding is about the element alone.
             qzwrite::writeFile(p, replaced(goodXml, "<body>\n", "<body>\n<Other/>\n"));
         },
         {"<Other> in the body is not a sample element (<FloatArrayPointSample>) and is not read"}},
        {"short-values.xml",
         [&](const std::string& p) {
             // Sample 0 keeps 1 and -1 and loses 10, while its stored size still says 3. The two
             // adjacent elements occur together in sample 0, so the replacement cannot land
             // elsewhere.
             qzwrite::writeFile(p, replaced(goodXml, "<f>1</f><f>10</f>", "<f>1</f>"));
         },
         {"sample 0 holds 2 values, its size is 3"}},
        {"comma.xml",
         [&](const std::string& p) {
             // A decimal comma: "1,5" starts with a valid number, but the whole text has to be
             // one. Sample 0 has x = 0, so the first match is in sample 1, as the message says.
             qzwrite::writeFile(p, replaced(goodXml, "<position><x>1</x>", "<position><x>1,5</x>"));
         },
         {"sample 1 position <x> is not a number"}},
        {"no-normal.xml",
         [&](const std::string& p) {
             // The first match belongs to sample 0, so that sample alone loses its normal.
             qzwrite::writeFile(p,
                                replaced(goodXml, "<normal><x>0</x><y>0</y><z>1</z></normal>", ""));
         },
         {"sample 0 has no <normal>"}},
        {"size2.xml",
         binary([](qzwrite::Cloud& c) { c.samples[3].values.resize(2); }),
         {"1 loaded sample holds a number of values other than the header's 3 (the first is "
          "sample 3)"}},
        {"version2.xml",
         binary([](qzwrite::Cloud& c) { c.header.version = 2; }),
         {"the loader reported: [WARNING]  Point could file "}},
        {"unclosed.xml",
         [&](const std::string& p) {
             // Half the text leaves elements open, so the document is not well-formed XML and the
             // library refuses it as a whole, unlike a cut binary file, of which it keeps the
             // whole records.
             qzwrite::writeFile(p, goodXml.substr(0, goodXml.size() / 2));
         },
         {"the library refused the file", "the loader reported: [ERROR]    Error opening file"}},
        // Cut inside a sample's values: check says where the document ends.
        {"cut-in-values.xml",
         [&](const std::string& p) {
             // 8 is the length of "<values>", so the text ends right behind the last sample's
             // opening tag. The expected line number is 1 plus the newlines before that tag,
             // counted from goodXml so that it follows the writer's layout.
             const std::string cut = goodXml.substr(0, goodXml.rfind("<values>") + 8);
             qzwrite::writeFile(p, cut);
         },
         {"the library refused the file: the document ends inside <values> at line " +
          std::to_string(
              1 + std::count(goodXml.begin(), goodXml.begin() + goodXml.rfind("<values>"), '\n'))}},
    };
    qztest::TestDirectory dir;
    for (const BrokenFile& c : cases) {
        const std::string path = dir.file(c.name);
        c.write(path);
        const qztest::RunResult r = runQzpc({"check", path});
        EXPECT_EQ(r.exitCode, 1) << c.name << "\n" << r.out;
        // rfind with position 0 can match at the start alone, so 0 means the output begins with
        // the path and npos means it does not.
        EXPECT_EQ(r.out.rfind(path + ": ", 0), 0u) << c.name << "\n" << r.out;
        EXPECT_FALSE(contains(r.out, "complete and consistent")) << c.name;
        // libxml2's own messages are not shown: check tells where the document ends.
        EXPECT_EQ(r.err, "") << c.name;
        // Each part is searched on its own: further problems may be listed, and their order is
        // left open.
        for (const std::string& part : c.expected)
            EXPECT_TRUE(contains(r.out, part)) << c.name << ": missing " << part << "\nin:\n"
                                               << r.out;
    }
}

// A change that leaves the file complete and consistent, with the notes it must draw. Unlike the
// parts in BrokenFile, these are whole lines with their newlines, because the output is compared
// in full.
struct NotedFile {
    const char* name;
    std::function<void(qzwrite::Cloud&)> change;
    std::vector<std::string> notes; // the note lines, in order
};

// Notes tell what a complete and consistent file may still hold; check still exits 0.
TEST(QzpcCheck, NotesLeaveAFileCompleteAndConsistent) {
    const std::string zeroNormal =
        "  note: 2 samples have a zero normal (the first is sample 1): lookups with a normal "
        "tolerance of 1 or less never find them\n";
    const std::string compression = "  note: the header's compression is 5: the library "
                                    "decompresses nothing and reads the records as they stand\n";
    const std::string box = "  note: the header's box (0, 0, -1) to (2, 6, -1) does not contain "
                            "the samples, whose box is (0, 0, -1) to (3, 6, -1)\n";
    // Clears the normals of samples 1 and 3, which gives "2 samples" and "the first is sample 1"
    // in the note.
    auto zeroNormals = [](qzwrite::Cloud& c) {
        for (int i : {1, 3})
            std::fill(c.samples[i].normal, c.samples[i].normal + 3, 0.0f);
    };
    const std::vector<NotedFile> cases = {
        {"zero-normals.qzpc", zeroNormals, {zeroNormal}},
        {"zero-normals.xml", zeroNormals, {zeroNormal}},
        {"compression.qzpc", [](qzwrite::Cloud& c) { c.header.compression = 5; }, {compression}},
        {"box.xml", [](qzwrite::Cloud& c) { c.header.boxMax[0] = 2; }, {box}},
        {"all.qzpc",
         [&](qzwrite::Cloud& c) {
             // The edits come in the order normals, compression, box, but the expected list starts
             // with compression: the order of the notes is check's own.
             zeroNormals(c);
             c.header.compression = 5;
             // The samples reach x = 3, so a box ending at x = 2 leaves the last one outside,
             // while the samples' own box stays (0, 0, -1) to (3, 6, -1).
             c.header.boxMax[0] = 2;
         },
         {compression, zeroNormal, box}},
    };
    qztest::TestDirectory dir;
    for (const NotedFile& c : cases) {
        qzwrite::Cloud cloud = smallCloud();
        c.change(cloud);
        const std::string path = dir.file(c.name);
        qzwrite::writeCloud(path, cloud);
        const qztest::RunResult r = runQzpc({"check", path});
        EXPECT_EQ(r.exitCode, 0) << c.name << "\n" << r.out;
        // The ending covers one note or three, the counts in the table above; a case with another
        // count needs its own wording here.
        std::string expected = path + ": complete and consistent, 4 samples of 3 values, " +
                               (c.notes.size() == 1 ? "1 note\n" : "3 notes\n");
        for (const std::string& note : c.notes)
            expected += note;
        EXPECT_EQ(r.out, expected) << c.name;
    }

    // Beside problems, notes are counted after them.
    qzwrite::Cloud cloud = smallCloud();
    // The compression draws the note. The variable definition with a count of 4 makes the
    // described record 48 bytes instead of 44 and is the one problem, so the exit code is 1 in
    // spite of the note.
    cloud.header.compression = 5;
    cloud.header.variables[2].count = 4;
    qzwrite::writeCloud(dir.file("both.qzpc"), cloud);
    const qztest::RunResult r = runQzpc({"check", dir.file("both.qzpc")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(qztest::linesOf(r.out).at(0), dir.file("both.qzpc") + ": 1 problem, 1 note");
    // Notes stand last in the output. linesOf gives lines without their newline, so it is put back
    // before comparing with the note's full text.
    EXPECT_EQ(qztest::linesOf(r.out).back() + "\n", compression);
}

TEST(QzpcCheck, CountsOfOneAreSingular) {
    qztest::TestDirectory dir;
    // One value per sample and a single sample otherwise left at its defaults. The exact
    // comparison below also shows that these defaults draw no note.
    qzwrite::Cloud cloud = qzwrite::makeFloatArrayCloud(1);
    cloud.samples.push_back({});
    cloud.samples.back().values = {2.0f};
    qzwrite::writeCloud(dir.file("one.qzpc"), cloud);
    const qztest::RunResult r = runQzpc({"check", dir.file("one.qzpc")});
    EXPECT_EQ(r.out, dir.file("one.qzpc") + ": complete and consistent, 1 sample of 1 value\n");
    // The same cloud is written again with a definition that no longer fits its records, to get
    // the singular "1 problem".
    cloud.header.variables[2].count = 4;
    qzwrite::writeCloud(dir.file("one-problem.qzpc"), cloud);
    EXPECT_EQ(qztest::linesOf(runQzpc({"check", dir.file("one-problem.qzpc")}).out).at(0),
              dir.file("one-problem.qzpc") + ": 1 problem");
}

// Root reads any file; the tool then runs without that power, so that the permission holds.
TEST(QzpcCheck, AFileThatMayNotBeReadSaysSo) {
    qztest::TestDirectory dir;
    const std::string path = dir.file("locked.qzpc");
    qzwrite::writeCloud(path, smallCloud());
    // Permissions are removed after writing, since the file has to be there with its contents for
    // the refusal to come from the permission.
    std::filesystem::permissions(path, std::filesystem::perms::none);
    qztest::RunOptions options;
    options.obeyFilePermissions = true;
    const qztest::RunResult r = runQzpc({"check", path}, options);
    // This exit code means that the run could not give up root's access, so the tool's answer
    // would say nothing about permissions. The test is skipped before any result is judged.
    if (r.exitCode == qztest::kNoCapabilityDrop) GTEST_SKIP() << "cannot drop root's file access";
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_TRUE(contains(r.out, "  the library refused the file: permission denied\n")) << r.out;
    // nearest gives the same reason on standard error, with its own name and the path in front,
    // where check lists it as a problem on standard output.
    const qztest::RunResult nearest = runQzpc({"nearest", path, "--at", "0,0,0"}, options);
    EXPECT_TRUE(
        contains(nearest.err, "qzpc nearest: cannot load " + path + ": permission denied\n"))
        << nearest.err;
}

TEST(QzpcInfo, MarksTheHeaderFieldsTheFileDoesNotSupply) {
    qztest::TestDirectory dir;
    const std::vector<std::uint8_t> good = qzwrite::encodeBinary(smallCloud());

    // The file ends inside the maximum corner of the box: what follows was never read.
    const std::string cut = dir.file("cut.qzpc");
    // Keeps the first 94 bytes. The maximum corner starts at byte 88, so 6 of its 12 bytes are
    // there: x = 3 is whole, y has 2 of its 4 bytes and z none. Both are shown as 0 instead of the
    // 6 and -1 that were written.
    qzwrite::writeFile(cut, withoutLast(good, good.size() - 94));
    qztest::RunResult r = runQzpc({"info", cut});
    EXPECT_EQ(r.exitCode, 1);
    for (const char* line :
         {"  type         FloatArrayPointSample\n", "  type id      7\n",
          "  box          (0, 0, -1) to (3, 0, 0) (maximum: the file holds 6 of its 12 bytes)\n",
          "  matrix       0 0 0 0 (not in the file)\n", "  point count  0 (not in the file)\n",
          "  point size   0 (not in the file)\n", "  variables    0 (not in the file)\n",
          "loaded         nothing: the library refused the file (the file is 94 bytes; a header "
          "needs at least 176, so it ends inside its header)\n"}) {
        EXPECT_TRUE(contains(r.out, line)) << "missing: " << line << "\nin:\n" << r.out;
    }
    // The JSON has no remark for a field read in part: the maximum corner is listed in "notInFile"
    // like the fields that are missing altogether.
    r = runQzpc({"info", cut, "--json"});
    EXPECT_TRUE(contains(r.out, "\"notInFile\": [\n      \"boundingBoxMaxCorner\",\n      "
                                "\"objectToWorldMatrix\",\n      \"pointCount\",\n      "
                                "\"pointSize\",\n      \"variableCount\"\n    ]"))
        << r.out;

    // An XML header without some elements: their fields keep a fresh header's zeros.
    const std::string xml =
        replaced(replaced(qzwrite::encodeXml(smallCloud()), "<compression>0</compression>", ""),
                 "<version>1</version>", "");
    // The file still loads without the two elements, so the exit code is 0. The mark tells a 0
    // that stands for a missing element from one the file states. The point count has a wording of
    // its own, because no XML file stores it.
    qzwrite::writeFile(dir.file("sparse.xml"), xml);
    r = runQzpc({"info", dir.file("sparse.xml")});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    for (const char* line :
         {"  version      0 (not in the file)\n", "  type id      7\n",
          "  compression  0 (not in the file)\n", "  point count  0 (not stored in XML files)\n"}) {
        EXPECT_TRUE(contains(r.out, line)) << "missing: " << line << "\nin:\n" << r.out;
    }

    // A whole file marks nothing.
    qzwrite::writeFile(dir.file("whole.qzpc"), good);
    r = runQzpc({"info", dir.file("whole.qzpc")});
    EXPECT_FALSE(contains(r.out, "(not in the file)")) << r.out;
    EXPECT_TRUE(
        contains(runQzpc({"info", dir.file("whole.qzpc"), "--json"}).out, "\"notInFile\": []"));
}

// A command line with its expected exit code and message. The arguments leave out the program's
// name, so an empty list is a call without a subcommand.
struct UsageCase {
    std::vector<std::string> args;
    int exitCode;
    const char* err; // part of standard error, or null when it must be empty
};

TEST(QzpcCommandLine, UsageErrorsExitTwoWithTheirMessageAndHelpExitsZero) {
    const std::string wave = qztest::exampleFile("wave.qzpc");
    // Limits are tried from both sides where there are two: 0 and 257 for threads of 1 to 256.
    // "nan" is refused like 0 and -1, since it is not greater than 0 either. For view, the ending
    // of the output name decides which options apply, so --size fails with .html and --max-points
    // with .png, and a bare "png" has no ending at all.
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
        {{"nearest", wave, "--queries", "-", "--threads", "0"}, 2, "--threads is 1 to 256"},
        {{"filter", wave, "--radius", "1", "--queries", "-", "--threads", "257"},
         2,
         "--threads is 1 to 256"},
        {{"nearest", wave, "--at", "1,2,3", "--max-distance", "0"}, 2, "must be greater than 0"},
        {{"filter", wave, "--at", "1,2,3"}, 2, "--radius is needed"},
        // The same rule as the Python module's: a falloff must be greater than 0.
        {{"filter", wave, "--at", "1,2,3", "--radius", "1", "--falloff", "0"},
         2,
         "--falloff must be greater than 0"},
        {{"filter", wave, "--at", "1,2,3", "--radius", "1", "--falloff", "-1"},
         2,
         "--falloff must be greater than 0"},
        {{"filter", wave, "--at", "1,2,3", "--radius", "1", "--falloff", "nan"},
         2,
         "--falloff must be greater than 0"},
        {{"filter", wave, "--at", "1,2,3", "--radius"}, 2, "--radius needs a value"},
        {{"convert", wave}, 2, "expected IN and OUT"},
        {{"convert", wave, "out.xml", "--ascii"}, 2, "--ascii applies to PLY output"},
        {{"convert", wave, "out.qzpc", "--color-by", "0"}, 2, "--color-by applies to PLY output"},
        {{"convert", wave, "out.ply", "--value-names", "a,,b"}, 2, "--value-names: an empty name"},
        {{"convert", wave, "out.ply", "--value-names", "a,x,b"}, 2, "\"x\" names another property"},
        {{"convert", wave, "out.ply", "--value-names", "a,a,b"}, 2, "\"a\" is given twice"},
        {{"convert", wave, "out.ply", "--value-names", "a b"}, 2, "is no PLY property name"},
        {{"convert", wave, "out.ply", "--color-by", "one"}, 2, "is not a whole number"},
        {{"view", wave}, 2, "-o OUT.png is needed"},
        {{"view", wave, "-o", "x.png", "--axis", "w"}, 2, "--axis is x, y or z"},
        {{"view", wave, "-o", "x.png", "--size", "0,10"}, 2, "--size: each side is 1 to"},
        {{"view", wave, "-o", "x.jpg"},
         2,
         "the picture is written as PNG: name it OUT.png, not x.jpg"},
        {{"view", wave, "-o", "png"}, 2, "name it OUT.png"},
        {{"view", wave, "-o", "x.html", "--axis", "x"}, 2, "--axis applies to the PNG picture"},
        {{"view", wave, "-o", "x.html", "--size", "9,9"}, 2, "--size applies to the PNG picture"},
        {{"view", wave, "-o", "x.png", "--max-points", "9"}, 2, "applies to the HTML page"},
        {{"view", wave, "-o", "x.html", "--max-points", "0"}, 2, "--max-points is at least 1"},
        {{"--version"}, 0, nullptr},
        {{"--help"}, 0, nullptr},
        {{"info", "--help"}, 0, nullptr},
        {{"nearest", wave, "-h"}, 0, nullptr},
    };
    for (const UsageCase& c : cases) {
        const qztest::RunResult r = runQzpc(c.args);
        // Identifies the failing case in the messages, as the table has no names. It is empty for
        // the call without arguments.
        std::string joined;
        for (const std::string& a : c.args)
            joined += a + " ";
        EXPECT_EQ(r.exitCode, c.exitCode) << joined << "\n" << r.err;
        // Null has to be kept away from contains, which would build a std::string from it. It
        // stands for the help and version calls, which must leave standard error empty.
        if (c.err) {
            EXPECT_TRUE(contains(r.err, c.err)) << joined << "\n" << r.err;
        } else {
            EXPECT_EQ(r.err, "") << joined;
        }
        // A usage error leaves standard output empty, so a script reading it does not take the
        // message for a result. Help and version print there and are checked after the loop.
        if (c.exitCode == 2) {
            EXPECT_EQ(r.out, "") << joined;
        }
    }
    EXPECT_EQ(runQzpc({"info", "--help"}).out.rfind("usage: qzpc info FILE [--json]\n", 0), 0u);
    EXPECT_EQ(runQzpc({"--help"}).out.rfind("usage: qzpc COMMAND", 0), 0u);
    // The version printed must equal the QZ_LIBRARY_VERSION this test was compiled with, so tool
    // and test have to be built with the same value.
    EXPECT_EQ(runQzpc({"--version"}).out,
              std::string("qzpc (QZPointCloudLib) ") + QZ_LIBRARY_VERSION + "\n");
}

} // namespace
