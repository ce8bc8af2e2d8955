// qzpc view: the picture's size and the colours at the pixels where known samples fall.
#include "CloudSample.h"
#include "PngImage.h"
#include "RunTool.h"
#include "common/TestDirectory.h"
#include "writer/CloudFileWriter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

namespace {

using qztest::runQzpc;

using Image = qztest::PngImage;
using qztest::readPng;

using qztest::cloudSample;

const std::vector<int> kBackground = {40, 40, 40};
const std::vector<int> kViridisLow = {0x44, 0x01, 0x54};
const std::vector<int> kViridisMiddle = {0x21, 0x91, 0x8c};
const std::vector<int> kViridisHigh = {0xfd, 0xe7, 0x25};

// qzpc view of the file `in` of `dir` into its `out`, 64 x 48 pixels, with more options after.
qztest::RunResult viewSmall(const qztest::TestDirectory& dir, const std::string& in,
                            const std::string& out, std::vector<std::string> more = {}) {
    std::vector<std::string> args = {"view", dir.file(in), "-o", dir.file(out), "--size", "64,48"};
    args.insert(args.end(), more.begin(), more.end());
    return runQzpc(args);
}

// The corners of a unit square in a 64 x 48 picture: the 8-pixel margin leaves 47 x 31 pixels,
// so the square is 31 pixels wide, centred at (31.5, 23.5).
TEST(QzpcView, ThreeValuesAreRedGreenAndBlue) {
    qztest::TestDirectory dir;
    qzwrite::Cloud cloud = qzwrite::makeFloatArrayCloud(3);
    cloud.samples = {cloudSample(0, 0, 0, {1, 0, 0}), cloudSample(1, 0, 0, {0, 1, 0}),
                     cloudSample(0, 1, 0, {0, 0, 1}), cloudSample(1, 1, 0, {1, 1, 1})};
    qzwrite::writeCloud(dir.file("square.xml"), cloud);

    qztest::RunResult r = viewSmall(dir, "square.xml", "square.png");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out,
              "wrote " + dir.file("square.png") + ": 64 x 48 pixels, 4 samples seen along z\n");
    Image image = readPng(dir.file("square.png"));
    ASSERT_EQ(image.width, 64);
    ASSERT_EQ(image.height, 48);
    EXPECT_EQ(image.at(16, 39), (std::vector<int>{255, 0, 0}));
    EXPECT_EQ(image.at(47, 39), (std::vector<int>{0, 255, 0}));
    EXPECT_EQ(image.at(16, 8), (std::vector<int>{0, 0, 255}));
    EXPECT_EQ(image.at(47, 8), (std::vector<int>{255, 255, 255}));
    EXPECT_EQ(image.at(18, 37), (std::vector<int>{255, 0, 0})); // inside the dot
    EXPECT_EQ(image.at(0, 0), kBackground);
    EXPECT_EQ(image.at(31, 23), kBackground);

