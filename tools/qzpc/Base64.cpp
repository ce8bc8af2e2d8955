/*
 * Appends the Base64 form of a byte array to a string, grown once up front and then filled through
 * a raw pointer.
 */
#include "Base64.h"

#include <cstdint>

namespace qzpc {

void appendBase64(std::string& out, const unsigned char* bytes, std::size_t size) {
    static const char kDigits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const std::size_t start = out.size();
    // Rounds up to whole groups, so 4 bytes take (4 + 2) / 3 * 4 = 8 characters; the unchecked
    // writes below must add up to exactly this.
    out.resize(start + (size + 2) / 3 * 4);
    char* at = &out[start];
    // Whole groups of three bytes, then the last one or two with padding.
    std::size_t i = 0;
    for (; i + 3 <= size; i += 3) {
        const std::uint32_t group =
            std::uint32_t(bytes[i]) << 16 | std::uint32_t(bytes[i + 1]) << 8 | bytes[i + 2];
        *at++ = kDigits[group >> 18];
        *at++ = kDigits[(group >> 12) & 63];
        *at++ = kDigits[(group >> 6) & 63];
        *at++ = kDigits[group & 63];
    }
    // One byte left gives two digits and "==", two give three and "=", with zero bits filling the
    // gap.
    if (i < size) {
        const bool two = i + 1 < size;
        const std::uint32_t group =
            std::uint32_t(bytes[i]) << 16 | (two ? std::uint32_t(bytes[i + 1]) << 8 : 0);
        *at++ = kDigits[group >> 18];
        *at++ = kDigits[(group >> 12) & 63];
        *at++ = two ? kDigits[(group >> 6) & 63] : '=';
        *at++ = '=';
    }
}

} // namespace qzpc
