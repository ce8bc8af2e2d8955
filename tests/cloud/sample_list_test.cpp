// A cloud's list of samples keeps the slot numbers of its arena's samples, four bytes each, and
// turns into pointers for any other sample; either way it reads like a vector of pointers.
#include "cloud/SampleList.h"

#include "cloud/PointCloud.h"
#include "cloud/PointSample.h"
#include "cloud/SampleSlabs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using qz::FloatArrayPointCloud;
using qz::FloatArrayPointSample;
using qz::PointSample;

FloatArrayPointSample* made(FloatArrayPointCloud& cloud, std::uint32_t index) {
    auto* s = static_cast<FloatArrayPointSample*>(cloud.getSampleFactory().createSample());
    s->index = index;
    s->position = {float(index), float(index % 3), 0};
    return s;
}

std::vector<PointSample*> entries(const qz::SampleList& list) {
    std::vector<PointSample*> all;
    for (PointSample* s : list)
        all.push_back(s);
    return all;
}

TEST(SampleList, KeepsSlotNumbersOfItsArenaAndReadsLikeAVector) {
    FloatArrayPointCloud cloud(1);
    std::vector<PointSample*> added;
    for (std::uint32_t i = 0; i < 3 * qz::SampleArena::slotsPerSlab() / 2; ++i) {
        added.push_back(made(cloud, i));
        cloud.addSample(added.back());
    }
    const qz::SampleList& list = cloud.samples;
    EXPECT_TRUE(list.holdsSlots());
    ASSERT_EQ(list.size(), added.size());
    EXPECT_FALSE(list.empty());
    EXPECT_EQ(entries(list), added);
    EXPECT_EQ(list.front(), added.front());
    EXPECT_EQ(list.back(), added.back());
    EXPECT_EQ(list.at(7), added[7]);
    EXPECT_THROW(list.at(added.size()), std::out_of_range);
    EXPECT_EQ(list.pointers(), added);

    // The build moves the samples within the slots; the list follows them and stays compact.
    cloud.rebuildOctree();
    EXPECT_TRUE(list.holdsSlots());
    for (std::size_t k = 0; k < list.size(); ++k)
        ASSERT_EQ(static_cast<const FloatArrayPointSample*>(list[k])->index, k);
}

// Any sample outside the cloud's arena, added or set, turns every entry into a pointer, in
// order; assigning samples of the arena again brings the slot numbers back.
TEST(SampleList, TurnsIntoPointersForAnyOtherSample) {
    FloatArrayPointCloud other(1);
    const struct {
        const char* name;
        std::function<PointSample*()> make;
    } outsiders[] = {
        {"made by new", [] { return new FloatArrayPointSample; }},
        {"of another kind", [] { return new PointSample; }},
        {"of another cloud's arena", [&other] { return made(other, 99); }},
    };
    for (const auto& outsider : outsiders) {
        for (bool bySet : {false, true}) {
            SCOPED_TRACE(std::string(outsider.name) + (bySet ? ", set" : ", added"));
            FloatArrayPointCloud cloud(1);
            std::vector<PointSample*> expected;
            for (std::uint32_t i = 0; i < 5; ++i) {
                expected.push_back(made(cloud, i));
                cloud.addSample(expected.back());
            }
            PointSample* stranger = outsider.make();
            if (bySet) {
                PointSample* replaced = cloud.samples[2];
                cloud.samples.set(2, stranger);
                expected[2] = stranger;
                delete replaced;
            } else {
                cloud.samples.push_back(stranger);
                expected.push_back(stranger);
            }
            EXPECT_FALSE(cloud.samples.holdsSlots());
            EXPECT_EQ(entries(cloud.samples), expected);

            // Without the stranger the entries are the arena's slots once more.
            std::vector<PointSample*> own(expected);
            own.erase(std::find(own.begin(), own.end(), stranger));
            cloud.samples.assign(own);
            EXPECT_TRUE(cloud.samples.holdsSlots());
            EXPECT_EQ(entries(cloud.samples), own);
            delete stranger;
        }
    }
}

TEST(SampleList, AListWithoutArenaHoldsPointersAndNull) {
    qz::SampleList list;
    auto sample = std::make_unique<FloatArrayPointSample>();
    list.push_back(sample.get());
    list.push_back(nullptr);
    EXPECT_FALSE(list.holdsSlots());
    EXPECT_EQ(entries(list), (std::vector<PointSample*>{sample.get(), nullptr}));
    list.clear();
    EXPECT_TRUE(list.empty());
}

} // namespace
