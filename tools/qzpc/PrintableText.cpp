#include "PrintableText.h"

namespace qzpc {

namespace {

bool isContinuation(unsigned char c) { return (c & 0xc0) == 0x80; }

// The length of the well-formed UTF-8 sequence of two to four bytes at text[at], or 0: no
// overlong forms, no surrogates, nothing beyond U+10FFFF. C1 control characters (U+0080 to
// U+009F) count as not printable: 0.
std::size_t printableSequence(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xbf; // the range of the second byte
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
        if (lead == 0xc2) low = 0xa0;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        if (lead == 0xe0) low = 0xa0;
        if (lead == 0xed) high = 0x9f;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        if (lead == 0xf0) low = 0x90;
        if (lead == 0xf4) high = 0x8f;
    }
    if (length == 0 || at + length > text.size()) return 0;
    if (byte(1) < low || byte(1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (!isContinuation(byte(i))) return 0;
    return length;
}

} // namespace

void appendEscapedByte(std::string& out, unsigned char byte) {
    static const char kHex[] = "0123456789abcdef";
    out += "\\x";
    out += kHex[byte >> 4];
    out += kHex[byte & 15];
}

std::string printable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x7f) {
            out += char(c);
            ++i;
            continue;
        }
        const std::size_t length = c >= 0x80 ? printableSequence(text, i) : 0;
        if (length > 0) {
            out.append(text, i, length);
            i += length;
        } else {
            appendEscapedByte(out, c);
            ++i;
        }
    }
    return out;
}

std::string quotedExcerpt(std::string_view text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) return "\"" + printable(text) + "\"";
    return "\"" + printable(text.substr(0, maxBytes)) + "...\" (" + std::to_string(text.size()) +
           " characters)";
}

} // namespace qzpc
