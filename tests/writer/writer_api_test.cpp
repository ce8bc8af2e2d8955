// The writer library's C interface: files staged under a temporary name until closed, failures
// as return values with a message, nothing on standard output or standard error, and XML
// numbers that do not depend on the locale.
#include "QZPointCloudLib.h"
#include "QZPointCloudWriter.h"

#include "common/TestDirectory.h"
#include "qzpc/OutputCapture.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <set>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

namespace {

namespace fs = std::filesystem;

const float kPosition[3] = {1, 2, 3};
const float kNormal[3] = {0, 0, 1};
const float kValues[3] = {0.5f, -1.5f, 2.25f};

std::set<std::string> namesIn(const fs::path& dir) {
    std::set<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir))
        names.insert(entry.path().filename().string());
    return names;
}

std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// The number of samples a file loads with, or -1 when it does not load.
long loadedValueSize(const std::string& path) {
    QZCloud* cloud = nullptr;
    qzpc::captureOutput([&] { cloud = QZCreateCloud(path.c_str()); });
    if (!cloud) return -1;
    const long size = QZGetPointValueSize(cloud);
    QZDestroyCloud(cloud);
    return size;
}

class WriterApi : public testing::TestWithParam<const char*> {
protected:
    std::string path() const { return dir.file(std::string("cloud") + GetParam()); }
    qztest::TestDirectory dir;
};

TEST_P(WriterApi, FinalNameKeepsItsOldContentUntilClose) {
    writeText(path(), "old content");
    QZWriter* writer = QZWriterOpen(path().c_str(), 3);
    ASSERT_TRUE(QZWriterAddSample(writer, kPosition, kNormal, kValues)) << QZWriterError(writer);

    // Beside the final name, one temporary file named after it.
    const std::set<std::string> during = namesIn(dir.path());
    ASSERT_EQ(during.size(), 2u);
    const std::string staged = *during.rbegin();
    EXPECT_EQ(staged.rfind(fs::path(path()).filename().string() + ".partial-", 0), 0u) << staged;
    EXPECT_EQ(readText(path()), "old content");

    ASSERT_TRUE(QZWriterClose(writer)) << QZWriterError(writer);
    EXPECT_EQ(QZWriterError(writer), nullptr);
    QZWriterDestroy(writer);
    EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{fs::path(path()).filename().string()});
    EXPECT_EQ(loadedValueSize(path()), 3);
}

TEST_P(WriterApi, WriterDestroyedWithoutCloseLeavesTheNameAsItWas) {
    for (const bool existed : {false, true}) {
        if (existed) writeText(path(), "old content");
        QZWriter* writer = QZWriterOpen(path().c_str(), 3);
        ASSERT_TRUE(QZWriterAddSample(writer, kPosition, kNormal, kValues));
        QZWriterDestroy(writer);
        if (existed) {
            EXPECT_EQ(namesIn(dir.path()).size(), 1u);
            EXPECT_EQ(readText(path()), "old content");
        } else {
            EXPECT_TRUE(namesIn(dir.path()).empty());
        }
    }
}

