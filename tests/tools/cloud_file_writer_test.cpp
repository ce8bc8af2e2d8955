// The writer module: what the library reads back from its files, and what it says XML
// cannot carry.
#include "common/TestDirectory.h"
#include "writer/CloudFileWriter.h"

#include "cloud/CloudLoading.h"
#include "cloud/PointCloud.h"
#include "cloud/PointSample.h"
#include "io/PointCloudHeader.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace {

// Looks for part as a substring of each problem, so a test names only the telling fragment of a
// message. An empty list gives false.
bool mentions(const std::vector<std::string>& problems, const std::string& part) {
    for (const std::string& p : problems)
        if (p.find(part) != std::string::npos) return true;
    return false;
}

// Pins the layout by its total size: 176 + 200 + 156 = 532 bytes for three samples, so an added
// field or padding between the sections shows up here.
TEST(CloudFileWriter, BinaryFileIsTheHeaderThenTheDefinitionsThenTheRecords) {
    qzwrite::Cloud cloud = qzwrite::makeFloatArrayCloud(5);
    for (int i = 0; i < 3; ++i) {
        cloud.samples.push_back({});
        cloud.samples.back().values.assign(5, float(i));
    }
    // 176 header bytes, 40 per variable, then records of 32 + 4 x 5 bytes.
    EXPECT_EQ(qzwrite::encodeBinary(cloud).size(), 176u + 5 * 40 + 3 * 52);
    EXPECT_EQ(qzwrite::floatArrayRecordSize(5), 52u);
    EXPECT_EQ(qzwrite::valuesCount(cloud.header), 5u);
}

TEST(CloudFileWriter, XmlTextsAndInfinitiesReadBackUnchanged) {
    qztest::TestDirectory dir;
    qzwrite::Cloud cloud = qzwrite::makeFloatArrayCloud(2);
    cloud.header.description = "a <b> & \"c\" 'd'";
    cloud.samples.push_back({});
    cloud.samples.back().values = {std::numeric_limits<float>::infinity(),
                                   -std::numeric_limits<float>::infinity()};
    // With no problem reported, the file is expected to give back the same text and values; the
    // rest of the test checks that.
    EXPECT_TRUE(qzwrite::xmlProblems(cloud).empty());
    const std::string path = dir.file("texts.xml");
    qzwrite::writeCloud(path, cloud);

    qz::PointCloudHeader header;
    // Whatever the two loading calls print is held back from the test's output until
    // GetCapturedStdout ends the capture.
    testing::internal::CaptureStdout();
    ASSERT_TRUE(qz::readHeader(path, header));
    const auto loaded = qz::loadCloud(path.c_str());
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(qz::fieldText(header.description), "a <b> & \"c\" 'd'");
    ASSERT_TRUE(loaded);
    // The cast is unchecked and relies on the cloud being the float-array kind made above; at(0)
    // throws if no sample was loaded.
    const auto& s = static_cast<const qz::FloatArrayPointSample&>(*loaded->samples.at(0));
    // Exact comparison works for infinities, which equal themselves; a NaN would not.
    EXPECT_EQ(s.values, cloud.samples[0].values);
}

// Each case applies one change to a cloud that XML can carry and expects a message holding the
// given fragment. The lambdas capture nothing, which lets them convert to the plain function
// pointer in Case.
TEST(CloudFileWriter, XmlProblemsNameWhatWouldChange) {
    struct Case {
        const char* what;
        void (*change)(qzwrite::Cloud&);
        const char* problem;
    } cases[] = {
        {"type with a blank", [](qzwrite::Cloud& c) { c.header.type = "Float Sample"; },
         "cannot name the sample elements"},
        {"type starting with a digit", [](qzwrite::Cloud& c) { c.header.type = "7Sample"; },
         "cannot name the sample elements"},
        {"long description", [](qzwrite::Cloud& c) { c.header.description = std::string(32, 'd'); },
         "is longer than 31 characters"},
        {"control character", [](qzwrite::Cloud& c) { c.header.description = "a\rb"; },
         "description holds characters other than printable ASCII"},
        {"two-word variable", [](qzwrite::Cloud& c) { c.header.variables[0].name = "pos ition"; },
         "is more than one word"},
        {"variable count", [](qzwrite::Cloud& c) { c.header.variableCount = 4; },
         "variable count 4 differs from 5 variable definitions"},
        {"NaN in the matrix",
         [](qzwrite::Cloud& c) { c.header.matrix[3] = std::numeric_limits<float>::quiet_NaN(); },
         "the object-to-world matrix holds NaN"},
        {"NaN position",
         [](qzwrite::Cloud& c) {
             c.samples[0].position[1] = std::numeric_limits<float>::quiet_NaN();
         },
         "sample 0 holds NaN"},
        {"size field", [](qzwrite::Cloud& c) { c.samples[0].size = 3; },
         "sample 0 has size 3 but 1 values"},
    };
    for (const Case& c : cases) {
        // A new cloud per case keeps one change from leaking into the next. It has one value per
        // sample yet five variable definitions, the numbers that the size and variable count
        // messages quote.
        qzwrite::Cloud cloud = qzwrite::makeFloatArrayCloud(1);
        cloud.samples.push_back({});
        cloud.samples.back().values = {1.0f};
        // Without this check, a problem present from the start could pass for the result of the
        // change.
        ASSERT_TRUE(qzwrite::xmlProblems(cloud).empty());
        c.change(cloud);
        EXPECT_TRUE(mentions(qzwrite::xmlProblems(cloud), c.problem)) << c.what;
    }
}

} // namespace