    // One of the three values through the colour map instead.
    r = runQzpc({"view", dir.file("square.xml"), "--output", dir.file("green.png"), "--size",
                 "64,48", "--value", "1"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    image = readPng(dir.file("green.png"));
    EXPECT_EQ(image.at(16, 39), kViridisLow);
    EXPECT_EQ(image.at(47, 39), kViridisHigh);
    EXPECT_EQ(image.at(47, 8), kViridisHigh);
}

// Samples whose position is not finite take no part in the framing or the colours: the
// picture is that of the square alone.
TEST(QzpcView, SamplesWithoutAFinitePositionAreLeftOut) {
    qztest::TestDirectory dir;
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    qzwrite::Cloud cloud = qzwrite::makeFloatArrayCloud(3);
    cloud.samples = {cloudSample(0, 0, 0, {1, 0, 0}),      cloudSample(inf, 0, 0, {9, 9, 9}),
                     cloudSample(1, 0, 0, {0, 1, 0}),      cloudSample(0, 1, 0, {0, 0, 1}),
                     cloudSample(0, 0, nan, {-5, -5, -5}), cloudSample(1, 1, 0, {1, 1, 1}),
                     cloudSample(3, -inf, 0, {0, 0, 0})};
    qzwrite::writeCloud(dir.file("odd.qzpc"), cloud);

    const qztest::RunResult r = viewSmall(dir, "odd.qzpc", "odd.png");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "wrote " + dir.file("odd.png") +
                         ": 64 x 48 pixels, 4 samples seen along z (3 samples left out: their "
                         "positions are not finite)\n");
    const Image image = readPng(dir.file("odd.png"));
    ASSERT_EQ(image.width, 64);
    EXPECT_EQ(image.at(16, 39), (std::vector<int>{255, 0, 0}));
    EXPECT_EQ(image.at(47, 39), (std::vector<int>{0, 255, 0}));
    EXPECT_EQ(image.at(16, 8), (std::vector<int>{0, 0, 255}));
    EXPECT_EQ(image.at(47, 8), (std::vector<int>{255, 255, 255}));

    // One left out, and one drawn: the counts read in the singular.
    cloud.samples = {cloudSample(0, 0, 0, {1, 0, 0}), cloudSample(nan, 0, 0, {0, 0, 0})};
    qzwrite::writeCloud(dir.file("one.qzpc"), cloud);
    const qztest::RunResult one = viewSmall(dir, "one.qzpc", "one.png");
    ASSERT_EQ(one.exitCode, 0) << one.err;
    EXPECT_EQ(one.out, "wrote " + dir.file("one.png") +
                           ": 64 x 48 pixels, 1 sample seen along z (1 sample left out: its "
                           "position is not finite)\n");
}

TEST(QzpcView, OneValueGoesThroughTheColourMapAndTheNearerSampleIsOnTop) {
    qztest::TestDirectory dir;
    qzwrite::Cloud cloud = qzwrite::makeFloatArrayCloud(1);
    // The higher sample comes first in the file and must still cover the lower one.
    cloud.samples = {cloudSample(0, 0, 1, {1}), cloudSample(0, 0, 0, {0}),
                     cloudSample(1, 1, 0, {0.5f})};
    qzwrite::writeCloud(dir.file("stack.qzpc"), cloud);

    // Seen along z: the square fits 31 pixels of 47 x 31, so (0, 0) is at (16, 39) and (1, 1)
    // at (47, 8).
    qztest::RunResult r = viewSmall(dir, "stack.qzpc", "z.png");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    Image image = readPng(dir.file("z.png"));
    EXPECT_EQ(image.at(16, 39), kViridisHigh);
    EXPECT_EQ(image.at(47, 8), kViridisMiddle);

    // Seen along x, y runs across and z up: the two samples at y = 0 part, and the one at
    // y = 1 shows at the lower right.
    r = viewSmall(dir, "stack.qzpc", "x.png", {"--axis", "x"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    image = readPng(dir.file("x.png"));
    EXPECT_EQ(image.at(16, 8), kViridisHigh);
    EXPECT_EQ(image.at(16, 39), kViridisLow);
    EXPECT_EQ(image.at(47, 39), kViridisMiddle);
    EXPECT_EQ(image.at(47, 8), kBackground);
}

TEST(QzpcView, TheDefaultPictureOfTheExampleCloud) {
    qztest::TestDirectory dir;
    const qztest::RunResult r =
        runQzpc({"view", qztest::exampleFile("wave.xml"), "-o", dir.file("wave.png")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const Image image = readPng(dir.file("wave.png"));
    ASSERT_EQ(image.width, 512);
    ASSERT_EQ(image.height, 512);
    // The sample at (0, 0) has the values (0, 0, (z + 0.3) / 0.6) with z = 0: no red, no green,
    // half blue.
    const std::vector<int> corner = image.at(8, 503);
    EXPECT_EQ(corner[0], 0);
    EXPECT_EQ(corner[1], 0);
    EXPECT_NEAR(corner[2], 128, 1);
    const std::vector<int> opposite = image.at(503, 8); // (4, 4): full red and green
    EXPECT_EQ(opposite[0], 255);
    EXPECT_EQ(opposite[1], 255);
}

TEST(QzpcView, BadArgumentsAndFilesFailAndACutFileIsDrawnFromWhatLoaded) {
    qztest::TestDirectory dir;
    const std::string wave = qztest::exampleFile("wave.qzpc");
    struct Case {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"view", wave, "-o", dir.file("a.png"), "--value", "3"}, "--value 3: the samples hold 3"},
        {{"view", dir.file("short.qzpc"), "-o", dir.file("a.png")},
         "cannot load " + dir.file("short.qzpc") +
             ": the file is 10 bytes; a header needs at "
             "least 176"},
        {{"view", dir.file("missing.qzpc"), "-o", dir.file("a.png")}, "cannot load "},
        {{"view", wave, "-o", dir.file("no/such/dir.png")}, "cannot write "},
    };
    qzwrite::writeFile(dir.file("short.qzpc"), std::string(10, 'x'));
    for (const Case& c : cases) {
        const qztest::RunResult r = runQzpc(c.args);
        EXPECT_EQ(r.exitCode, 1) << c.err;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
    EXPECT_FALSE(std::ifstream(dir.file("a.png")).good());

    // A file cut after 100 records is drawn from what the library loaded, those records, with
    // the loader's error.
    std::string cutBytes = qztest::readWholeFile(qztest::exampleFile("wave.qzpc"));
    cutBytes.resize(376 + 44 * 100);
    qzwrite::writeFile(dir.file("cut.qzpc"), cutBytes);
    const qztest::RunResult r = runQzpc({"view", dir.file("cut.qzpc"), "-o", dir.file("cut.png")});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("100 samples seen along z"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("qzpc view: [ERROR]    Unexpected end of file in "), std::string::npos)
        << r.err;
}

} // namespace
