// The memory bound of an XML cloud read: the samples a body asks for are counted before it is
// read, against the bytes of the document as parsed (XInclude'd copies counted).
#include "cloud/PointCloud.h"
#include "cloud/PointSample.h"
#include "io/PointCloudXMLReader.h"
#include "io/XmlSampleBudget.h"

#include "common/RepeatedText.h"
#include "common/WrittenFilesTest.h"
#include "qzpc/OutputCapture.h"
#include "writer/CloudFileWriter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>

namespace {

using qztest::repeat;

const std::string kHeader = "<header><version>1</version><type>S</type><typeId>7</typeId></header>";

class XmlSampleBudget : public qztest::WrittenFilesTest {
protected:
    std::string readCloud(const std::string& path, qz::PointCloud& cloud) {
        return qzpc::captureOutput([&] {
            qz::PointCloudXMLReader reader(path);
            EXPECT_TRUE(reader.isOpen());
            cloud.accept(reader);
        });
    }
};

// Empty sample elements in a cloud of 1024 values: each would hold 4 KiB of floats.
TEST_F(XmlSampleBudget, SamplesOutOfProportionToTheDocumentAreRefusedBeforeAnyIsRead) {
    const int count = 300;
    const std::string path =
        write("wide.xml", "<r>" + kHeader + "<body>" + repeat("<S/>", count) + "</body></r>");
    qz::FloatArrayPointCloud cloud(1024);
    const std::string out = readCloud(path, cloud);

    const unsigned long long document = std::filesystem::file_size(path);
    const unsigned long long bytes = count * (64ull + 4 * 1025 + 16);
    const unsigned long long most =
        qz::kSampleBytesPerDocumentByte * document + qz::kSampleBytesAllowance;
    ASSERT_GT(bytes, most);
    EXPECT_EQ(out, "[ERROR]    Samples in file " + path + " would take " + std::to_string(bytes) +
                       " bytes, more than the XML reader allows for a document of " +
                       std::to_string(document) + " bytes (" + std::to_string(most) + ")\n");
    EXPECT_TRUE(cloud.samples.empty());
}

// The same elements asking for one value each, or a cloud of three values (kept in place),
// stay within the bound and are read.
TEST_F(XmlSampleBudget, SamplesInProportionAreRead) {
    const struct {
        const char* sample;
        std::uint32_t valueCount;
        std::size_t size;
    } cases[] = {{"<S><size>1</size></S>", 1024, 1}, {"<S/>", 3, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sample);
        const std::string path =
            write("narrow.xml", "<r>" + kHeader + "<body>" + repeat(c.sample, 300) + "</body></r>");
        qz::FloatArrayPointCloud cloud(c.valueCount);
        EXPECT_EQ(readCloud(path, cloud), "");
        ASSERT_EQ(cloud.samples.size(), 300u);
        EXPECT_EQ(static_cast<const qz::FloatArrayPointSample*>(cloud.samples[299])->values.size(),
                  c.size);
    }
}

// The count ends where the reading ends: at a sample whose size is beyond the reader's limit.
TEST_F(XmlSampleBudget, TheCountEndsAtASizeBeyondTheLimit) {
    const std::string path = write("stop.xml", "<r>" + kHeader + "<body><S><size>5000</size></S>" +
                                                   repeat("<S/>", 300) + "</body></r>");
    qz::FloatArrayPointCloud cloud(1024);
    EXPECT_EQ(readCloud(path, cloud), "[ERROR]    Sample size 5000 in file " + path +
                                          " is more than the XML reader accepts (1024)\n");
    EXPECT_TRUE(cloud.samples.empty());
}

// What XInclude brings in counts as the document's: a small file whose samples come from
// another one is read, though its samples take far more than the small file allows.
TEST_F(XmlSampleBudget, XIncludedSamplesCountWithTheirOwnBytes) {
    const int count = 20000;
    write("samples.xml", "<body>" + repeat("<S><size>1</size></S>", count) + "</body>");
    const std::string path =
        write("small.xml", "<r xmlns:xi=\"http://www.w3.org/2001/XInclude\">" + kHeader +
                               "<xi:include href=\"samples.xml\"/></r>");
    const unsigned long long bytes = count * 64ull;
    ASSERT_GT(bytes, qz::kSampleBytesPerDocumentByte * std::filesystem::file_size(path) +
                         qz::kSampleBytesAllowance);

    qz::FloatArrayPointCloud cloud(1024);
    EXPECT_EQ(readCloud(path, cloud), "[INFO]     Did XInclude inclusions\n");
    EXPECT_EQ(cloud.samples.size(), static_cast<std::size_t>(count));
}

// The bound of a document too large for it stops at the largest 64-bit number instead of
// wrapping around to a small one.
TEST(XmlSampleBound, SaturatesBeyondTheLargestDocumentItCanTell) {
    const std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
    const std::uint64_t largest =
        (most - qz::kSampleBytesAllowance) / qz::kSampleBytesPerDocumentByte;
    EXPECT_EQ(qz::sampleBytesAllowed(0), qz::kSampleBytesAllowance);
    EXPECT_EQ(qz::sampleBytesAllowed(largest),
              qz::kSampleBytesPerDocumentByte * largest + qz::kSampleBytesAllowance);
    EXPECT_EQ(qz::sampleBytesAllowed(largest + 1), most);
    EXPECT_EQ(qz::sampleBytesAllowed(most), most);
}

} // namespace
