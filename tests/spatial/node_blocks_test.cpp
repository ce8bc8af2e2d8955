// The octree's blocks of children: a large build takes them out of slabs, anything else from the
// heap, and every block must go back to where it came from (the sanitizer build reports a block
// freed to the wrong place; the plain build crashes on it).
#include "spatial/NodeBlocks.h"

#include "common/InMemoryCloud.h"
#include "common/Lcg.h"
#include "spatial/Octree.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr std::size_t kBlockBytes = 8 * sizeof(qz::OctreeNode) + sizeof(std::size_t);

std::size_t countHeld(const qz::OctreeNode& node) {
    if (!node.children) return node.samples.size();
    std::size_t n = 0;
    for (int i = 0; i < 8; ++i)
        n += countHeld(node.children[i]);
    return n;
}

TEST(NodeBlocks, SlabbedAndHeapBlocksKeepTheirBytesAndGoBackWhereTheyCameFrom) {
    // Enough slabbed blocks for several slabs, with heap blocks taken between them.
    std::vector<unsigned char*> blocks;
    for (int i = 0; i < 30000; ++i) {
        const qz::SlabbedNodeBlocks slabbed(i % 7 != 0);
        auto* block = static_cast<unsigned char*>(qz::takeNodeBlock(kBlockBytes));
        ASSERT_EQ(reinterpret_cast<std::uintptr_t>(block) % alignof(std::max_align_t), 0u);
        std::memset(block, i & 0xff, kBlockBytes);
        blocks.push_back(block);
    }
    for (std::size_t i = 0; i < blocks.size(); ++i)
        for (std::size_t b = 0; b < kBlockBytes; ++b)
            ASSERT_EQ(blocks[i][b], i & 0xff) << "block " << i << " byte " << b;
    // Freed out of order: the even ones, then the odd ones.
    for (std::size_t i = 0; i < blocks.size(); i += 2)
        qz::releaseNodeBlock(blocks[i]);
    for (std::size_t i = 1; i < blocks.size(); i += 2)
        qz::releaseNodeBlock(blocks[i]);
    // A larger block never comes out of a slab.
    const qz::SlabbedNodeBlocks slabbed(true);
    void* large = qz::takeNodeBlock(1 << 16);
    std::memset(large, 1, 1 << 16);
    qz::releaseNodeBlock(large);
}

TEST(NodeBlocks, ALargeBuildThatGrowsAfterwardsFreesEveryBlock) {
    for (int round = 0; round < 2; ++round) {
        qztest::Lcg random(0xb10c + round);
        std::vector<qztest::SampleFields> entries;
        for (int i = 0; i < 300000; ++i)
            entries.push_back({{random.range(0, 8), random.range(0, 8), random.range(0, 1)},
                               {0, 0, 1},
                               {float(i)}});
        auto cloud = qztest::makeCloud(1, entries);
        // Samples inserted one by one split leaves outside the build: heap blocks below slabbed
        // ones.
        for (int i = 0; i < 3000; ++i) {
            auto* s = new qz::FloatArrayPointSample;
            s->position = {1.0f + random.range(0, 0.01f), 1.0f, 0.5f};
            s->values = {-1.0f};
            s->size = 1;
            cloud->addSample(s);
        }
        EXPECT_EQ(countHeld(cloud->octree->root), 303000u);
        cloud->rebuildOctree();
        EXPECT_EQ(countHeld(cloud->octree->root), 303000u);
    }
}

} // namespace
