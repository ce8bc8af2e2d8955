/*
 * Converts PLY scalars between names, bytes, text and doubles by way of one table. Each entry of
 * kTypes holds the facts and the conversion functions of one type, at the index of its PlyType,
 * and the public functions look up the entry and pass the work on. The templates make the
 * conversions for each C++ type, so a new PLY type needs an enumerator and an entry at the same
 * position.
 */
#include "PlyTypes.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace qzpc {

namespace {

template <typename T> double valueOf(const unsigned char* bytes) {
    T value;
    // Copied rather than read through a cast pointer, since a value in a packed row may lie at an
    // address not aligned for T.
    std::memcpy(&value, bytes, sizeof value);
    return static_cast<double>(value);
}

template <typename T> void store(unsigned char* out, T value) {
    // With a null `out` the text is still checked in full, only not stored.
    if (out) std::memcpy(out, &value, sizeof value);
}

template <typename T>
PlyText integerFromText(const char* first, const char* last, unsigned char* out) {
    // Every integer type is read as long long, which holds all their ranges, and then held against
    // T's limits. For uint8, "255" is a value, "256" and "-1" are out of range, and "12.5" is not
    // a number because parsing stops at the point.
    long long value = 0;
    const std::from_chars_result r = std::from_chars(first, last, value);
    if (r.ptr != last || (r.ec != std::errc() && r.ec != std::errc::result_out_of_range))
        return PlyText::NotANumber;
    // A number too large for long long leaves `value` at 0, which would fit any T, so the error
    // code is tested as well.
    if (r.ec == std::errc::result_out_of_range ||
        value < static_cast<long long>(std::numeric_limits<T>::min()) ||
        value > static_cast<long long>(std::numeric_limits<T>::max()))
        return PlyText::OutOfRange;
    store(out, static_cast<T>(value));
    return PlyText::Value;
}

template <typename F>
PlyText floatFromText(const char* first, const char* last, unsigned char* out) {
    F value = 0;
    // from_chars also takes "inf" and "nan", which are stored like other values.
    const std::from_chars_result r = std::from_chars(first, last, value);
    if (r.ptr != last || (r.ec != std::errc() && r.ec != std::errc::result_out_of_range))
        return PlyText::NotANumber;
    if (r.ec == std::errc::result_out_of_range) {
        // Too small for the type rounds to a zero of its sign; too large does not fit.
        long double wide = 0;
        // The error code does not tell too small from too large, so the number is read again in a
        // wider type. For a float, "-1e-50" is below 1 in size and gives -0, while "1e39" is not
        // and is out of range.
        const std::from_chars_result w = std::from_chars(first, last, wide);
        if (w.ptr != last || w.ec != std::errc() || !(std::fabs(wide) < 1))
            return PlyText::OutOfRange;
        value = std::signbit(wide) ? -F(0) : F(0);
    }
    store(out, value);
    return PlyText::Value;
}

// What the reader knows of a type, one entry per type in the order of PlyType.
struct TypeFacts {
    const char* name;
    const char* sizedName;
    std::size_t size;
    bool isInteger;
    double (*value)(const unsigned char* bytes);
    PlyText (*fromText)(const char* first, const char* last, unsigned char* out);
};

template <typename T> constexpr TypeFacts factsOf(const char* name, const char* sizedName) {
    if constexpr (std::numeric_limits<T>::is_integer)
        return {name, sizedName, sizeof(T), true, valueOf<T>, integerFromText<T>};
    else
        return {name, sizedName, sizeof(T), false, valueOf<T>, floatFromText<T>};
}

constexpr TypeFacts kTypes[] = {
    factsOf<std::int8_t>("char", "int8"),    factsOf<std::uint8_t>("uchar", "uint8"),
    factsOf<std::int16_t>("short", "int16"), factsOf<std::uint16_t>("ushort", "uint16"),
    factsOf<std::int32_t>("int", "int32"),   factsOf<std::uint32_t>("uint", "uint32"),
    factsOf<float>("float", "float32"),      factsOf<double>("double", "float64"),
};
// This catches a missing entry but not two in the wrong order.
static_assert(sizeof kTypes / sizeof kTypes[0] == std::size_t(PlyType::Float64) + 1,
              "one entry for each PLY type");

const TypeFacts& factsOf(PlyType type) { return kTypes[static_cast<std::size_t>(type)]; }

} // namespace

std::size_t plyTypeSize(PlyType type) { return factsOf(type).size; }

const char* plyTypeName(PlyType type) { return factsOf(type).name; }

bool plyTypeNamed(std::string_view name, PlyType& type) {
    // The names must match exactly, case included; `type` is left alone when none does.
    for (std::size_t i = 0; i < sizeof kTypes / sizeof kTypes[0]; ++i) {
        if (name == kTypes[i].name || name == kTypes[i].sizedName) {
            type = static_cast<PlyType>(i);
            return true;
        }
    }
    return false;
}

bool plyTypeIsInteger(PlyType type) { return factsOf(type).isInteger; }

double plyValue(PlyType type, const unsigned char* bytes) { return factsOf(type).value(bytes); }

PlyText plyValueFromText(PlyType type, const char* first, const char* last, unsigned char* out) {
    return factsOf(type).fromText(first, last, out);
}

} // namespace qzpc
