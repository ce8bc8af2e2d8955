// A sample's values keep up to three floats in place and more on the heap; whichever way they
// are held, they must behave as the std::vector<float> that the readers and the lookups expect.
#include "cloud/PointSample.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace {

using qz::SampleValues;

std::vector<float> asVector(const SampleValues& v) {
    return std::vector<float>(v.begin(), v.end());
}

// Storage lies inside the object while the values fit in place.
bool heldInPlace(const SampleValues& v) {
    const auto* self = reinterpret_cast<const unsigned char*>(&v);
    const auto* at = reinterpret_cast<const unsigned char*>(v.data());
    return at >= self && at < self + sizeof v;
}

TEST(SampleValues, GrowsFromInPlaceOntoTheHeapAndKeepsItsValues) {
    SampleValues v;
    EXPECT_TRUE(v.empty());
    for (int i = 0; i < 40; ++i) {
        v.push_back(float(i) + 0.5f);
        ASSERT_EQ(v.size(), std::size_t(i + 1));
        ASSERT_EQ(heldInPlace(v), i < 3) << i;
        for (int k = 0; k <= i; ++k)
            ASSERT_EQ(v[k], float(k) + 0.5f) << i << " " << k;
    }
    EXPECT_GE(v.capacity(), 40u);
    v.resize(2);
    EXPECT_EQ(asVector(v), (std::vector<float>{0.5f, 1.5f}));
    v.resize(5, 9.0f);
    EXPECT_EQ(asVector(v), (std::vector<float>{0.5f, 1.5f, 9, 9, 9}));
    v.clear();
    EXPECT_TRUE(v.empty());
}

TEST(SampleValues, ResizeExactlyKeepsNoSpareStorage) {
    struct Case {
        std::size_t from, to;
    };
    // In place to in place, in place to heap, heap to in place, heap to a heap of another size,
    // and the same size again.
    const Case cases[] = {{2, 3}, {3, 1}, {3, 7}, {100, 1}, {100, 5}, {5, 100}, {6, 6}, {0, 0}};
    for (const Case& c : cases) {
        SampleValues v;
        for (std::size_t i = 0; i < c.from; ++i)
            v.push_back(float(i + 1));
        v.resizeExactly(c.to);
        ASSERT_EQ(v.size(), c.to) << c.from << " -> " << c.to;
        EXPECT_EQ(v.capacity(), c.to) << c.from << " -> " << c.to;
        EXPECT_EQ(heldInPlace(v), c.to <= SampleValues::kInPlace) << c.from << " -> " << c.to;
        for (std::size_t i = 0; i < c.to; ++i)
            EXPECT_EQ(v[i], i < c.from ? float(i + 1) : 0.0f) << c.from << " -> " << c.to;
    }
}

TEST(SampleValues, CopiesAreDeepAndMovesHandTheValuesOver) {
    for (std::size_t n : {std::size_t(2), std::size_t(9)}) {
        SampleValues a;
        a.assign(n, 1.0f);
        a[0] = 4.0f;
        SampleValues b(a);
        b[0] = 5.0f;
        EXPECT_EQ(a[0], 4.0f);
        EXPECT_EQ(b.size(), n);

        SampleValues c(std::move(b));
        EXPECT_EQ(c[0], 5.0f);
        EXPECT_TRUE(b.empty()); // a moved-from array is left empty
        c = a;
        EXPECT_EQ(c, a);
        SampleValues d;
        d = std::move(c);
        EXPECT_EQ(d, a);

        SampleValues e{7.0f};
        e.swap(d);
        EXPECT_EQ(e, a);
        EXPECT_EQ(asVector(d), (std::vector<float>{7.0f}));
    }
}

TEST(SampleValues, ReadsAndWritesLikeAVectorOfFloats) {
    SampleValues v = std::vector<float>{1, 2, 3, 4};
    EXPECT_EQ(v, (std::vector<float>{1, 2, 3, 4}));
    EXPECT_NE(v, (std::vector<float>{1, 2, 3}));
    EXPECT_TRUE((std::vector<float>{1, 2, 3, 4}) == v);
    const std::vector<float> back = v;
    EXPECT_EQ(back, (std::vector<float>{1, 2, 3, 4}));

    v = {0.25f};
    EXPECT_EQ(v.size(), 1u);
    EXPECT_TRUE(heldInPlace(v));
    v.assign(5, 2.0f);
    EXPECT_EQ(v, std::vector<float>(5, 2.0f));
    const float more[] = {6, 7};
    v.assign(more, more + 2);
    EXPECT_EQ(v, (std::vector<float>{6, 7}));
    v.reserve(50);
    EXPECT_GE(v.capacity(), 50u);
    EXPECT_EQ(v, (std::vector<float>{6, 7}));
    v.shrink_to_fit();
    EXPECT_EQ(v.capacity(), 2u);
    EXPECT_EQ(v.front(), 6.0f);
    EXPECT_EQ(v.back(), 7.0f);
}

TEST(SampleValues, ASampleWithThreeValuesNeedsNoAllocationOfItsOwn) {
    qz::FloatArrayPointSample s;
    s.values = {1, 2, 3};
    EXPECT_TRUE(heldInPlace(s.values));
    qz::FloatArrayPointSample copy(s);
    EXPECT_EQ(copy.values, (std::vector<float>{1, 2, 3}));
    EXPECT_TRUE(heldInPlace(copy.values));
}

} // namespace
