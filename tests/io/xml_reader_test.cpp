/*
 * Feeds XML point clouds, built as strings or by the cloud writer, to PointCloudXMLReader and
 * compares the header, the samples and the logged text with what is expected. The string helpers
 * build a document, the fixture writes it to a file, and a header or a cloud then accepts a fresh
 * reader while the output is captured. A sample is found by matching the element name against the
 * header's type text, so header and body have to be changed together. Unreadable, missing, surplus
 * and oversized input is covered next to plain input. A table of cases near the end runs the same
 * path for the remaining sample kinds, each case with its own factory, body and check.
 */
#include "io/PointCloudXMLReader.h"

#include "cloud/PointCloud.h"
#include "cloud/PointSample.h"
#include "io/PointCloudHeader.h"
#include "io/SampleKinds.h"

#include "common/KindCloud.h"
#include "common/ReadExpectations.h"
#include "common/WrittenFilesTest.h"
#include "qzpc/OutputCapture.h"
#include "writer/CloudFileWriter.h"

#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using qzpc::captureOutput;
using qztest::expectVariable;
using qztest::expectVec;
using qztest::KindCloud;

// Version 1 and typeId 7 are what a FloatArrayPointCloud reads without a warning, and the type S
// makes every direct S element of the body a sample. Tests that expect an empty log depend on all
// three values.
const std::string kHeader = "<version>1</version><type>S</type><typeId>7</typeId>";

// Header and body go in as raw markup without escaping, so a test can pass comments, CDATA or
// stray elements. The header is placed first; a test that needs another order writes its document
// by hand.
std::string document(const std::string& header, const std::string& body) {
    return "<root><header>" + header + "</header><body>" + body + "</body></root>";
}

// The components are texts and not floats, so that a test controls the exact spelling, such as "
// 0.5 " with spaces or "1e0".
std::string vec(const std::string& name, const std::string& x, const std::string& y,
                const std::string& z) {
    return "<" + name + "><x>" + x + "</x><y>" + y + "</y><z>" + z + "</z></" + name + ">";
}

// Each text becomes one f element in the given order. The texts are not checked, which lets a test
// put in an unreadable entry such as "x".
std::string floats(const std::string& name, const std::vector<std::string>& texts) {
    std::string list = "<" + name + ">";
    for (const std::string& text : texts)
        list += "<f>" + text + "</f>";
    return list + "</" + name + ">";
}

// Throws instead of returning null: at() does so when the sample is absent, the second line when
// the sample is of another kind. GoogleTest reports the exception as a failure of the running
// test, so callers can use the reference without a check. It refers into the cloud, which
// therefore has to outlive it.
template <typename Kind> Kind& sampleAt(const qz::PointCloud& cloud, std::size_t i) {
    Kind* sample = dynamic_cast<Kind*>(cloud.samples.at(i));
    if (!sample) throw std::runtime_error("sample of another kind");
    return *sample;
}

// Keeps the base class's two-argument write visible beside the one-argument version; without the
// using declaration the new overload would hide it. The helpers build on each other: write gives a
// path, readCloud reads it, and readFloatCloud and readKindCloud wrap both.
class PointCloudXMLReaderTest : public qztest::WrittenFilesTest {
protected:
    using WrittenFilesTest::write;
    // Writes `text` as the test's cloud.xml; returns its path.
    std::string write(const std::string& text) { return write("cloud.xml", text); }

    // Reads the header of the file with a reader of its own; `output` gets what was logged.
    qz::PointCloudHeader readHeader(const std::string& path, std::string* output = nullptr) {
        // Starts as a default header, so a field that the document does not give is returned with
        // the value it was created with.
        qz::PointCloudHeader header;
        // The reader is constructed inside the capture because opening a file can log as well, as
        // the missing file shows.
        const std::string logged = captureOutput([&] {
            qz::PointCloudXMLReader reader(path);
            EXPECT_TRUE(reader.isOpen());
            header.accept(reader);
        });
        // Without an output pointer the log is dropped unchecked, unlike in readFloatCloud, so a
        // test that cares about messages has to pass one.
        if (output) *output = logged;
        return header;
    }

    // Reads the whole file into the cloud; returns what was logged.
    std::string readCloud(const std::string& path, qz::PointCloud& cloud) {
        // Each call opens a reader of its own, so a test may read the header and then the cloud
        // from the same path without one read affecting the other.
        return captureOutput([&] {
            qz::PointCloudXMLReader reader(path);
            EXPECT_TRUE(reader.isOpen());
            cloud.accept(reader);
        });
    }

    // One float-array sample per entry of `samples`, read into a cloud of `valueCount`.
    std::unique_ptr<qz::FloatArrayPointCloud> readFloatCloud(const std::string& body,
                                                             std::uint32_t valueCount = 3,
                                                             std::string* output = nullptr) {
        // The value count is the size that a sample has before its own size element is read, as
        // the preset tests below show.
        auto cloud = std::make_unique<qz::FloatArrayPointCloud>(valueCount);
        // The file is cloud.xml on each call, so a second call in the same test replaces the
        // document of the first. Clouds read earlier are not affected.
        const std::string logged = readCloud(write(document(kHeader, body)), *cloud);
        // A caller that passes no output pointer states that the read is silent: any warning or
        // error then fails the test. Tests that expect a message must pass one.
        if (output)
            *output = logged;
        else
            EXPECT_EQ(logged, "");
        return cloud;
    }

    std::unique_ptr<KindCloud> readKindCloud(std::function<qz::PointSample*()> make,
                                             const std::string& body) {
        // The factory supplies the samples, so a case can preset fields and then see which of them
        // the reader changed.
        auto cloud = std::make_unique<KindCloud>(std::move(make));
        // This header has no typeId, which leaves it at 0. The empty log expected below shows that
        // a KindCloud takes that without the warning a float-array cloud gives for kind 0.
        const std::string logged =
            readCloud(write(document("<version>1</version><type>S</type>", body)), *cloud);
        EXPECT_EQ(logged, "");
        return cloud;
    }
};

