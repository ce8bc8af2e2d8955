/*
 * Calls fileKind and readCloud directly, without the exported functions, to check how a path
 * selects the format and what a failed open prints and leaves in the cloud.
 */
#include "cloud/CloudLoading.h"

#include "cloud/PointCloud.h"
#include "common/TestDirectory.h"
#include "qzpc/OutputCapture.h"

#include <gtest/gtest.h>

namespace {

// The paths need not exist. "a" and the empty path are shorter than the extension, so a comparison
// of the last four characters must allow for that.
TEST(FileKind, OnlyAnExactXmlExtensionIsXml) {
    const struct {
        const char* path;
        qz::FileKind kind;
    } cases[] = {{"a.xml", qz::FileKind::Xml},
                 {"dir.v2/a.xml", qz::FileKind::Xml},
                 {".xml", qz::FileKind::Xml},
                 {"a.XML", qz::FileKind::Binary},
                 {"a.xml.bak", qz::FileKind::Binary},
                 {"a", qz::FileKind::Binary},
                 {"data.xml/scan", qz::FileKind::Binary},
                 {"a.xm", qz::FileKind::Binary},
                 {"", qz::FileKind::Binary}};
    for (const auto& c : cases)
        EXPECT_EQ(qz::fileKind(c.path), c.kind) << c.path;
}

// When the file cannot be opened for the cloud read, the reading line comes first.
TEST(ReadCloud, AFileThatDoesNotOpenIsReportedAfterTheReadingLine) {
    // No file is written here. Through QZCreateCloud a missing file already fails at its header,
    // without the reading line.
    qztest::TestDirectory dir;
    const std::string path = dir.file("gone.qzpc");
    qz::FloatArrayPointCloud cloud(1);
    bool ok = true;
    const std::string out = qzpc::captureOutput([&] { ok = qz::readCloud(path, cloud); });
    EXPECT_FALSE(ok);
    EXPECT_EQ(out, "[INFO]     Reading file " + path +
                       " from disk...\n[ERROR]    Could not open file " + path + " for reading!\n");
    EXPECT_TRUE(cloud.samples.empty());
}

} // namespace
