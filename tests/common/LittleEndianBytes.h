#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace qztest {

inline std::uint32_t floatBits(float f) {
    std::uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return bits;
}

// Little-endian bytes written by hand, independent of the readers and of the writer.
struct Bytes {
    Bytes& u32(std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            data.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        return *this;
    }
    Bytes& f32(float f) { return u32(floatBits(f)); }
    Bytes& byte(std::uint8_t b) {
        data.push_back(b);
        return *this;
    }
    // A 32-byte text field holding `text` raw (NUL bytes included), zero-filled.
    Bytes& text(std::string_view text) {
        for (std::size_t i = 0; i < 32; ++i)
            data.push_back(i < text.size() ? static_cast<std::uint8_t>(text[i]) : 0);
        return *this;
    }
    // Floats first, first + 1, ... : distinct values that show any shifted field.
    Bytes& floats(float first, int count) {
        for (int i = 0; i < count; ++i)
            f32(first + static_cast<float>(i));
        return *this;
    }
    Bytes& append(const std::vector<std::uint8_t>& more) {
        data.insert(data.end(), more.begin(), more.end());
        return *this;
    }

    std::vector<std::uint8_t> data;
};

} // namespace qztest
