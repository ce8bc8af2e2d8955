// Loads on many threads at once: XML files put together by XInclude and binary files, eight
// threads loading them side by side, and a file that fails among them. Every cloud must come
// out as it would alone, and standard output must hold every line of every load whole.
#include "cloud/CloudLoading.h"
#include "cloud/PointCloud.h"
#include "cloud/PointSample.h"

#include "common/TestDirectory.h"
#include "qzpc/OutputCapture.h"
#include "writer/CloudFileWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kThreads = 8;
constexpr int kRounds = 8;
constexpr int kClouds = 4; // distinct clouds, each written once as XML and once as binary

qzwrite::Cloud cloudNumber(int k) {
    qzwrite::Cloud cloud = qzwrite::makeFloatArrayCloud(3);
    for (int i = 0; i < 150; ++i) {
        qzwrite::Sample s;
        s.position[0] = static_cast<float>(i % 10);
        s.position[1] = static_cast<float>(i / 10);
        s.position[2] = static_cast<float>(k);
        s.index = static_cast<std::uint32_t>(1000 * k + i);
        s.values = {static_cast<float>(k), static_cast<float>(i), 0.25f * static_cast<float>(i)};
        cloud.samples.push_back(s);
    }
    return cloud;
}

// The text between the start of `open` and the end of `close`, both included.
std::string element(const std::string& text, const std::string& open, const std::string& close) {
    const std::size_t from = text.find(open);
    const std::size_t to = text.find(close);
    if (from == std::string::npos || to == std::string::npos) return "";
    return text.substr(from, to + close.size() - from);
}

// One file of the mix and the lines one load of it writes.
struct File {
    std::string path;
    int cloud = -1; // -1: the load fails
    std::vector<std::string> lines;
};

class LoadingConcurrency : public testing::Test {
protected:
    void SetUp() override {
        for (int k = 0; k < kClouds; ++k) {
            const qzwrite::Cloud cloud = cloudNumber(k);
            const std::string xml = qzwrite::encodeXml(cloud);
            // The XML file: its header and its body each XInclude'd from a file of their own.
            const std::string stem = "cloud" + std::to_string(k);
            qzwrite::writeFile(dir.file(stem + "_header.xml"),
                               element(xml, "<header>", "</header>"));
            qzwrite::writeFile(dir.file(stem + "_body.xml"), element(xml, "<body>", "</body>"));
            File included{dir.file(stem + ".xml"), k, {}};
            qzwrite::writeFile(included.path,
                               "<pointcloud xmlns:xi=\"http://www.w3.org/2001/XInclude\">"
                               "<xi:include href=\"" +
                                   stem +
                                   "_header.xml\"/>"
                                   "<xi:include href=\"" +
                                   stem + "_body.xml\"/></pointcloud>");
            included.lines = {"[INFO]     Did XInclude inclusions",
                              "[INFO]     Reading file " + included.path + " from disk...",
                              "[INFO]     Did XInclude inclusions"};
            files.push_back(included);

            File binary{dir.file(stem + ".qzpc"), k, {}};
            qzwrite::writeCloud(binary.path, cloud);
            binary.lines = {"[INFO]     Reading file " + binary.path + " from disk..."};
            files.push_back(binary);
        }
        File broken{dir.file("broken.qzpc"), -1, {}};
        qzwrite::Cloud cloud = cloudNumber(0);
        cloud.header.description = "QZ Point Cloudy";
        qzwrite::writeCloud(broken.path, cloud);
        broken.lines = {"[ERROR]    File " + broken.path +
                            " is not a valid binary point could file!",
                        "Failed to read header from file " + broken.path};
        files.push_back(broken);
    }

    // Whether a loaded cloud holds exactly the samples of cloud k.
    static bool matches(const qz::FloatArrayPointCloud* loaded, int k) {
        const qzwrite::Cloud expected = cloudNumber(k);
        if (!loaded || loaded->valueCount != 3 || loaded->samples.size() != expected.samples.size())
            return false;
        for (const qz::PointSample* base : loaded->samples) {
            const auto& s = static_cast<const qz::FloatArrayPointSample&>(*base);
            const std::uint32_t i = s.index - 1000 * static_cast<std::uint32_t>(k);
            if (i >= expected.samples.size()) return false;
            const qzwrite::Sample& e = expected.samples[i];
            if (s.position.x != e.position[0] || s.position.y != e.position[1] ||
                s.position.z != e.position[2] || s.normal.z != e.normal[2] || s.values != e.values)
                return false;
        }
        return true;
    }

    qztest::TestDirectory dir;
    std::vector<File> files;
};

TEST_F(LoadingConcurrency, EightThreadsLoadingXIncludedAndBinaryFilesGetTheirCloudsAndWholeLines) {
    std::atomic<int> wrong{0};
    std::atomic<int> loads{0};
    std::map<std::string, int> expectedLines;
    const std::string out = qzpc::captureOutput([&] {
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                for (int round = 0; round < kRounds; ++round) {
                    for (std::size_t n = 0; n < files.size(); ++n) {
                        // Each thread walks the files in an order of its own.
                        const File& file = files[(n + static_cast<std::size_t>(t)) % files.size()];
                        const std::unique_ptr<qz::FloatArrayPointCloud> cloud =
                            qz::loadCloud(file.path.c_str());
                        const bool right =
                            file.cloud < 0 ? cloud == nullptr : matches(cloud.get(), file.cloud);
                        if (!right) ++wrong;
                        ++loads;
                    }
                }
            });
        }
        for (std::thread& thread : threads)
            thread.join();
    });
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(loads.load(), kThreads * kRounds * static_cast<int>(files.size()));

    for (const File& file : files)
        for (const std::string& line : file.lines)
            expectedLines[line] += kThreads * kRounds;
    std::map<std::string, int> seen;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
        ++seen[line];
    EXPECT_EQ(seen, expectedLines);
}

} // namespace
