// Running out of memory anywhere in a load: each allocation of a load made to fail in turn, the
// load must end with the "Out of memory" line and no cloud. The sanitizer builds see to it that
// nothing stays allocated.
#include "cloud/CloudLoading.h"
#include "cloud/PointCloud.h"
#include "support/OutputLines.h"

#include "common/FailingAllocation.h"
#include "common/TestDirectory.h"
#include "qzpc/OutputCapture.h"
#include "writer/CloudFileWriter.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

qzwrite::Cloud smallCloud(std::uint32_t valueCount) {
    qzwrite::Cloud cloud = qzwrite::makeFloatArrayCloud(valueCount);
    for (int i = 0; i < 60; ++i) {
        qzwrite::Sample s;
        s.position[0] = static_cast<float>(i % 4);
        s.position[1] = static_cast<float>(i / 4);
        s.index = static_cast<std::uint32_t>(i);
        s.values.assign(valueCount, static_cast<float>(i));
        cloud.samples.push_back(s);
    }
    return cloud;
}

class LoadAllocationFailure : public testing::Test {
protected:
    // Loads `path` once to count its allocations, then again with each of them failing.
    // Returns how many of those loads failed for want of memory.
    int failEachAllocation(const std::string& path) {
        qztest::armAllocationFailure(0);
        std::unique_ptr<qz::FloatArrayPointCloud> cloud;
        qzpc::captureOutput([&] { cloud = qz::loadCloud(path.c_str()); });
        const std::uint64_t allocations = qztest::disarmAllocationFailure();
        EXPECT_NE(cloud, nullptr) << path;
        const std::size_t samples = cloud ? cloud->samples.size() : 0;
        cloud.reset();

        const std::string line = "[ERROR]    Out of memory while loading file " + path + "\n";
        int failed = 0;
        for (std::uint64_t k = 1; k <= allocations; ++k) {
            SCOPED_TRACE("allocation " + std::to_string(k) + " of " + std::to_string(allocations));
            const std::string out = qzpc::captureOutput([&] {
                qztest::armAllocationFailure(k);
                cloud = qz::loadCloud(path.c_str());
                qztest::disarmAllocationFailure();
            });
            if (qztest::allocationFailed()) {
                ++failed;
                EXPECT_EQ(cloud, nullptr);
                EXPECT_NE(out.find(line), std::string::npos) << out;
            } else {
                // Fewer allocations this time (a slab of the first load serves this one).
                EXPECT_NE(cloud, nullptr);
                EXPECT_EQ(cloud ? cloud->samples.size() : 0, samples);
            }
            cloud.reset();
        }
        return failed;
    }

    qztest::TestDirectory dir;
};

TEST_F(LoadAllocationFailure, EveryAllocationOfABinaryLoadFailsItCleanly) {
    for (std::uint32_t valueCount : {3u, 8u}) {
        const std::string path = dir.file("cloud" + std::to_string(valueCount) + ".qzpc");
        qzwrite::writeCloud(path, smallCloud(valueCount));
        EXPECT_GT(failEachAllocation(path), 20);
    }
}

TEST_F(LoadAllocationFailure, EveryAllocationOfAnXIncludedXmlLoadFailsItCleanly) {
    // The header comes in by XInclude: the inclusion budget and the resource barrier, which
    // libxml2 calls back, allocate too.
    const std::string xml = qzwrite::encodeXml(smallCloud(8));
    const std::size_t from = xml.find("<header>");
    const std::size_t to = xml.find("</header>") + 9;
    qzwrite::writeFile(dir.file("header.xml"), xml.substr(from, to - from));
    const std::string path = dir.file("cloud.xml");
    qzwrite::writeFile(path, xml.substr(0, from) +
                                 "<xi:include xmlns:xi=\"http://www.w3.org/2001/XInclude\" "
                                 "href=\"header.xml\"/>" +
                                 xml.substr(to));
    EXPECT_GT(failEachAllocation(path), 20);
}

// A copy that keeps its lines from standard output and cannot keep one for want of memory lets
// that line, and every later one, reach standard output after all: none is lost.
TEST(OutputLineCopyAllocationFailure, ALineACopyWithoutEchoCannotKeepGoesToStandardOutput) {
    std::vector<std::string> kept;
    bool complete = true;
    const std::string out = qzpc::captureOutput([&] {
        qz::OutputLineCopy copy(qz::OutputLineCopy::Echo::None);
        qz::writeOutputLine("first\n", 6);
        qztest::armAllocationFailure(1);
        qz::writeOutputLine("second\n", 7);
        qztest::disarmAllocationFailure();
        qz::writeOutputLine("third\n", 6);
        kept = copy.lines();
        complete = copy.complete();
    });
    EXPECT_TRUE(qztest::allocationFailed());
    EXPECT_FALSE(complete);
    EXPECT_EQ(kept, std::vector<std::string>{"first"});
    EXPECT_EQ(out, "second\nthird\n");
}

} // namespace
