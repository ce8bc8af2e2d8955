// Running out of memory inside libxml2: each of libxml2's allocations during an XML load made to
// fail in turn (libxml2's allocator replaced for this program), the load must end with the "Out
// of memory" line and no cloud, or, where libxml2 does without that memory, load as before.
#include "cloud/CloudLoading.h"
#include "cloud/PointCloud.h"

#include "common/TestDirectory.h"
#include "qzpc/OutputCapture.h"
#include "writer/CloudFileWriter.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/xmlmemory.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

// While armed, the k-th allocation of libxml2 on this thread fails (k = 0: none fails).
thread_local bool tArmed = false;
thread_local std::uint64_t tCount = 0;
thread_local std::uint64_t tFailAt = 0;
thread_local bool tFailed = false;

bool failsNow() {
    if (!tArmed) return false;
    ++tCount;
    if (tCount != tFailAt) return false;
    tFailed = true;
    return true;
}

void* failingMalloc(std::size_t size) { return failsNow() ? nullptr : std::malloc(size); }
void* failingRealloc(void* block, std::size_t size) {
    return failsNow() ? nullptr : std::realloc(block, size);
}
char* failingStrdup(const char* text) {
    if (failsNow()) return nullptr;
    char* copy = static_cast<char*>(std::malloc(std::strlen(text) + 1));
    if (copy) std::strcpy(copy, text);
    return copy;
}

// Installed before libxml2 makes its first allocation.
const bool kInstalled = [] {
    xmlMemSetup(std::free, failingMalloc, failingRealloc, failingStrdup);
    return true;
}();

std::unique_ptr<qz::FloatArrayPointCloud> load(const std::string& path, std::uint64_t failAt,
                                               std::string& output) {
    std::unique_ptr<qz::FloatArrayPointCloud> cloud;
    output = qzpc::captureOutput([&] {
        tCount = 0;
        tFailAt = failAt;
        tFailed = false;
        tArmed = true;
        cloud = qz::loadCloud(path.c_str());
        tArmed = false;
    });
    return cloud;
}

TEST(XmlLibxmlOutOfMemory, EveryAllocationOfLibxml2FailsTheLoadCleanly) {
    ASSERT_TRUE(kInstalled);
    qztest::TestDirectory dir;
    qzwrite::Cloud cloud = qzwrite::makeFloatArrayCloud(3);
    for (int i = 0; i < 40; ++i) {
        qzwrite::Sample s;
        s.position[0] = static_cast<float>(i);
        s.values = {1, 2, 3};
        cloud.samples.push_back(s);
    }
    const std::string path = dir.file("cloud.xml");
    qzwrite::writeCloud(path, cloud);
    xmlInitParser();

    std::string output;
    ASSERT_NE(load(path, 0, output), nullptr);
    const std::uint64_t allocations = tCount;
    ASSERT_GT(allocations, 10u);
    const std::string line = "[ERROR]    Out of memory while loading file " + path + "\n";
    int failed = 0;
    for (std::uint64_t k = 1; k <= allocations; ++k) {
        SCOPED_TRACE("libxml2 allocation " + std::to_string(k) + " of " +
                     std::to_string(allocations));
        const std::unique_ptr<qz::FloatArrayPointCloud> loaded = load(path, k, output);
        if (!tFailed) continue;
        if (loaded) {
            // libxml2 did without it: the cloud is whole.
            EXPECT_EQ(loaded->samples.size(), 40u);
            continue;
        }
        ++failed;
        EXPECT_NE(output.find(line), std::string::npos) << "[" << output << "]";
    }
    EXPECT_GT(failed, 0);
}

} // namespace
