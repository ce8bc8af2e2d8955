// qzpc convert to PLY: the header other tools read, the vertices bit for bit, colours from the
// page's colour map, and PLY -> cloud -> PLY giving the same file.
#include "CloudSample.h"
#include "ColourMap.h"
#include "PlyReader.h"
#include "RunTool.h"
#include "common/TestDirectory.h"
#include "writer/CloudFileWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

using qztest::runQzpc;

using qztest::cloudSample;

// Three samples whose third value runs 0, 0.5, 1, with numbers a text encoding must keep: a
// negative zero, a subnormal, the largest float, a value of no short decimal.
qzwrite::Cloud awkwardCloud() {
    qzwrite::Cloud cloud = qzwrite::makeFloatArrayCloud(3);
    // The third value spans exactly 0 to 1, so its place in its range is the value itself and a
    // test can hand it straight to the colour map. 1e-45f is stored as the smallest subnormal,
    // which nine digits print as 1.40129846e-45. The first sample leaves its normal out and gets
    // (0, 0, 1), the last has a zero normal that must survive as it is.
    cloud.samples = {
        cloudSample(0.1f, -0.0f, 1e-45f, {1.0f / 3.0f, -2.5f, 0.0f}),
        cloudSample(3.4028235e38f, 2, -7, {7, 1e-38f, 0.5f}, {0.6f, -0.8f, 0}),
        cloudSample(-1, 5, 2.25f, {-0.0f, 123456.789f, 1.0f}, {0, 0, 0}),
    };
    return cloud;
}

std::uint32_t bitsOf(float f) {
    std::uint32_t b = 0;
    // Comparing bits rather than floats tells -0 from 0, which == treats as equal. The copy
    // through memcpy reads the representation without breaking the aliasing rules.
    std::memcpy(&b, &f, sizeof b);
    return b;
}

std::string headerOf(const std::string& ply) {
    // 11 is the length of the end_header line with its newline, so the result stops right before
    // the first vertex. Without that line, npos + 11 wraps to 10 and the first ten bytes come
    // back, which fails the comparisons instead of throwing.
    return ply.substr(0, ply.find("end_header\n") + 11);
}

