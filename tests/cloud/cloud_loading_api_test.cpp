// Loading through the exported functions: what a host sees on standard output and in the handle.
#include "QZPointCloudLib.h"

#include "common/TestDirectory.h"
#include "qzpc/OutputCapture.h"
#include "writer/CloudFileWriter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

namespace {

using qzpc::captureOutput;

// The samples sit at x = 0, 1 and 2, and the first value repeats the position, so a lookup's
// result tells which sample it found.
qzwrite::Cloud threeSampleCloud() {
    qzwrite::Cloud cloud = qzwrite::makeFloatArrayCloud(3);
    for (int i = 0; i < 3; ++i) {
        qzwrite::Sample s;
        s.position[0] = float(i);
        s.index = std::uint32_t(i);
        s.values = {float(i), 0.5f, -1.0f};
        cloud.samples.push_back(s);
    }
    return cloud;
}

// Owns the handle for one load and destroys it at the end of the scope, also when the load failed
// and the handle is null. It is passed by reference because a copy would destroy the same handle
// twice.
struct Load {
    QZCloud* cloud = nullptr;
    std::string out;
    ~Load() { QZDestroyCloud(cloud); }
};

// Captures the output of QZCreateCloud alone, so what later calls on the handle print does not end
// up in the compared text.
void load(const std::string& path, Load& result) {
    result.out = captureOutput([&] { result.cloud = QZCreateCloud(path.c_str()); });
}

// GoogleTest builds a new fixture object for each test, so files of the same name in two tests do
// not meet.
class CloudLoading : public testing::Test {
protected:
    qztest::TestDirectory dir;
};

// Runs one table of bad inputs through the exported load. Except for the missing files, each case
// starts from the good three-sample cloud and changes its header, so the failure comes from that
// change.
TEST_F(CloudLoading, FailuresWriteTheirLinesInOrderAndReturnNull) {
    struct Case {
        const char* name;
        const char* file;
        std::function<void(qzwrite::Cloud&)> edit; // null: no file is written
        std::string expected;                      // every "P" stands for the path
    };
    // The percent case shows that a path is printed as data: used as a printf format, its "%s" and
    // "%d" would not come out as written. The type 3 cases expect the same line from both formats.
    const std::vector<Case> cases = {
        {"missing binary file", "missing.qzpc", nullptr,
         "[ERROR]    Could not open file P for reading!\nFailed to read header from file P\n"},
        {"missing XML file", "missing.xml", nullptr,
         "[ERROR]    Error opening file in xmlsource\n[ERROR]    Could not open file P for "
         "reading!\nFailed to read header from file P\n"},
        {"percent signs in the path", "a%sb%d.qzpc", nullptr,
         "[ERROR]    Could not open file P for reading!\nFailed to read header from file P\n"},
        {"wrong signature", "signature.qzpc",
         [](qzwrite::Cloud& c) { c.header.description = "QZ Point Cloudx"; },
         "[ERROR]    File P is not a valid binary point could file!\nFailed to read header from "
         "file P\n"},
        {"unsupported type", "type3.qzpc", [](qzwrite::Cloud& c) { c.header.typeId = 3; },
         "Unsupported point cloud type in file P (type = 3)\n"},
        {"unsupported type in XML", "type3.xml", [](qzwrite::Cloud& c) { c.header.typeId = 3; },
         "Unsupported point cloud type in file P (type = 3)\n"},
        {"no values variable", "novalues.qzpc",
         [](qzwrite::Cloud& c) { c.header.variables.pop_back(); },
         "Unable to determine data size for points in file P\n"},
        {"values count 0 before a good one", "zero.qzpc",
         [](qzwrite::Cloud& c) {
             // The first "values" definition gets count 0 and a usable one follows. The load must
             // still fail, which shows that the search stops at the first match and does not go on
             // to a better one.
             c.header.variables.back().count = 0;
             c.header.variables.push_back({"values", 7, 3});
         },
         "Unable to determine data size for points in file P\n"},
        {"names that only resemble values", "resemble.xml",
         [](qzwrite::Cloud& c) {
             // "Values" differs in case and "values2" has a suffix, so the match on the name has
             // to be exact; a prefix or case-blind match would load this file.
             c.header.variables.back().name = "Values";
             c.header.variables.push_back({"values2", 7, 3});
         },
         "Unable to determine data size for points in file P\n"},
        // The value count sizes every buffer the host allocates: one no sample can back is
        // refused before a cloud is made.
        {"value count beyond the file", "huge.qzpc",
         [](qzwrite::Cloud& c) { c.header.variables.back().count = 1000000; },
         "[ERROR]    Value count 1000000 in file P is more than the file holds\nUnable to "
         "determine data size for points in file P\n"},
        {"value count beyond the XML limit", "huge.xml",
         [](qzwrite::Cloud& c) { c.header.variables.back().count = 2000; },
         "[ERROR]    Value count 2000 in file P is more than the XML reader accepts (1024)\n"
         "Unable to determine data size for points in file P\n"},
    };
    for (const Case& c : cases) {
        const std::string path = dir.file(c.file);
        // An empty std::function tests false, so the missing-file cases reach the load without a
        // file at their path.
        if (c.edit) {
            qzwrite::Cloud cloud = threeSampleCloud();
            c.edit(cloud);
            qzwrite::writeCloud(path, cloud);
        }
        Load result;
        load(path, result);
        EXPECT_EQ(result.cloud, nullptr) << c.name;
        std::string expected = c.expected;
        // Puts the real path in place of each "P" and goes on behind the inserted text, so a 'P'
        // within the path itself, as in "/tmp/P1/x", is not replaced again. A new expected text
        // must therefore have no other capital P.
        for (std::size_t at = 0; (at = expected.find('P', at)) != std::string::npos;
             at += path.size())
            expected.replace(at, 1, path);
        // Comparing the whole output checks the order of the lines and that nothing else is
        // printed; these failures come before the "Reading file" line.
        EXPECT_EQ(result.out, expected) << c.name;
    }
}

// The file is well-formed XML but has no header element, so no type is ever given and the message
// reports it as 0.
TEST_F(CloudLoading, XmlWithoutAHeaderFailsAsTypeZero) {
    const std::string path = dir.file("noheader.xml");
    qzwrite::writeFile(path, std::string("<cloud><body/></cloud>"));
    Load result;
    load(path, result);
    EXPECT_EQ(result.cloud, nullptr);
    EXPECT_EQ(result.out, "Unsupported point cloud type in file " + path + " (type = 0)\n");
}

// Both formats must give the same log and the same values. The exact comparison also rules out
// warnings on a good file.
TEST_F(CloudLoading, ASuccessfulLoadLogsOnlyTheReadingLine) {
    for (const char* name : {"ok.qzpc", "ok.xml"}) {
        const std::string path = dir.file(name);
        qzwrite::writeCloud(path, threeSampleCloud());
        Load result;
        load(path, result);
        ASSERT_NE(result.cloud, nullptr) << name;
        EXPECT_EQ(result.out, "[INFO]     Reading file " + path + " from disk...\n");
        EXPECT_TRUE(QZIsValidCloud(result.cloud));
        EXPECT_EQ(QZGetPointValueSize(result.cloud), 3);
        // The point lies on the third sample, and the reach of 0.5 is below the spacing of 1, so
        // the sample at x = 1 cannot answer; the values expected are 2, 0.5 and -1.
        const QZVec3 at{2, 0, 0}, up{0, 0, 1};
        float values[3] = {0, 0, 0};
        ASSERT_TRUE(QZGetNearestPointValue(result.cloud, &at, &up, 1, 0.5f, values));
        EXPECT_EQ(values[0], 2.0f);
        EXPECT_EQ(values[1], 0.5f);
        EXPECT_EQ(values[2], -1.0f);
    }
}

// An unknown version is reported but does not stop the load: the handle is valid, and the two
// warnings follow the reading line.
TEST_F(CloudLoading, VersionZeroLoadsAfterTwoWarnings) {
    const std::string path = dir.file("v0.qzpc");
    qzwrite::Cloud cloud = threeSampleCloud();
    cloud.header.version = 0;
    qzwrite::writeCloud(path, cloud);
    Load result;
    load(path, result);
    ASSERT_NE(result.cloud, nullptr);
    EXPECT_EQ(result.out, "[INFO]     Reading file " + path +
                              " from disk...\n[WARNING]  Point could file " + path +
                              " is from another version (version = 0 | current version = "
                              "1)\n[WARNING]  File might not be read correctly\n");
}

TEST_F(CloudLoading, TheFirstValuesDefinitionGivesTheSize) {
    const std::string path = dir.file("twice.qzpc");
    qzwrite::Cloud cloud = threeSampleCloud();
    cloud.header.variables.push_back({"values", 7, 9});
    // 44 is the size of a record with three values, 32 + 4 * 3. It keeps the header in step with
    // the samples written, although the second definition claims nine values.
    cloud.header.pointSize = 44;
    qzwrite::writeCloud(path, cloud);
    Load result;
    load(path, result);
    ASSERT_NE(result.cloud, nullptr);
    EXPECT_EQ(QZGetPointValueSize(result.cloud), 3);
}

// 5000 floats would take 20000 bytes, far more than this file has, but without samples there is
// nothing the file would need to back. The declared count is kept as the handle's value size.
TEST_F(CloudLoading, AnEmptyCloudMayHaveMoreValuesThanItsFileHoldsBytes) {
    const std::string path = dir.file("wide.qzpc");
    qzwrite::writeCloud(path, qzwrite::makeFloatArrayCloud(5000));
    Load result;
    load(path, result);
    ASSERT_NE(result.cloud, nullptr) << result.out;
    EXPECT_EQ(QZGetPointValueSize(result.cloud), 5000);
}

// Within the floor of an empty cloud loading makes the cloud; once records follow, the reader
// refuses samples whose values the file cannot hold, and the cloud stays empty.
TEST_F(CloudLoading, ACountWithinTheEmptyCloudFloorIsCheckedByTheReaderOnceRecordsFollow) {
    const std::string path = dir.file("wide_records.qzpc");
    qzwrite::Cloud cloud = qzwrite::makeFloatArrayCloud(5000);
    // The header declares 5000 values while the records carry three each, so the point size is set
    // to that of the real records, 32 + 4 * 3 = 44.
    cloud.header.pointSize = 44;
    cloud.samples = threeSampleCloud().samples;
    qzwrite::writeCloud(path, cloud);
    Load result;
    load(path, result);
    ASSERT_NE(result.cloud, nullptr) << result.out;
    EXPECT_EQ(result.out, "[INFO]     Reading file " + path + " from disk...\n[ERROR]    Value " +
                              "count 5000 in file " + path + " is more than the file holds\n");
    // The handle keeps the declared size although the reader refused the samples, so a host still
    // has to provide 5000 floats per lookup, as the buffer below does.
    EXPECT_EQ(QZGetPointValueSize(result.cloud), 5000);
    const QZVec3 at{0, 0, 0}, up{0, 0, 1};
    std::vector<float> values(5000, -1.0f);
    // A normal tolerance of 2 and a reach of 1e30 would accept any sample, so a false result means
    // that the cloud holds none.
    EXPECT_FALSE(QZGetNearestPointValue(result.cloud, &at, &up, 2, 1e30f, values.data()));
}

TEST_F(CloudLoading, AFileWithoutSamplesIsAValidEmptyCloud) {
    const std::string path = dir.file("empty.qzpc");
    qzwrite::writeCloud(path, qzwrite::makeFloatArrayCloud(2));
    Load result;
    load(path, result);
    ASSERT_NE(result.cloud, nullptr);
    EXPECT_TRUE(QZIsValidCloud(result.cloud));
    EXPECT_EQ(QZGetPointValueSize(result.cloud), 2);
    const QZVec3 at{0, 0, 0}, up{0, 0, 1};
    // Starting at -1 makes the zeros below meaningful: on an empty cloud the nearest lookup
    // returns false, while the filtered one has no result to return and writes zeros.
    float values[2] = {-1, -1};
    EXPECT_FALSE(QZGetNearestPointValue(result.cloud, &at, &up, 2, 1e30f, values));
    QZGetFilteredPointValue(result.cloud, &at, &up, 2, 1e30f, 1, values);
    EXPECT_EQ(values[0], 0.0f);
    EXPECT_EQ(values[1], 0.0f);
}

// Only a path ending in exactly ".xml" is read as XML; here every file holds XML text, so the
// ones read as binary fail the signature test.
TEST_F(CloudLoading, OnlyAnExactXmlExtensionSelectsTheXmlReader) {
    // The folder must exist before a file is written into it. Its name puts ".xml" inside a path
    // that does not end in it.
    std::filesystem::create_directory(dir.path() / "data.xml");
    const struct {
        const char* name;
        bool readAsXml;
    } cases[] = {{"c.xml", true},      {"c.XML", false},       {"c.Xml", false},
                 {"c.xml.bak", false}, {"noextension", false}, {"data.xml/scan", false},
                 {"c.xmlx", false}};
    for (const auto& c : cases) {
        const std::string path = dir.file(c.name);
        qzwrite::writeFile(path, qzwrite::encodeXml(threeSampleCloud()));
        Load result;
        load(path, result);
        EXPECT_EQ(result.cloud != nullptr, c.readAsXml) << c.name << "\n" << result.out;
        if (!c.readAsXml) {
            // Looks for the signature message alone, since the result needed here is which reader
            // took the file, not the full log.
            EXPECT_NE(result.out.find("is not a valid binary point could file!"), std::string::npos)
                << c.name;
        }
    }
}

// With a null handle the filtered lookup leaves the caller's buffer as it was, so -1 stays; an
// empty but valid cloud writes zeros instead.
TEST(ExportedFunctions, NullHandlesAreHarmless) {
    QZDestroyCloud(nullptr);
    EXPECT_FALSE(QZIsValidCloud(nullptr));
    EXPECT_EQ(QZGetPointValueSize(nullptr), 0);
    const QZVec3 at{0, 0, 0}, up{0, 0, 1};
    float values[2] = {-1, -1};
    EXPECT_FALSE(QZGetNearestPointValue(nullptr, &at, &up, 1, 1, values));
    QZGetFilteredPointValue(nullptr, &at, &up, 1, 1, 1, values);
    EXPECT_EQ(values[0], -1.0f);
    EXPECT_EQ(values[1], -1.0f);
}

} // namespace
