// A load that runs out of address space, in the 32-bit process a Windows host is: the rest of
// the address space is taken up first, so that the cloud finds too little room. QZCreateCloud
// then returns NULL after the "Out of memory while loading file" line, and a failed load keeps
// nothing: the loads after it fail alike without taking more memory, and once the room is back
// the same file loads in full.
#include "QZPointCloudLib.h"

#include "common/LittleEndianBytes.h"
#include "common/TestDirectory.h"
#include "qzpc/OutputCapture.h"
#include "writer/CloudFileWriter.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t kSamples = 500000;
// The room left: below what the cloud above takes (about 38 MiB), so that the load uses it all
// up before it fails.
constexpr std::size_t kRoom = std::size_t(20) << 20;

// The private memory the process has committed, region by region.
std::uint64_t committedBytes() {
    std::uint64_t committed = 0;
    MEMORY_BASIC_INFORMATION region;
    for (const char* at = nullptr; VirtualQuery(at, &region, sizeof region) == sizeof region;) {
        if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE)
            committed += region.RegionSize;
        const char* next = static_cast<const char*>(region.BaseAddress) + region.RegionSize;
        if (next <= at) break;
        at = next;
    }
    return committed;
}

// Reserves the process's free address space, the largest pieces first, and takes up what the
// C runtime's heap has left; then gives back the last pieces of address space until about
// `room` bytes are free. The load's heap and its slabs then share that room alone. Releases
// all of it when it goes.
class AddressSpaceFill {
public:
    explicit AddressSpaceFill(std::size_t room) {
        for (std::size_t piece = std::size_t(1) << 30; piece >= (std::size_t(1) << 16); piece /= 2)
            while (void* block = VirtualAlloc(nullptr, piece, MEM_RESERVE, PAGE_NOACCESS))
                blocks_.push_back({block, piece});
        for (std::size_t piece = 4096; piece >= 16; piece /= 2)
            while (void* block = std::malloc(piece))
                heapBlocks_.push_back(block);
        for (std::size_t freed = 0; freed < room && !blocks_.empty(); blocks_.pop_back()) {
            freed += blocks_.back().bytes;
            VirtualFree(blocks_.back().at, 0, MEM_RELEASE);
        }
    }
    ~AddressSpaceFill() {
        for (void* block : heapBlocks_)
            std::free(block);
        for (const Block& block : blocks_)
            VirtualFree(block.at, 0, MEM_RELEASE);
    }
    AddressSpaceFill(const AddressSpaceFill&) = delete;
    AddressSpaceFill& operator=(const AddressSpaceFill&) = delete;

    std::size_t reserved() const {
        std::size_t total = 0;
        for (const Block& block : blocks_)
            total += block.bytes;
        return total;
    }

private:
    struct Block {
        void* at;
        std::size_t bytes;
    };
    std::vector<Block> blocks_;
    std::vector<void*> heapBlocks_;
};

// The cloud file, written a block of records at a time: the test's heap stays small, so that
// the load, not the heap's leftovers, meets the end of the address space.
std::string writeCloudFile(const std::string& path) {
    qzwrite::Cloud header = qzwrite::makeFloatArrayCloud(3);
    header.header.pointCount = kSamples;
    const std::vector<std::uint8_t> head = qzwrite::encodeBinary(header);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    EXPECT_NE(file, nullptr);
    if (!file) return path;
    std::fwrite(head.data(), 1, head.size(), file);
    constexpr std::uint32_t kBlock = 10000;
    for (std::uint32_t first = 0; first < kSamples; first += kBlock) {
        qztest::Bytes records;
        for (std::uint32_t i = first; i < first + kBlock; ++i)
            records.f32(float(i % 1000) * 0.01f)
                .f32(float(i / 1000) * 0.01f)
                .f32(0)
                .u32(i)
                .f32(0)
                .f32(0)
                .f32(1)
                .u32(3)
                .f32(float(i))
                .f32(0.5f)
                .f32(0.25f);
        std::fwrite(records.data.data(), 1, records.data.size(), file);
    }
    std::fclose(file);
    return path;
}

TEST(AddressSpace, ALoadThatRunsOutOfRoomReturnsNullAndKeepsNothing) {
    qztest::TestDirectory dir;
    const std::string path = writeCloudFile(dir.file("large.qzpc"));
    const std::string line = "[ERROR]    Out of memory while loading file " + path + "\n";

    std::uint64_t afterFirst = 0;
    {
        AddressSpaceFill fill(kRoom);
        ASSERT_GT(fill.reserved(), std::size_t(256) << 20) << "the address space was not taken up";
        for (int attempt = 0; attempt < 3; ++attempt) {
            QZCloud* cloud = reinterpret_cast<QZCloud*>(1);
            const std::string output =
                qzpc::captureOutput([&] { cloud = QZCreateCloud(path.c_str()); });
            EXPECT_EQ(cloud, nullptr) << "attempt " << attempt;
            EXPECT_NE(output.find(line), std::string::npos) << "attempt " << attempt << ":\n"
                                                            << output;
            // The first failed load may leave the heap larger; later ones take nothing more.
            if (attempt == 0)
                afterFirst = committedBytes();
            else
                EXPECT_LE(committedBytes(), afterFirst + (std::uint64_t(1) << 20))
                    << "attempt " << attempt;
        }
    }

    // With the room back the same file loads, every sample in it.
    QZCloud* cloud = nullptr;
    qzpc::captureOutput([&] { cloud = QZCreateCloud(path.c_str()); });
    ASSERT_NE(cloud, nullptr);
    const QZVec3 at{0.5f, 0.2f, 0.0005f}, up{0, 0, 1};
    float value[3] = {-1, -1, -1};
    EXPECT_TRUE(QZGetNearestPointValue(cloud, &at, &up, 0.5f, 0.004f, value));
    EXPECT_EQ(value[0], float(20 * 1000 + 50));
    QZDestroyCloud(cloud);
}

} // namespace
