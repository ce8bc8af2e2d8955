// Samples live in slots of slabs: those of `new FloatArrayPointSample` come from one cursor for
// the process, those of a cloud's factory from the factory's own arena, numbered in order.
#include "cloud/PointSample.h"
#include "cloud/PointSampleFactory.h"
#include "cloud/SampleSlabs.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace {

// Samples live in slabs that the process's one cursor hands out, whatever thread asks; deleting
// them on another thread, in any order, frees every slot once (the sanitizer builds watch for
// anything else).
TEST(SampleSlabs, SamplesMadeOnOneThreadAreFreedOnAnother) {
    constexpr int kSamples = 20000; // several slabs
    std::vector<qz::PointSample*> made;
    std::thread maker([&] {
        for (int i = 0; i < kSamples; ++i) {
            auto* s = new qz::FloatArrayPointSample;
            s->index = std::uint32_t(i);
            s->values.assign(i % 5, float(i));
            made.push_back(s);
        }
    });
    maker.join();
    // The maker has ended; its slabs live on while samples remain in them.
    for (int i = 0; i < kSamples; i += 2)
        delete made[i];
    std::thread other([&] {
        for (int i = kSamples - 1; i > 0; i -= 2) {
            const auto* s = static_cast<const qz::FloatArrayPointSample*>(made[i]);
            ASSERT_EQ(s->index, std::uint32_t(i));
            ASSERT_EQ(s->values.size(), std::size_t(i % 5));
            delete made[i];
        }
    });
    other.join();
}

// The arena finds every slot it handed out by its number, and knows which runs of numbers lie
// one after the other in memory (those within one slab).
TEST(SampleArena, NumbersItsSlotsInOrderAcrossSlabs) {
    qz::FloatArrayPointSampleFactory factory(2);
    const std::size_t perSlab = qz::SampleArena::slotsPerSlab();
    std::vector<std::unique_ptr<qz::PointSample>> made;
    for (std::size_t i = 0; i < 2 * perSlab + 5; ++i)
        made.emplace_back(factory.createSample());
    const qz::SampleArena& arena = factory.arena();
    ASSERT_EQ(arena.size(), made.size());
    for (std::size_t s = 0; s < made.size(); ++s)
        ASSERT_EQ(arena.slot(s), made[s].get()) << s;
    EXPECT_EQ(reinterpret_cast<const unsigned char*>(arena.slot(1)) -
                  reinterpret_cast<const unsigned char*>(arena.slot(0)),
              static_cast<std::ptrdiff_t>(sizeof(qz::FloatArrayPointSample)));
    EXPECT_TRUE(arena.contiguous(0, perSlab));
    EXPECT_FALSE(arena.contiguous(perSlab - 1, 2));
    EXPECT_TRUE(arena.contiguous(perSlab, perSlab));
    EXPECT_FALSE(arena.contiguous(1, perSlab));
    EXPECT_TRUE(arena.contiguous(7, 0));
}

// Samples made by a factory belong to whoever holds them: they stay valid after the factory
// (and its arena) is gone, and deleting them frees their slabs (the sanitizer builds watch).
TEST(SampleArena, SamplesOutliveTheirFactory) {
    std::vector<std::unique_ptr<qz::PointSample>> made;
    {
        qz::FloatArrayPointSampleFactory factory(4);
        for (int i = 0; i < 5000; ++i) {
            made.emplace_back(factory.createSample());
            static_cast<qz::FloatArrayPointSample&>(*made.back()).values[3] = float(i);
        }
        made.erase(made.begin(), made.begin() + 1000); // freed while the arena still fills
    }
    for (std::size_t i = 0; i < made.size(); ++i) {
        const auto& s = static_cast<const qz::FloatArrayPointSample&>(*made[i]);
        ASSERT_EQ(s.values.size(), 4u);
        ASSERT_EQ(s.values[3], float(i + 1000));
    }
}

} // namespace