TEST(QzpcPlyWriter, HeaderNamesThePropertiesOtherToolsMap) {
    qztest::TestDirectory dir;
    qzwrite::writeCloud(dir.file("c.qzpc"), awkwardCloud());
    // The blank before "depth" is deliberate: the header expected below holds the name without it.
    qztest::RunResult r = runQzpc({"convert", dir.file("c.qzpc"), dir.file("c.ply"),
                                   "--value-names", "albedo, depth,mask", "--color-by", "2"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "wrote 3 samples of 3 values to " + dir.file("c.ply") + " (PLY, binary)\n");
    const std::string ply = qztest::readWholeFile(dir.file("c.ply"));
    EXPECT_EQ(headerOf(ply), "ply\nformat binary_little_endian 1.0\nelement vertex 3\n"
                             "property float x\nproperty float y\nproperty float z\n"
                             "property float nx\nproperty float ny\nproperty float nz\n"
                             "property float albedo\nproperty float depth\nproperty float mask\n"
                             "property uchar red\nproperty uchar green\nproperty uchar blue\n"
                             "end_header\n");
    // 9 floats and 3 colour bytes a vertex, nothing after them.
    EXPECT_EQ(ply.size(), headerOf(ply).size() + 3 * (9 * 4 + 3));

    // With neither names nor a colour asked for, the properties fall back to value_0, value_1 and
    // so on, and no colour columns appear.
    r = runQzpc({"convert", dir.file("c.qzpc"), dir.file("d.ply"), "--ascii"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "wrote 3 samples of 3 values to " + dir.file("d.ply") + " (PLY, ASCII)\n");
    const std::string text = qztest::readWholeFile(dir.file("d.ply"));
    EXPECT_EQ(headerOf(text).substr(0, 31), "ply\nformat ascii 1.0\nelement ve");
    // The text searched for runs from the value names across end_header into the vertices, so it
    // also shows that no colour property follows value_2. Nine significant digits are enough to
    // give any float back exactly: 0.1f is written as 0.100000001 and 1/3 as 0.333333343.
    EXPECT_NE(text.find("property float value_0\nproperty float value_1\nproperty float "
                        "value_2\nend_header\n0.100000001 -0 1.40129846e-45 0 0 1 "
                        "0.333333343 -2.5 0\n3.40282347e+38 "),
              std::string::npos)
        << text;
}

// Both encodings: the reader gives every number back with its bits, and colours are those of
// the colour map at the value's place in its range.
TEST(QzpcPlyWriter, VerticesReadBackBitForBitWithColoursOfTheMap) {
    const qzwrite::Cloud cloud = awkwardCloud();
    for (const bool ascii : {false, true}) {
        SCOPED_TRACE(ascii ? "ascii" : "binary");
        qztest::TestDirectory dir;
        // The source is an XML cloud here, so the awkward numbers have to survive that format as
        // well as the PLY encoding under test.
        qzwrite::writeCloud(dir.file("c.xml"), cloud);
        std::vector<std::string> args = {"convert", dir.file("c.xml"), dir.file("c.ply"),
                                         "--color-by", "2"};
        if (ascii) args.push_back("--ascii");
        const qztest::RunResult r = runQzpc(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;

        const qzpc::PlyVertices v = qzpc::readPly(dir.file("c.ply"));
        // The loop below indexes both the vertices and the samples with one counter, so the counts
        // must agree before it starts.
        ASSERT_EQ(v.count(), cloud.samples.size());
        const char* const floats[] = {"x",  "y",       "z",       "nx",     "ny",
                                      "nz", "value_0", "value_1", "value_2"};
        for (std::size_t i = 0; i < v.count(); ++i) {
            const qzwrite::Sample& s = cloud.samples[i];
            const float expected[] = {s.position[0], s.position[1], s.position[2],
                                      s.normal[0],   s.normal[1],   s.normal[2],
                                      s.values[0],   s.values[1],   s.values[2]};
            for (int p = 0; p < 9; ++p) {
                const qzpc::PlyColumn* column = v.column(floats[p]);
                // A missing column has to end the test here, since the next lines dereference the
                // pointer.
                ASSERT_TRUE(column);
                EXPECT_EQ(column->type(), qzpc::PlyType::Float32);
                // The type check above makes the narrowing to float lossless. The bit comparison
                // matters for y of vertex 0 and value_0 of vertex 2, both -0, which a plain
                // comparison would accept as 0.
                EXPECT_EQ(bitsOf(static_cast<float>((*column)[i])), bitsOf(expected[p]))
                    << floats[p] << " of vertex " << i;
            }
            // The range of value_2 is 0 to 1, so vertex 1 with 0.5 sits at (0.5 - 0) / (1 - 0) =
            // 0.5 and no scaling is needed here.
            const qzpc::Rgb colour = qzpc::viridis(s.values[2]);
            EXPECT_EQ((*v.column("red"))[i], colour.r) << i;
            EXPECT_EQ((*v.column("green"))[i], colour.g) << i;
            EXPECT_EQ((*v.column("blue"))[i], colour.b) << i;
            EXPECT_EQ(v.column("red")->type(), qzpc::PlyType::UInt8);
        }
    }
}

// A value that never changes is the map's middle colour; NaN and the infinities take the ends.
TEST(QzpcPlyWriter, ColourOfAConstantValueIsTheMiddleAndOfNaNTheLowEnd) {
    qztest::TestDirectory dir;
    qzwrite::Cloud cloud = qzwrite::makeFloatArrayCloud(2);
    const float inf = std::numeric_limits<float>::infinity();
    // Value 0 is 4 in each sample, so its range has no width. Value 1 has the finite numbers 1 and
    // 2 beside a NaN and an infinity.
    cloud.samples = {cloudSample(0, 0, 0, {4, 1}), cloudSample(1, 0, 0, {4, 2}),
                     cloudSample(2, 0, 0, {4, std::nanf("")}), cloudSample(3, 0, 0, {4, inf})};
    qzwrite::writeCloud(dir.file("c.qzpc"), cloud);
    // Indexed by channel, then by sample. In the second row 2 gets the high end, which holds only
    // if the range is taken from the finite values, 1 to 2: an infinite upper bound would push 2
    // down to the low end.
    const std::vector<std::vector<qzpc::Rgb>> expected = {
        {qzpc::viridis(0.5f), qzpc::viridis(0.5f), qzpc::viridis(0.5f), qzpc::viridis(0.5f)},
        {qzpc::viridis(0), qzpc::viridis(1), qzpc::viridis(0), qzpc::viridis(1)}};
    for (std::size_t channel = 0; channel < 2; ++channel) {
        const std::string ply = dir.file("c" + std::to_string(channel) + ".ply");
        ASSERT_EQ(
            runQzpc({"convert", dir.file("c.qzpc"), ply, "--color-by", std::to_string(channel)})
                .exitCode,
            0);
        const qzpc::PlyVertices v = qzpc::readPly(ply);
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_EQ((*v.column("red"))[i], expected[channel][i].r) << channel << " " << i;
            EXPECT_EQ((*v.column("green"))[i], expected[channel][i].g) << channel << " " << i;
            EXPECT_EQ((*v.column("blue"))[i], expected[channel][i].b) << channel << " " << i;
        }
    }
}

// PLY -> cloud -> PLY through the PLY reader: the same bytes, in both encodings, with and
// without colours and with names of one's own.
TEST(QzpcPlyWriter, PlyToCloudToPlyIsTheSameFile) {
    struct Case {
        // These options go to both conversions to PLY, while the values string tells the
        // conversion back which columns to read as sample values. It must therefore match the
        // names the first file was given.
        std::vector<std::string> plyOptions;
        std::string values;
    };
    // The colour columns are not listed among the values, so they are not carried through the
    // cloud: the second PLY file has to compute them again from the values and still arrive at the
    // same bytes.
    const std::vector<Case> cases = {
        {{}, "value_0,value_1,value_2"},
        {{"--ascii"}, "value_0,value_1,value_2"},
        {{"--color-by", "1"}, "value_0,value_1,value_2"},
        {{"--ascii", "--color-by", "0", "--value-names", "a,b,c"}, "a,b,c"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.values + (c.plyOptions.empty() ? "" : " " + c.plyOptions[0]));
        qztest::TestDirectory dir;
        qzwrite::writeCloud(dir.file("c.qzpc"), awkwardCloud());
        // EXPECT is used because an ASSERT inside the lambda would leave only the lambda, not the
        // test.
        auto toPly = [&](const std::string& in, const std::string& out) {
            std::vector<std::string> args = {"convert", in, out};
            args.insert(args.end(), c.plyOptions.begin(), c.plyOptions.end());
            const qztest::RunResult r = runQzpc(args);
            EXPECT_EQ(r.exitCode, 0) << r.err;
        };
        toPly(dir.file("c.qzpc"), dir.file("first.ply"));
        const qztest::RunResult back =
            runQzpc({"convert", dir.file("first.ply"), dir.file("back.xml"), "--values", c.values});
        ASSERT_EQ(back.exitCode, 0) << back.err;
        toPly(dir.file("back.xml"), dir.file("second.ply"));
        const std::string first = qztest::readWholeFile(dir.file("first.ply"));
        // Two empty strings would compare equal, so the first file must be shown to hold
        // something.
        ASSERT_FALSE(first.empty());
        EXPECT_EQ(first, qztest::readWholeFile(dir.file("second.ply")));
    }
}

TEST(QzpcPlyWriter, NamesOrAColourThatDoNotFitTheValuesWriteNothing) {
    qztest::TestDirectory dir;
    qzwrite::writeCloud(dir.file("c.qzpc"), awkwardCloud());
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const std::vector<Case> cases = {
        {{"--value-names", "a,b"}, "--value-names gives 2 names, the samples hold 3 values"},
        {{"--color-by", "3"}, "--color-by 3: the samples hold 3 values"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"convert", dir.file("c.qzpc"), dir.file("c.ply")};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const qztest::RunResult r = runQzpc(args);
        EXPECT_EQ(r.exitCode, 1) << c.err;
        EXPECT_EQ(r.err, "qzpc convert: " + c.err + "\n");
        // The refusal must come before the output is created, so that no partial file is left
        // behind.
        EXPECT_FALSE(std::filesystem::exists(dir.file("c.ply")));
    }
    const qztest::RunResult r =
        runQzpc({"convert", dir.file("c.qzpc"), dir.file("no/such/folder/c.ply")});
    EXPECT_EQ(r.exitCode, 1);
    // Only the start of the message is compared, so whatever follows the path may vary.
    EXPECT_NE(r.err.find("qzpc convert: cannot write " + dir.file("no/such/folder/c.ply")),
              std::string::npos)
        << r.err;
}

// An XML sample of another value count has no place among the vertices: refused, or with
// --force left out.
TEST(QzpcPlyWriter, SampleOfAnotherSizeIsRefusedOrWithForceLeftOut) {
    qztest::TestDirectory dir;
    qzwrite::Cloud mixed = qzwrite::makeFloatArrayCloud(2);
    // The header promises 2 values a sample and the middle sample holds 3, so the misfit has good
    // samples on both sides.
    mixed.samples = {cloudSample(0, 0, 0, {0, 0.5f}), cloudSample(1, 0, 0, {1, 0.5f, 9}),
                     cloudSample(2, 0, 0, {2, 0.5f})};
    qzwrite::writeCloud(dir.file("mixed.xml"), mixed);
    qztest::RunResult r = runQzpc({"convert", dir.file("mixed.xml"), dir.file("m.ply")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("sample 1 holds 3 values, the header 2; a PLY file holds records of one "
                         "size (--force drops such samples)"),
              std::string::npos)
        << r.err;
    // This has to be checked before the run with --force, which writes to the same path.
    EXPECT_FALSE(std::filesystem::exists(dir.file("m.ply")));
    r = runQzpc({"convert", dir.file("mixed.xml"), dir.file("m.ply"), "--force"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "wrote 2 samples of 2 values to " + dir.file("m.ply") + " (PLY, binary)\n");
    const qzpc::PlyVertices v = qzpc::readPly(dir.file("m.ply"));
    ASSERT_EQ(v.count(), 2u);
    // Vertex 1 is now the third sample of the cloud: the gap is closed and the order kept. Its x
    // and its first value are both 2, so the two checks together show that position and values
    // still belong to one sample.
    EXPECT_EQ((*v.column("x"))[1], 2.0);
    EXPECT_EQ((*v.column("value_0"))[1], 2.0);
}

} // namespace