TEST_F(PointCloudXMLReaderTest, EncodedCloudReadsBackInFull) {
    // Round trip through the writer, while the other tests use hand-written markup. A change of
    // element names on one side only shows up here.
    qzwrite::Cloud file = qzwrite::makeFloatArrayCloud(3);
    file.header.description = "an xml cloud";
    file.header.compression = 5;
    file.header.pointSize = 44;
    for (int i = 0; i < 3; ++i) {
        // Gives the corners (-1.5, -2.5, -3.5) and (2.25, 3.25, 4.25). They differ from the extent
        // of the two samples on purpose, so that the box of the header and the box of the cloud
        // can be told apart below.
        file.header.boxMin[i] = -1.5f - static_cast<float>(i);
        file.header.boxMax[i] = 2.25f + static_cast<float>(i);
    }
    for (int i = 0; i < 16; ++i)
        file.header.matrix[i] = static_cast<float>(i + 1) * 0.5f;
    qzwrite::Sample a;
    a.position[0] = 0.5f;
    a.position[1] = 0.25f;
    a.position[2] = 1.0f;
    a.index = 9;
    // None of these three decimals has an exact binary form, so the exact comparison further down
    // also requires the file to carry enough digits to give back the same floats.
    a.values = {0.1f, 0.2f, 0.3f};
    // Copied from the first sample, so y, z and the second normal component stay as they are
    // there; only what is assigned below differs.
    qzwrite::Sample b = a;
    b.position[0] = -3.0f;
    b.index = 10;
    b.normal[0] = 1.0f;
    b.normal[2] = 0.0f;
    b.values = {4.0f, 5.0f, 6.0f};
    file.samples = {a, b};
    const std::string path = dir.file("encoded.xml");
    qzwrite::writeCloud(path, file);

    std::string output;
    const qz::PointCloudHeader header = readHeader(path, &output);
    EXPECT_EQ(output, "");
    EXPECT_TRUE(header.valid);
    EXPECT_EQ(header.version, file.header.version);
    EXPECT_EQ(qz::fieldText(header.description), file.header.description);
    EXPECT_EQ(qz::fieldText(header.type), file.header.type);
    EXPECT_EQ(header.typeId, file.header.typeId);
    EXPECT_EQ(header.compression, file.header.compression);
    expectVec(header.boundingBoxMinCorner, -1.5f, -2.5f, -3.5f);
    expectVec(header.boundingBoxMaxCorner, 2.25f, 3.25f, 4.25f);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(header.objectToWorldMatrix[i], file.header.matrix[i]);
    // The two samples in the body do not show up in this count. A test further down gives a
    // pointCount element and still gets 0, so the number of samples has to be taken from the
    // cloud.
    EXPECT_EQ(header.pointCount, 0u);
    EXPECT_EQ(header.pointSize, 44u);
    ASSERT_EQ(header.variableCount, 5u);
    ASSERT_EQ(header.variableDefinitions.size(), 5u);
    const char* names[] = {"position", "index", "normal", "size", "values"};
    // The codes follow the fields: 7 for position, normal and values, which hold floats, and 4 for
    // the unsigned index and size. The count is 3 for a vector and for the three values, otherwise
    // 1.
    const std::uint32_t codes[] = {7, 4, 7, 4, 7};
    const std::uint32_t counts[] = {3, 1, 3, 1, 3};
    for (int i = 0; i < 5; ++i) {
        expectVariable(header.variableDefinitions[i], names[i], codes[i], counts[i]);
    }

    qz::FloatArrayPointCloud cloud(3);
    EXPECT_EQ(readCloud(path, cloud), "");
    // The matrix of the header must also arrive in the cloud itself; reading the samples alone
    // would not be enough.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(cloud.objectToWorld[i], file.header.matrix[i]);
    ASSERT_EQ(cloud.samples.size(), 2u);
    const auto& first = sampleAt<qz::FloatArrayPointSample>(cloud, 0);
    const auto& second = sampleAt<qz::FloatArrayPointSample>(cloud, 1);
    expectVec(first.position, 0.5f, 0.25f, 1.0f);
    expectVec(first.normal, 0.0f, 0.0f, 1.0f);
    EXPECT_EQ(first.index, 9u);
    EXPECT_EQ(first.size, 3u);
    EXPECT_EQ(first.values, (std::vector<float>{0.1f, 0.2f, 0.3f}));
    expectVec(second.position, -3.0f, 0.25f, 1.0f);
    expectVec(second.normal, 1.0f, 0.0f, 0.0f);
    EXPECT_EQ(second.index, 10u);
    EXPECT_EQ(second.values, (std::vector<float>{4.0f, 5.0f, 6.0f}));
    // The box is the extent of the positions read: x runs from -3 to 0.5, while y and z are equal
    // in both samples. The header's corners, -1.5 and 2.25 in x, have no influence on it.
    expectVec(cloud.boundingBox.min, -3.0f, 0.25f, 1.0f);
    expectVec(cloud.boundingBox.max, 0.5f, 0.25f, 1.0f);
}

