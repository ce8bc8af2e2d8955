/*
 * Turns the values of a channel into colours. A ValueRange gathers the finite extremes through
 * add, mappedColour scales a value over them, and viridis blends the two neighbouring stops of a
 * fixed table. The range has to see the whole channel before the first colour is asked for, or
 * equal values could get different colours.
 */
#include "ColourMap.h"

#include <algorithm>
#include <cmath>

namespace qzpc {

namespace {

const Rgb kViridis[kViridisStops] = {{0x44, 0x01, 0x54}, {0x47, 0x2d, 0x7b}, {0x3b, 0x52, 0x8b},
                                     {0x2c, 0x72, 0x8e}, {0x21, 0x91, 0x8c}, {0x28, 0xae, 0x80},
                                     {0x5e, 0xc9, 0x62}, {0xad, 0xdc, 0x30}, {0xfd, 0xe7, 0x25}};
constexpr int kStops = static_cast<int>(kViridisStops);

std::uint8_t mix(std::uint8_t a, std::uint8_t b, float f) {
    // The difference is taken as int, so it may be negative: halfway from 0x54 to 0x7b gives
    // 103.5, rounded to 104.
    return static_cast<std::uint8_t>(std::lround(a + (b - a) * f));
}

} // namespace

Rgb viridis(float t) {
    // Written as a negation so that NaN, for which each comparison is false, also becomes 0.
    if (!(t > 0.0f)) t = 0.0f;
    if (t > 1.0f) t = 1.0f;
    const float scaled = t * (kStops - 1);
    // At t = 1 scaled is 8; the cap makes i 7 and f 1, so stop i + 1 is still the last of the
    // nine.
    const int i = std::min(static_cast<int>(scaled), kStops - 2);
    const float f = scaled - static_cast<float>(i);
    const Rgb& a = kViridis[i];
    const Rgb& b = kViridis[i + 1];
    return {mix(a.r, b.r, f), mix(a.g, b.g, f), mix(a.b, b.b, f)};
}

const Rgb* viridisStops() { return kViridis; }

void ValueRange::add(float v) {
    // One infinity would otherwise stretch the range and flatten all other values.
    if (!std::isfinite(v)) return;
    lo = std::min(lo, v);
    hi = std::max(hi, v);
}

float ValueRange::scale(float v) const {
    // Without a spread the division would be by zero, or by a negative infinity for a range
    // nothing was added to.
    float t = hi > lo ? (v - lo) / (hi - lo) : v;
    if (!(t > 0.0f)) t = 0.0f;
    return std::min(t, 1.0f);
}

Rgb mappedColour(const ValueRange& range, float v) {
    return viridis(range.hi > range.lo ? range.scale(v) : 0.5f);
}

} // namespace qzpc