// Every failure: false from the call, a message that says why, the same message and false from
// every later call, no file left behind, nothing printed.
TEST_P(WriterApi, FailuresComeBackAsMessagesAndEndTheWriter) {
    const bool xml = std::string(GetParam()) == ".xml";
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float nanValues[3] = {0.5f, nan, 2.25f};
    const float nanPosition[3] = {1, nan, 3};
    struct Case {
        const char* what;
        std::string path;
        std::int32_t valueCount;
        bool (*act)(QZWriter*); // the failing call, after the open; null when the open fails
        const char* message;
    } cases[] = {
        {"no values", path(), 0, nullptr, "the value count 0 is not between 1 and "},
        {"negative values", path(), -3, nullptr, "the value count -3 is not between 1 and "},
        {"no such folder", dir.file("missing/cloud") + GetParam(), 3, nullptr,
         "cannot create a file next to "},
        {"a folder", dir.path().string(), 3, nullptr, "cannot write a cloud file named"},
        {"no name", "", 3, nullptr, "cannot write a cloud file named \"\""},
        {"null values", path(), 3,
         [](QZWriter* w) { return QZWriterAddSample(w, kPosition, kNormal, nullptr); },
         "sample 0: the position, normal and values must not be null"},
        {"null arrays", path(), 3,
         [](QZWriter* w) { return QZWriterAddSamples(w, 2, kPosition, nullptr, kValues); },
         "must not be null"},
        {"add after close", path(), 3,
         [](QZWriter* w) {
             return QZWriterClose(w) && QZWriterAddSample(w, kPosition, kNormal, kValues);
         },
         "the writer has been closed already"},
        {"close twice", path(), 3, [](QZWriter* w) { return QZWriterClose(w) && QZWriterClose(w); },
         "the writer has been closed already"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir.path());
        fs::create_directory(dir.path());
        testing::internal::CaptureStderr();
        const std::string out = qzpc::captureOutput([&] {
            QZWriter* writer = QZWriterOpen(c.path.c_str(), c.valueCount);
            ASSERT_NE(writer, nullptr);
            if (c.act) {
                ASSERT_EQ(QZWriterError(writer), nullptr);
                EXPECT_FALSE(c.act(writer));
            }
            ASSERT_NE(QZWriterError(writer), nullptr);
            const std::string message = QZWriterError(writer);
            EXPECT_NE(message.find(c.message), std::string::npos) << message;
            EXPECT_FALSE(QZWriterAddSample(writer, kPosition, kNormal, kValues));
            EXPECT_FALSE(QZWriterAddSamples(writer, 0, nullptr, nullptr, nullptr));
            EXPECT_FALSE(QZWriterClose(writer));
            EXPECT_EQ(QZWriterError(writer), message);
            QZWriterDestroy(writer);
        });
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(out, "");
        const std::set<std::string> left = namesIn(dir.path());
        if (std::string(c.what).find("close") != std::string::npos)
            EXPECT_EQ(left.size(), 1u); // the file closed before the failing call
        else
            EXPECT_TRUE(left.empty());
    }

    // NaN: XML files have no text for it; binary files keep its bits.
    for (const float* sample : {nanPosition, nanValues}) {
        QZWriter* writer = QZWriterOpen(path().c_str(), 3);
        const bool isPosition = sample == nanPosition;
        const bool added = QZWriterAddSample(writer, isPosition ? nanPosition : kPosition, kNormal,
                                             isPosition ? kValues : nanValues);
        EXPECT_EQ(added, !xml);
        if (xml)
            EXPECT_STREQ(QZWriterError(writer), "sample 0 holds NaN, which XML files cannot carry");
        else
            EXPECT_TRUE(QZWriterClose(writer)) << QZWriterError(writer);
        QZWriterDestroy(writer);
    }
}

#if !defined(_WIN32)
// A final name that stands for anything but a regular file is refused at the open and left as
// it was: renaming onto it would put a regular file in the place of a FIFO or of a link to a
// device.
TEST_P(WriterApi, AFinalNameThatIsNoRegularFileIsRefusedAndLeftAsItWas) {
    struct Case {
        const char* what;
        std::function<void(const std::string&)> make;
        const char* message;
    } cases[] = {
        {"a FIFO", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); },
         "\": it is a FIFO (named pipe), not a regular file"},
        {"a link to a device", [](const std::string& p) { fs::create_symlink("/dev/null", p); },
         "\": it is a symbolic link to a character device, not to a regular file"},
        {"a link to a folder",
         [this](const std::string& p) { fs::create_directory_symlink(dir.path(), p); },
         "\": it is a symbolic link to a directory, not to a regular file"},
        {"a link that leads nowhere",
         [](const std::string& p) { fs::create_symlink("missing", p); },
         "\": it is a symbolic link that leads to no file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir.path());
        fs::create_directory(dir.path());
        c.make(path());
        const fs::file_status before = fs::symlink_status(path());
        QZWriter* writer = QZWriterOpen(path().c_str(), 3);
        ASSERT_NE(QZWriterError(writer), nullptr);
        const std::string message = QZWriterError(writer);
        EXPECT_EQ(message.rfind("cannot write a cloud file named \"" + path() + c.message, 0), 0u)
            << message;
        EXPECT_FALSE(QZWriterAddSample(writer, kPosition, kNormal, kValues));
        EXPECT_FALSE(QZWriterClose(writer));
        QZWriterDestroy(writer);
        EXPECT_EQ(fs::symlink_status(path()).type(), before.type());
        EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{fs::path(path()).filename().string()});
    }
}

// A symbolic link to a regular file stands for that file: the new cloud is written beside the
// file the link leads to and replaces it, and the link stays a link.
TEST_P(WriterApi, ALinkToARegularFileWritesThatFile) {
    const std::string name = std::string("cloud") + GetParam();
    fs::create_directory(dir.file("data"));
    writeText(dir.file("data/" + name), "old content");
    fs::create_symlink("data/" + name, path());
    QZWriter* writer = QZWriterOpen(path().c_str(), 3);
    ASSERT_TRUE(QZWriterAddSample(writer, kPosition, kNormal, kValues)) << QZWriterError(writer);
    EXPECT_EQ(namesIn(dir.file("data")).size(), 2u);
    EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"data", name}));
    ASSERT_TRUE(QZWriterClose(writer)) << QZWriterError(writer);
    QZWriterDestroy(writer);
    EXPECT_TRUE(fs::is_symlink(path()));
    EXPECT_EQ(namesIn(dir.file("data")), std::set<std::string>{name});
    EXPECT_EQ(loadedValueSize(dir.file("data/" + name)), 3);
    EXPECT_EQ(loadedValueSize(path()), 3);
}
#endif

