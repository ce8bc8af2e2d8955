#pragma once

// The bytes of one binary record, written in place. Defined here, inline, because a writer runs
// them for every sample it is handed one at a time: a call across files would cost as much as
// the encoding.

#include "writer/CloudEncoding.h"

#include <cstdint>
#include <cstring>

namespace qz {

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
inline constexpr bool kLittleEndianHost = true;
#else
inline constexpr bool kLittleEndianHost = false;
#endif

inline std::uint32_t floatBits(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return bits;
}

inline char* encodeBinaryUnsigned(char* out, std::uint32_t value) {
    out[0] = static_cast<char>(value);
    out[1] = static_cast<char>(value >> 8);
    out[2] = static_cast<char>(value >> 16);
    out[3] = static_cast<char>(value >> 24);
    return out + 4;
}

// Floats as little-endian 32-bit patterns: copied as they are on a little-endian host.
inline char* encodeBinaryFloats(char* out, const float* values, std::size_t count) {
    if (kLittleEndianHost) {
        std::memcpy(out, values, 4 * count);
        return out + 4 * count;
    }
    for (std::size_t i = 0; i < count; ++i)
        out = encodeBinaryUnsigned(out, floatBits(values[i]));
    return out;
}

// The 32 fixed bytes: position, index, normal, size.
inline char* encodeBinaryRecordStart(char* out, const FileRecord& r) {
    out = encodeBinaryFloats(out, r.position, 3);
    out = encodeBinaryUnsigned(out, r.index);
    out = encodeBinaryFloats(out, r.normal, 3);
    return encodeBinaryUnsigned(out, r.size);
}

inline char* encodeBinaryRecord(char* out, const FileRecord& r) {
    return encodeBinaryFloats(encodeBinaryRecordStart(out, r), r.values, r.valueCount);
}

} // namespace qz