// With the body first, the type that names the samples comes later in the document than the
// samples, so the reader has to find the header before it walks the body. In the third case the
// first body holds one sample and the second two; a result of 1 shows that the second is not
// added.
TEST_F(PointCloudXMLReaderTest, HeaderAndBodyMayComeInAnyOrderAndOnlyTheFirstBodyIsRead) {
    const std::string sample = "<S><index>4</index></S>";
    const struct {
        const char* name;
        std::string text;
        // The two cases with whitespace in the type expect 0 because the type text is compared as
        // it stands: "S\n" and " S" are not equal to the element name S. The samples are then
        // skipped without a message.
        std::size_t samples;
    } cases[] = {
        {"header first", document(kHeader, sample), 1},
        {"body first", "<root><body>" + sample + "</body><header>" + kHeader + "</header></root>",
         1},
        {"indented, with other children",
         "<root>\n  <!-- c -->\n  <other/>\n  <header>" + kHeader + "</header>\n  <body>\n    " +
             sample + "\n  </body>\n  <body>" + sample + sample + "</body>\n</root>\n",
         1},
        {"header without body", "<root><header>" + kHeader + "</header></root>", 0},
        {"body without children", "<root><header>" + kHeader + "</header><body/></root>", 0},
        {"type with a trailing newline",
         document("<version>1</version><type>S\n</type><typeId>7</typeId>", sample), 0},
        {"type with a leading space",
         document("<version>1</version><type> S</type><typeId>7</typeId>", sample), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qz::FloatArrayPointCloud cloud(3);
        EXPECT_EQ(readCloud(write(c.text), cloud), "");
        ASSERT_EQ(cloud.samples.size(), c.samples);
        // The cases without samples have nothing to look at, and sampleAt would throw for them.
        if (c.samples) {
            EXPECT_EQ(sampleAt<qz::FloatArrayPointSample>(cloud, 0).index, 4u);
        }
    }
}

// The names header and body count below the root, not on the root itself, so all three documents
// are read as if nothing were in them. The header is still valid, as the file could be parsed.
TEST_F(PointCloudXMLReaderTest, RootWithoutChildrenGivesAFreshHeaderAndNoSamples) {
    for (const char* root : {"<root/>", "<header/>", "<body/>"}) {
        SCOPED_TRACE(root);
        const std::string path = write(root);
        const qz::PointCloudHeader header = readHeader(path);
        const qz::PointCloudHeader fresh;
        EXPECT_TRUE(header.valid);
        EXPECT_EQ(header.version, 0u);
        EXPECT_EQ(header.typeId, 0u);
        EXPECT_EQ(qz::fieldText(header.type), "");
        EXPECT_EQ(header.variableCount, 0u);
        EXPECT_TRUE(header.variableDefinitions.empty());
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(header.objectToWorldMatrix[i], fresh.objectToWorldMatrix[i]);

        // The header as created is of another version and kind: warned about, nothing read.
        qz::FloatArrayPointCloud cloud(3);
        const std::string output = readCloud(path, cloud);
        // Version 0 differs from the current 1 and kind 0 from the float-array kind, so both
        // warnings appear, the version first. The whole log is compared, so the wording and the
        // order of the lines matter.
        EXPECT_EQ(output, "[WARNING]  Point could file " + path +
                              " is from another version (version = 0 | current version = 1)\n"
                              "[WARNING]  File might not be read correctly\n"
                              "[WARNING]  Point samples in file " +
                              path +
                              " is of a different type, sample data will not be read correctly\n");
        EXPECT_TRUE(cloud.samples.empty());
    }
}

TEST_F(PointCloudXMLReaderTest, OnlyElementsNamedLikeTheTypeAreSamples) {
    // The decoys each miss for a different reason: S inside a comment, a processing instruction or
    // CDATA is no element, s differs in case, SS only starts with the name, and the S inside T is
    // not a direct child of the body. The three real samples are numbered 1 to 3 to check their
    // order as well.
    const std::string body = "\n  <!-- <S/> -->\n  <S><index>1</index></S>\n  <?pi <S/>?>\n"
                             "  <![CDATA[<S/>]]>\n  <s><index>9</index></s>\n  <SS/>\n"
                             "  <S><index>2</index></S><T><S/></T><S><index>3</index></S>\n";
    const auto cloud = readFloatCloud(body);
    ASSERT_EQ(cloud->samples.size(), 3u);
    for (std::uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(sampleAt<qz::FloatArrayPointSample>(*cloud, i).index, i + 1);
}

// libxml2 names its text nodes "text" and its comment nodes "comment". A match by name alone would
// therefore take the line breaks or the comments of this body as samples, so the node type has to
// be checked too. Just the one real element may count.
TEST_F(PointCloudXMLReaderTest, TextAndCommentNodesNeverMatchTheType) {
    for (const char* type : {"text", "comment"}) {
        SCOPED_TRACE(type);
        const std::string t = type;
        qz::FloatArrayPointCloud cloud(3);
        const std::string text =
            document("<version>1</version><typeId>7</typeId><type>" + t + "</type>",
                     "\n <!--x--> <" + t + "><index>5</index></" + t + ">\n <!--y-->\n");
        EXPECT_EQ(readCloud(write(text), cloud), "");
        ASSERT_EQ(cloud.samples.size(), 1u);
        EXPECT_EQ(sampleAt<qz::FloatArrayPointSample>(cloud, 0).index, 5u);
    }
}

// Both spellings of an empty element give a sample and not a gap. Its size is 3, the value count
// of the cloud, and its values are three zeros.
TEST_F(PointCloudXMLReaderTest, SampleWithoutChildrenKeepsThePresets) {
    const auto cloud = readFloatCloud("<S/><S></S>");
    ASSERT_EQ(cloud->samples.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        const auto& sample = sampleAt<qz::FloatArrayPointSample>(*cloud, i);
        expectVec(sample.position, 0, 0, 0);
        expectVec(sample.normal, 0, 0, 0);
        EXPECT_EQ(sample.index, 0u);
        EXPECT_EQ(sample.size, 3u);
        EXPECT_EQ(sample.values, (std::vector<float>{0, 0, 0}));
    }
}

// The size has to be applied before the list, whatever their order in the file. In "values before
// size" the preset size is 3; filling the list first would lose the 4 and end as {1, 2, 3, 0}
// instead of {1, 2, 3, 4}. Surplus entries are dropped and missing ones stay 0.
TEST_F(PointCloudXMLReaderTest, SizeSetsTheValueCountAndTheValueListFillsItInOrder) {
    const struct {
        const char* name;
        // The place in the list is counted by f elements: an unreadable f uses up its place and
        // leaves 0 there, while a g or a comment does not count. A second list starts again at the
        // first place without clearing, so {1, 2} followed by {5} gives {5, 2}. The text "1,5" is
        // read up to the comma, as 1.
        std::string children;
        std::vector<float> values;
    } cases[] = {
        {"size 2, five values",
         "<size>2</size>" + floats("values", {"1", "2", "3", "4", "5"}),
         {1, 2}},
        {"size 5, two values", "<size>5</size>" + floats("values", {"1", "2"}), {1, 2, 0, 0, 0}},
        {"values before size",
         floats("values", {"1", "2", "3", "4"}) + "<size>4</size>",
         {1, 2, 3, 4}},
        {"other children take no place",
         "<size>3</size><values><f>1</f><g>2</g><!--3--><f>3</f></values>",
         {1, 3, 0}},
        {"an unreadable f keeps its place",
         "<size>3</size>" + floats("values", {"x", "2"}),
         {0, 2, 0}},
        {"no size keeps the value count", floats("values", {"1", "2", "3", "4"}), {1, 2, 3}},
        {"unreadable size keeps the value count",
         "<size>many</size>" + floats("values", {"7"}),
         {7, 0, 0}},
        {"size 0", "<size>0</size>" + floats("values", {"1"}), {}},
        {"values without children", "<size>2</size><values/>", {0, 0}},
        {"later list wins",
         "<size>2</size>" + floats("values", {"1", "2"}) + floats("values", {"5"}),
         {5, 2}},
        {"float with a comma", "<size>1</size>" + floats("values", {"1,5"}), {1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto cloud = readFloatCloud("<S>" + c.children + "</S>");
        ASSERT_EQ(cloud->samples.size(), 1u);
        const auto& sample = sampleAt<qz::FloatArrayPointSample>(*cloud, 0);
        // The size field and the length of the list must agree, also where the size text is
        // unreadable and the preset 3 remains.
        EXPECT_EQ(sample.size, c.values.size());
        EXPECT_EQ(sample.values, c.values);
    }
}

// Making a vector smaller with resize keeps its storage, so each sample would go on holding room
// for the 1000 preset floats. A capacity of 1 requires the reader to give the sample new storage
// of the right length.
TEST_F(PointCloudXMLReaderTest, SmallSizeDoesNotKeepThePresetAllocation) {
    const auto cloud = readFloatCloud("<S><size>1</size>" + floats("values", {"2"}) + "</S>", 1000);
    const auto& sample = sampleAt<qz::FloatArrayPointSample>(*cloud, 0);
    EXPECT_EQ(sample.values, std::vector<float>{2});
    EXPECT_EQ(sample.values.capacity(), 1u);
}

// The order x, y, z in the file does not matter, since components are found by name, and of two y
// elements the later one, 2, is kept. The second position has no known component and so changes
// nothing, which shows that a repeated vector is not reset first. Spaces around a number are
// accepted.
TEST_F(PointCloudXMLReaderTest, FloatArrayFieldsAreReadByNameAndTheLastOneWins) {
    const auto cloud =
        readFloatCloud("<S><position><z>3</z><x>1,5</x><y>5</y><y>2</y></position>" +
                       vec("normal", " 0.5 ", "-0.25", "1e0") + "<position><q>9</q></position>" +
                       "<index> 7 </index><unknown>1</unknown></S>");
    const auto& sample = sampleAt<qz::FloatArrayPointSample>(*cloud, 0);
    expectVec(sample.position, 1.0f, 2.0f, 3.0f);
    expectVec(sample.normal, 0.5f, -0.25f, 1.0f);
    EXPECT_EQ(sample.index, 7u);
}

// A negative text wraps modulo 2^32, so -1 becomes 4294967295. Digits are read up to the first
// other character, which gives 12 for 12abc. The text 4294967296 is one more than 32 bits can hold
// and gives 0, the same as a text without digits.
TEST_F(PointCloudXMLReaderTest, IndexIsReadAsUnsignedAndAnUnreadableOneStaysZero) {
    const struct {
        const char* text;
        std::uint32_t index;
    } cases[] = {{"-1", 4294967295u}, {"12abc", 12}, {"abc", 0}, {"", 0},
                 {"4294967296", 0},   {"+3", 3}};
    std::string body;
    for (const auto& c : cases)
        body += std::string("<S><index>") + c.text + "</index></S>";
    const auto cloud = readFloatCloud(body);
    // An unreadable index does not drop the sample. That keeps samples and cases in step, and the
    // loop below relies on it when it uses one position for both.
    ASSERT_EQ(cloud->samples.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].text);
        EXPECT_EQ(sampleAt<qz::FloatArrayPointSample>(*cloud, i).index, cases[i].index);
    }
}

// The warnings do not stop the read: the sample is expected in each case. In the last case the
// typeId is absent and therefore 0, which counts as another kind.
TEST_F(PointCloudXMLReaderTest, OtherVersionAndKindAreWarnedAboutAndStillRead) {
    const struct {
        const char* name;
        std::string header;
        bool versionWarning;
        bool kindWarning;
    } cases[] = {
        {"version 2", "<version>2</version><type>S</type><typeId>7</typeId>", true, false},
        {"kind 0", "<version>1</version><type>S</type><typeId>0</typeId>", false, true},
        {"both", "<version>0</version><type>S</type>", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = write(document(c.header, "<S><index>6</index></S>"));
        // The opening version tag is nine characters long, so position 9 is the version digit.
        // This works for headers that start with the version and give it one digit.
        const std::string version = c.header.substr(9, 1);
        std::string expected;
        // The expected text is put together in the order in which the reader logs: version first,
        // then kind.
        if (c.versionWarning)
            expected += "[WARNING]  Point could file " + path +
                        " is from another version (version = " + version +
                        " | current version = 1)\n[WARNING]  File might not be read correctly\n";
        if (c.kindWarning)
            expected += "[WARNING]  Point samples in file " + path +
                        " is of a different type, sample data will not be read correctly\n";
        qz::FloatArrayPointCloud cloud(3);
        EXPECT_EQ(readCloud(path, cloud), expected);
        ASSERT_EQ(cloud.samples.size(), 1u);
        EXPECT_EQ(sampleAt<qz::FloatArrayPointSample>(cloud, 0).index, 6u);
    }
}

// The name is read as one word: spaces around it are skipped and "two words" ends at the space. An
// unreadable number, here the second dataTypeSize x, leaves the 4 read before it. The empty
// definition still takes an entry of its own, with an empty name and zeros.
TEST_F(PointCloudXMLReaderTest, VariableDefinitionsReadTheirFieldsByNameAndTheirNameAsOneWord) {
    const std::string header =
        "<variableDefinition><variableName> values </variableName><dataTypeSize>7"
        "</dataTypeSize><dataTypeCount>12</dataTypeCount></variableDefinition>"
        "<!-- between -->\n"
        "<variableDefinition><dataTypeCount>1</dataTypeCount><variableName>two words"
        "</variableName><dataTypeSize>4</dataTypeSize><dataTypeSize>x</dataTypeSize>"
        "</variableDefinition>"
        "<variableDefinition/>"
        "<variableDefinition><variableName>" +
        std::string(40, 'n') + "</variableName></variableDefinition>";
    const qz::PointCloudHeader read = readHeader(write(document(header, "")));
    // The count comes from the elements found, four here including the empty one, and has to match
    // the length of the list.
    ASSERT_EQ(read.variableCount, 4u);
    ASSERT_EQ(read.variableDefinitions.size(), 4u);
    expectVariable(read.variableDefinitions[0], "values", 7, 12);
    expectVariable(read.variableDefinitions[1], "two", 4, 1);
    expectVariable(read.variableDefinitions[2], "", 0, 0);
    // Of the 40 letters 31 remain, the same limit as for the description and the type.
    EXPECT_EQ(qz::fieldText(read.variableDefinitions[3].variableName), std::string(31, 'n'));
}

// Unlike a variable name, the description keeps its spaces and its line break. Repeated elements
// overwrite each other, so compression ends as 4.
TEST_F(PointCloudXMLReaderTest, HeaderFieldsTakeTheirFirstChildNodeAsTextAndTheLastElementWins) {
    std::vector<std::string> twenty;
    // Four entries more than the matrix has room for; the reader has to stop after sixteen.
    for (int i = 1; i <= 20; ++i)
        twenty.push_back(std::to_string(i));
    const std::string header = "<version><!-- 3 -->1</version><typeId><!--x-->7</typeId>"
                               "<description>  a  text \n</description><compression>2</compression>"
                               "<compression>4</compression><pointSize>-1</pointSize>"
                               "<boundingBoxMinCorner><x>1</x><y>2</y></boundingBoxMinCorner>" +
                               vec("boundingBoxMaxCorner", "4", "5", "6") +
                               floats("objectToWorldMatrix", twenty) +
                               "<type>T</type><pointCount>9</pointCount>";
    const qz::PointCloudHeader read = readHeader(write(document(header, "")));
    // Only the first child node is the text: a leading comment is read instead.
    EXPECT_EQ(read.version, 3u);
    // The first child is the comment with the text x, which is no number, so the 7 behind it is
    // not reached and the field stays 0.
    EXPECT_EQ(read.typeId, 0u);
    EXPECT_EQ(qz::fieldText(read.description), "  a  text \n");
    EXPECT_EQ(qz::fieldText(read.type), "T");
    EXPECT_EQ(read.compression, 4u);
    // The text -1 wraps to the largest 32-bit value, as for a sample's index.
    EXPECT_EQ(read.pointSize, 4294967295u);
    // The header above gives a pointCount of 9, which is not taken over.
    EXPECT_EQ(read.pointCount, 0u);
    // The z element is absent, so that component stays 0.
    expectVec(read.boundingBoxMinCorner, 1, 2, 0);
    expectVec(read.boundingBoxMaxCorner, 4, 5, 6);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(read.objectToWorldMatrix[i], static_cast<float>(i + 1));

    // A short matrix fills its first entries only.
    const qz::PointCloudHeader shortMatrix =
        readHeader(write("short.xml", document(floats("objectToWorldMatrix", {"1", "2"}), "")));
    EXPECT_EQ(shortMatrix.objectToWorldMatrix[0], 1.0f);
    EXPECT_EQ(shortMatrix.objectToWorldMatrix[1], 2.0f);
    // Entries without a text are 0 and not those of an identity matrix.
    for (int i = 2; i < 16; ++i)
        EXPECT_EQ(shortMatrix.objectToWorldMatrix[i], 0.0f);
}

// The type is cut to 31 characters and the element names are then compared with it in full. The
// element with 40 letters, spelled like the type in the file, therefore does not match, while the
// one with 31 letters does.
TEST_F(PointCloudXMLReaderTest, LongTextsAreCutAndTheCutTypeNamesTheSamples) {
    const std::string longType(40, 'T');
    const std::string cutType(31, 'T');
    const std::string header = "<version>1</version><typeId>7</typeId><description>" +
                               std::string(45, 'd') + "</description><type>" + longType + "</type>";
    const std::string body = "<" + longType + "><index>1</index></" + longType + "><" + cutType +
                             "><index>2</index></" + cutType + ">";
    const std::string path = write(document(header, body));
    const qz::PointCloudHeader read = readHeader(path);
    EXPECT_EQ(qz::fieldText(read.description), std::string(31, 'd'));
    EXPECT_EQ(qz::fieldText(read.type), cutType);

    qz::FloatArrayPointCloud cloud(3);
    // Cutting the type or the description causes no message.
    EXPECT_EQ(readCloud(path, cloud), "");
    ASSERT_EQ(cloud.samples.size(), 1u);
    EXPECT_EQ(sampleAt<qz::FloatArrayPointSample>(cloud, 0).index, 2u);
}

TEST_F(PointCloudXMLReaderTest, IncludedHeaderIsRead) {
    // Has to exist before the cloud is read, in the same directory, because the relative href is
    // resolved against the location of the including document.
    write("header-part.xml", "<header>" + kHeader + "</header>");
    const std::string path =
        write("<root xmlns:xi=\"http://www.w3.org/2001/XInclude\">\n<xi:include "
              "href=\"header-part.xml\"/>"
              "\n<body><S><index>8</index></S></body></root>");
    qz::FloatArrayPointCloud cloud(3);
    // The inclusion must be carried out before the header is looked up: without it the root would
    // have no header, and the log would hold the version and kind warnings instead of this line.
    EXPECT_EQ(readCloud(path, cloud), "[INFO]     Did XInclude inclusions\n");
    ASSERT_EQ(cloud.samples.size(), 1u);
    EXPECT_EQ(sampleAt<qz::FloatArrayPointSample>(cloud, 0).index, 8u);
}

// Opening fails inside the constructor, which logs and does not throw; isOpen is how the caller
// learns of it. The helpers of the fixture cannot be used here, as they expect an open reader.
TEST_F(PointCloudXMLReaderTest, MissingFileIsNotOpenAndLogsTheSourcesError) {
    const std::string output = captureOutput([&] {
        qz::PointCloudXMLReader reader(dir.file("missing.xml"));
        EXPECT_FALSE(reader.isOpen());
    });
    EXPECT_EQ(output, "[ERROR]    Error opening file in xmlsource\n");
}

TEST_F(PointCloudXMLReaderTest, ValueCountBeyondTheLimitReadsNoSample) {
    std::string output;
    // The limit is checked against the cloud's value count before any sample is made, so one error
    // appears for the two samples and not two.
    const auto cloud = readFloatCloud("<S/><S/>", qz::kMaxXmlValueCount + 1, &output);
    EXPECT_EQ(output, "[ERROR]    Value count 1025 in file " + dir.file("cloud.xml") +
                          " is more than the XML reader accepts (1024)\n");
    EXPECT_TRUE(cloud->samples.empty());

    // At the limit everything is read.
    const auto atLimit = readFloatCloud("<S/>", qz::kMaxXmlValueCount);
    // The limit itself is still allowed: 1024 is read, 1025 is refused.
    ASSERT_EQ(atLimit->samples.size(), 1u);
    EXPECT_EQ(sampleAt<qz::FloatArrayPointSample>(*atLimit, 0).values.size(), 1024u);
}

// The oversized sample is dropped although its index could be read, and the body ends there, so
// the third sample is absent even though nothing is wrong with it. What was read before the error
// stays in the cloud.
TEST_F(PointCloudXMLReaderTest, SampleSizeBeyondTheLimitStopsTheBody) {
    std::string output;
    const auto cloud = readFloatCloud("<S><index>1</index></S>"
                                      "<S><index>2</index><size>1025</size></S>"
                                      "<S><index>3</index></S>",
                                      3, &output);
    EXPECT_EQ(output, "[ERROR]    Sample size 1025 in file " + dir.file("cloud.xml") +
                          " is more than the XML reader accepts (1024)\n");
    ASSERT_EQ(cloud->samples.size(), 1u);
    EXPECT_EQ(sampleAt<qz::FloatArrayPointSample>(*cloud, 0).index, 1u);

    const auto atLimit = readFloatCloud("<S><size>1024</size><values><f>1</f></values></S>");
    ASSERT_EQ(atLimit->samples.size(), 1u);
    const auto& sample = sampleAt<qz::FloatArrayPointSample>(*atLimit, 0);
    // A size at the limit with one f in the list: the first value is set and the other 1023 are
    // zeros.
    EXPECT_EQ(sample.size, 1024u);
    ASSERT_EQ(sample.values.size(), 1024u);
    EXPECT_EQ(sample.values[0], 1.0f);
    EXPECT_EQ(sample.values[1023], 0.0f);
}

// The fields that both irradiance cache kinds share.
std::string cacheFields() {
    // The numbers run from 1 to 12 without repeating, so two swapped vectors or components show up
    // in the checks of both cache kinds, which expect exactly these values.
    return vec("position", "1", "2", "3") + vec("normal", "4", "5", "6") +
           vec("rGrad", "7", "8", "9") + vec("tGrad", "10", "11", "12") + "<radius>0.5</radius>";
}

// Depth texts of an animated cache sample and the eight bits they leave (7 is the preset).
const struct {
    // The text is read as a wider integer and its low eight bits are kept: 300 is 256 + 44 and
    // leaves 44, and 128 becomes -128. A text that is no number, or one too large such as
    // 3000000000, leaves the preset 7 alone.
    const char* depth;
    std::int8_t expected;
} kDepths[] = {{"5", 5}, {"300", 44}, {"-1", -1}, {"128", -128}, {"x", 7}, {"3000000000", 7}};

// One case a sample kind: the samples its factory makes, a body of them, and what the cloud
// read from it must hold.
struct XmlKindCase {
    const char* name;
    // Called for the samples as they are read, so whatever it presets is the state that the reader
    // starts from.
    std::function<qz::PointSample*()> make;
    std::string body;
    // The checks use ASSERT macros, which return from the check function alone. After such a
    // failure the loop over the kinds goes on with the next case.
    std::function<void(const KindCloud&)> check;
};

// Builds the table on each call. Bodies use a different number for each field where possible, so
// that a value read into the wrong field is noticed.
std::vector<XmlKindCase> xmlKindCases() {
    std::vector<XmlKindCase> cases;
    std::vector<std::string> twelve;
    // Twelve entries for lists of nine, to show that the surplus is dropped.
    for (int i = 1; i <= 12; ++i)
        twelve.push_back(std::to_string(i));
    cases.push_back({"GradientColorSample: its fields and nine-entry lists",
                     [] { return new qz::GradientColorSample; },
                     "<S>" + vec("position", "1", "2", "3") + vec("normal", "4", "5", "6") +
                         "<bias>0.5</bias><radius>2.5</radius>" + vec("uGrad", "7", "8", "9") +
                         vec("vGrad", "10", "11", "12") + floats("redValues", twelve) +
                         floats("greenValues", {"1", "2"}) + floats("blueValues", {"3"}) +
                         floats("uGradValues", {"4"}) + floats("vGradValues", {"5"}) +
                         "<size>2</size></S>",
                     [](const KindCloud& cloud) {
                         const auto& s = sampleAt<qz::GradientColorSample>(cloud, 0);
                         expectVec(s.position, 1, 2, 3);
                         expectVec(s.normal, 4, 5, 6);
                         EXPECT_EQ(s.bias, 0.5f);
                         EXPECT_EQ(s.radius, 2.5f);
                         expectVec(s.uGrad, 7, 8, 9);
                         expectVec(s.vGrad, 10, 11, 12);
                         // The lists of this kind have nine entries whatever the file says: twelve
                         // texts are cut to nine, shorter lists are filled up with zeros, and the
                         // size element of 2 in the body has no effect.
                         EXPECT_EQ(s.redValues, (std::vector<float>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
                         EXPECT_EQ(s.greenValues, (std::vector<float>{1, 2, 0, 0, 0, 0, 0, 0, 0}));
                         EXPECT_EQ(s.blueValues, (std::vector<float>{3, 0, 0, 0, 0, 0, 0, 0, 0}));
                         EXPECT_EQ(s.uGradValues[0], 4.0f);
                         EXPECT_EQ(s.vGradValues[0], 5.0f);
                         EXPECT_EQ(s.vGradValues.size(), 9u);
                     }});
    cases.push_back(
        {"ColorArraySample: its lists follow its size",
         [] {
             // The nines tell old content from new. Once a size is read the lists must hold texts
             // from the file or zeros, while a sample without children must keep all four nines.
             auto* sample = new qz::ColorArraySample;
             sample->size = 4;
             sample->redValues.assign(4, 9.0f);
             sample->greenValues.assign(4, 9.0f);
             sample->blueValues.assign(4, 9.0f);
             return sample;
         },
         "<S>" + floats("blueValues", {"7", "8", "9"}) + vec("position", "1", "2", "3") +
             "<index>5</index>" + vec("normal", "0", "1", "0") + "<size>2</size>" +
             floats("redValues", {"1", "2"}) + floats("greenValues", {"3"}) + "</S><S/>",
         [](const KindCloud& cloud) {
             ASSERT_EQ(cloud.samples.size(), 2u);
             const auto& s = sampleAt<qz::ColorArraySample>(cloud, 0);
             expectVec(s.position, 1, 2, 3);
             expectVec(s.normal, 0, 1, 0);
             EXPECT_EQ(s.index, 5u);
             EXPECT_EQ(s.size, 2u);
             EXPECT_EQ(s.redValues, (std::vector<float>{1, 2}));
             // One text for two places: the second is 0 and not the preset 9, so the lists are set
             // up anew when the size is applied.
             EXPECT_EQ(s.greenValues, (std::vector<float>{3, 0}));
             // This list stands before the size element in the body and is still cut to two
             // entries, so the size is taken first here as well.
             EXPECT_EQ(s.blueValues, (std::vector<float>{7, 8}));
             // Without children the record stays as it was made.
             EXPECT_EQ(sampleAt<qz::ColorArraySample>(cloud, 1).redValues,
                       (std::vector<float>(4, 9.0f)));
         }});
    cases.push_back({"IndexSample: its index as unsigned", [] { return new qz::IndexSample; },
                     "<S>" + vec("position", "1", "2", "3") + vec("normal", "4", "5", "6") +
                         "<index>-2</index><size>3</size></S>",
                     [](const KindCloud& cloud) {
                         const auto& indexed = sampleAt<qz::IndexSample>(cloud, 0);
                         expectVec(indexed.position, 1, 2, 3);
                         expectVec(indexed.normal, 4, 5, 6);
                         // The text -2 wraps to 2^32 - 2.
                         EXPECT_EQ(indexed.index, 4294967294u);
                     }});
    cases.push_back({"VectorSample: its vectors in order",
                     [made = 0]() mutable {
                         // The counter lives in the closure, and readKindCloud works on a copy of
                         // it, so counting starts at 0 for this read. The three samples of the
                         // body get no vectors, two vectors and no vectors.
                         auto* sample = new qz::VectorSample;
                         // Every second sample comes with two vectors already.
                         if (made++ % 2) sample->vector.assign(2, qz::Vec3{9, 9, 9});
                         return sample;
                     },
                     "<S>" + vec("vector", "1", "2", "3") + vec("position", "4", "5", "6") +
                         "</S><S>" + vec("vector", "7", "8", "9") + "</S><S/>",
                     [](const KindCloud& cloud) {
                         ASSERT_EQ(cloud.samples.size(), 3u);
                         const auto& empty = sampleAt<qz::VectorSample>(cloud, 0);
                         // The sample was made without vectors, so the list has to grow by one to
                         // take the element.
                         ASSERT_EQ(empty.vector.size(), 1u);
                         expectVec(empty.vector[0], 1, 2, 3);
                         expectVec(empty.position, 4, 5, 6);
                         const auto& preset = sampleAt<qz::VectorSample>(cloud, 1);
                         // Here a vector is already there: the element replaces the first one and
                         // the second keeps its nines, so the list is not extended to three.
                         ASSERT_EQ(preset.vector.size(), 2u);
                         expectVec(preset.vector[0], 7, 8, 9);
                         expectVec(preset.vector[1], 9, 9, 9);
                         EXPECT_TRUE(sampleAt<qz::VectorSample>(cloud, 2).vector.empty());
                     }});
    cases.push_back({"IrradianceSample: its colour by channel name",
                     [] { return new qz::IrradianceSample; },
                     "<S>" + vec("position", "1", "2", "3") + vec("normal", "4", "5", "6") +
                         "<irradiance><b>0.75</b><r>0.25</r><x>9</x><g>0.5</g></irradiance>"
                         "<numSamples>64</numSamples></S>",
                     [](const KindCloud& cloud) {
                         const auto& irradiance = sampleAt<qz::IrradianceSample>(cloud, 0);
                         expectVec(irradiance.position, 1, 2, 3);
                         expectVec(irradiance.normal, 4, 5, 6);
                         // The channels stand in the order b, r, x, g in the body, so reading them
                         // by position would mix them up. The x is no channel and is passed over.
                         EXPECT_EQ(irradiance.irradiance.r, 0.25f);
                         EXPECT_EQ(irradiance.irradiance.g, 0.5f);
                         EXPECT_EQ(irradiance.irradiance.b, 0.75f);
                         EXPECT_EQ(irradiance.numSamples, 64u);
                     }});
    cases.push_back({"PhotonSample: its flux by channel name", [] { return new qz::PhotonSample; },
                     "<S>" + vec("position", "1", "2", "3") + vec("normal", "4", "5", "6") +
                         vec("incident", "7", "8", "9") +
                         "<flux><r>1</r><g>2</g><b>3</b></flux></S>",
                     [](const KindCloud& cloud) {
                         const auto& photon = sampleAt<qz::PhotonSample>(cloud, 0);
                         expectVec(photon.position, 1, 2, 3);
                         expectVec(photon.normal, 4, 5, 6);
                         expectVec(photon.incident, 7, 8, 9);
                         EXPECT_EQ(photon.flux.r, 1.0f);
                         EXPECT_EQ(photon.flux.g, 2.0f);
                         EXPECT_EQ(photon.flux.b, 3.0f);
                     }});
    cases.push_back({"IrradianceCacheSample: its fields, one float of value",
                     [] { return new qz::IrradianceCacheSample; },
                     "<S>" + cacheFields() + "<value>2.5</value></S>",
                     [](const KindCloud& cloud) {
                         const auto& cache = sampleAt<qz::IrradianceCacheSample>(cloud, 0);
                         expectVec(cache.position, 1, 2, 3);
                         expectVec(cache.normal, 4, 5, 6);
                         // In this kind the value is a single float; the animated kind below has
                         // r, g and b under the same element name.
                         EXPECT_EQ(cache.value, 2.5f);
                         expectVec(cache.rGrad, 7, 8, 9);
                         expectVec(cache.tGrad, 10, 11, 12);
                         EXPECT_EQ(cache.radius, 0.5f);
                     }});
    std::string animatedBody;
    // One sample for each depth text, in the order of the table, so that sample i can be compared
    // with entry i in the check.
    for (const auto& d : kDepths)
        animatedBody +=
            "<S>" + cacheFields() +
            "<value><r>1</r><g>2</g><b>3</b></value><time>4.5</time><animdist>0.25</animdist>"
            "<depth>" +
            d.depth + "</depth></S>";
    cases.push_back({"AnimatedIrradianceCacheSample: its fields and the depth as eight bits",
                     [] {
                         auto* sample = new qz::AnimatedIrradianceCacheSample;
                         // A preset other than 0 makes a depth that was left alone distinguishable
                         // from one that was read as 0.
                         sample->depth = 7;
                         return sample;
                     },
                     animatedBody,
                     [](const KindCloud& cloud) {
                         ASSERT_EQ(cloud.samples.size(), std::size(kDepths));
                         // The remaining fields are the same in all samples of this body, so the
                         // first one stands for them; the depth is compared in each.
                         const auto& animated =
                             sampleAt<qz::AnimatedIrradianceCacheSample>(cloud, 0);
                         expectVec(animated.position, 1, 2, 3);
                         expectVec(animated.normal, 4, 5, 6);
                         EXPECT_EQ(animated.value.r, 1.0f);
                         EXPECT_EQ(animated.value.g, 2.0f);
                         EXPECT_EQ(animated.value.b, 3.0f);
                         expectVec(animated.rGrad, 7, 8, 9);
                         expectVec(animated.tGrad, 10, 11, 12);
                         EXPECT_EQ(animated.radius, 0.5f);
                         EXPECT_EQ(animated.time, 4.5f);
                         EXPECT_EQ(animated.animdist, 0.25f);
                         for (std::size_t i = 0; i < std::size(kDepths); ++i) {
                             SCOPED_TRACE(kDepths[i].depth);
                             EXPECT_EQ(sampleAt<qz::AnimatedIrradianceCacheSample>(cloud, i).depth,
                                       kDepths[i].expected);
                         }
                     }});
    cases.push_back({"PointSample: its position, into the box", [] { return new qz::PointSample; },
                     "<S>" + vec("position", "1", "2", "3") + vec("normal", "4", "5", "6") + "</S>",
                     [](const KindCloud& cloud) {
                         ASSERT_EQ(cloud.samples.size(), 1u);
                         expectVec(cloud.samples[0]->position, 1, 2, 3);
                         // With a single sample the lower corner of the box is the position
                         // itself, so reading a position must also extend the box for the base
                         // kind.
                         expectVec(cloud.boundingBox.min, 1, 2, 3);
                     }});
    return cases;
}

TEST_F(PointCloudXMLReaderTest, EveryKindReadsItsFieldsByName) {
    for (const XmlKindCase& c : xmlKindCases()) {
        SCOPED_TRACE(c.name);
        // The cloud is a temporary that lives until the end of this statement, so a check may use
        // references into it but must not keep them.
        c.check(*readKindCloud(c.make, c.body));
    }
}

// The limit holds for this kind as well, not just for float arrays. The refused sample is the
// first one, so the cloud stays empty: the second, with a size of 1, is not reached.
TEST_F(PointCloudXMLReaderTest, ColorArraySampleSizeBeyondTheLimitIsRefused) {
    KindCloud cloud([] { return new qz::ColorArraySample; });
    const std::string path = write(document("<version>1</version><type>S</type>",
                                            "<S><size>5000</size></S><S><size>1</size></S>"));
    EXPECT_EQ(readCloud(path, cloud), "[ERROR]    Sample size 5000 in file " + path +
                                          " is more than the XML reader accepts (1024)\n");
    EXPECT_TRUE(cloud.samples.empty());
}

} // namespace