// What a writer that is killed before its close leaves: the temporary file with what went to
// the disk so far (a buffer's worth here). It loads as no cloud, by its own name
// or under the name of its encoding; once closed, the file loads.
TEST_P(WriterApi, ALeftoverOfAWriterThatNeverClosedDoesNotLoad) {
    const bool xml = std::string(GetParam()) == ".xml";
    constexpr std::size_t kSamples = 40000;
    std::vector<float> positions(3 * kSamples, 0.5f), normals(3 * kSamples, 0.0f),
        values(3 * kSamples, 0.25f);
    QZWriter* writer = QZWriterOpen(path().c_str(), 3);
    ASSERT_TRUE(
        QZWriterAddSamples(writer, kSamples, positions.data(), normals.data(), values.data()))
        << QZWriterError(writer);
    const std::set<std::string> names = namesIn(dir.path());
    ASSERT_EQ(names.size(), 1u);
    const std::string leftover = dir.file(*names.begin());
    ASSERT_GT(fs::file_size(leftover), 1000000u);
    if (!xml) {
        // The description field says what the file is instead of the signature.
        EXPECT_EQ(readText(leftover).substr(4, 11), std::string("unfinished\0", 11));
    }
    EXPECT_EQ(loadedValueSize(leftover), -1);
    fs::copy_file(leftover, dir.file(std::string("copy") + GetParam()));
    EXPECT_EQ(loadedValueSize(dir.file(std::string("copy") + GetParam())), -1);

    ASSERT_TRUE(QZWriterClose(writer)) << QZWriterError(writer);
    QZWriterDestroy(writer);
    EXPECT_EQ(loadedValueSize(path()), 3);
    if (!xml) {
        EXPECT_EQ(readText(path()).substr(4, 15), std::string("QZ Point Cloud\0", 15));
    }
}

TEST_P(WriterApi, ValueCountsUpToTheEncodingsLimit) {
    const bool xml = std::string(GetParam()) == ".xml";
    // The XML reader takes at most 1024 values per sample; a binary record needs a 32-bit size.
    const std::int32_t largest = xml ? 1024 : (4294967295 - 32) / 4;
    for (const std::int32_t count : {largest, largest + 1}) {
        QZWriter* writer = QZWriterOpen(path().c_str(), count);
        EXPECT_EQ(QZWriterError(writer) == nullptr, count == largest) << count;
        QZWriterDestroy(writer);
    }
    QZWriter* writer = QZWriterOpen(path().c_str(), 1024);
    std::vector<float> values(1024, 0.25f);
    ASSERT_TRUE(QZWriterAddSample(writer, kPosition, kNormal, values.data()));
    ASSERT_TRUE(QZWriterClose(writer)) << QZWriterError(writer);
    QZWriterDestroy(writer);
    EXPECT_EQ(loadedValueSize(path()), 1024);
}

INSTANTIATE_TEST_SUITE_P(BothEncodings, WriterApi, testing::Values(".qzpc", ".xml"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param + 1);
                         });

TEST(WriterApiNull, NullHandlesFailWithoutHarm) {
    EXPECT_STREQ(QZWriterError(nullptr), "no writer (QZWriterOpen ran out of memory)");
    EXPECT_FALSE(QZWriterAddSample(nullptr, kPosition, kNormal, kValues));
    EXPECT_FALSE(QZWriterAddSamples(nullptr, 1, kPosition, kNormal, kValues));
    EXPECT_FALSE(QZWriterClose(nullptr));
    QZWriterDestroy(nullptr);
}

// Numbers are written in the C locale's format, also when the host has set one with a decimal
// comma.
TEST(WriterApiLocale, XmlNumbersDoNotDependOnTheLocale) {
    const std::string before = std::setlocale(LC_ALL, nullptr);
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "no de_DE.UTF-8 locale";
    qztest::TestDirectory dir;
    const std::string path = dir.file("comma.xml");
    QZWriter* writer = QZWriterOpen(path.c_str(), 3);
    const bool written =
        QZWriterAddSample(writer, kPosition, kNormal, kValues) && QZWriterClose(writer);
    QZWriterDestroy(writer);
    std::setlocale(LC_ALL, before.c_str());
    ASSERT_TRUE(written);
    const std::string text = readText(path);
    EXPECT_NE(text.find("<f>-1.5</f><f>2.25</f>"), std::string::npos) << text;
    EXPECT_EQ(text.find("1,5"), std::string::npos);
}

} // namespace
