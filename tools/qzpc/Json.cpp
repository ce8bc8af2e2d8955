#include "Json.h"

#include <charconv>
#include <cmath>
#include <cstdint>

namespace qzpc {

namespace {

// Every item a number, or null where a number could not be written.
bool isNumberRow(const Json& array) {
    for (const Json& item : array)
        if (!item.is_number() && !item.is_null()) return false;
    return true;
}

// Scalars are written by the library, with every character above 127 escaped.
std::string scalarText(const Json& value) { return value.dump(-1, ' ', true); }

void layOut(const Json& value, int depth, std::string& out) {
    const bool object = value.is_object();
    if (!object && !value.is_array()) {
        out += scalarText(value);
        return;
    }
    if (value.empty()) {
        out += object ? "{}" : "[]";
        return;
    }
    if (!object && isNumberRow(value)) {
        out += '[';
        for (std::size_t i = 0; i < value.size(); ++i)
            out += (i ? ", " : "") + scalarText(value[i]);
        out += ']';
        return;
    }
    out += object ? '{' : '[';
    bool first = true;
    for (auto it = value.begin(); it != value.end(); ++it) {
        out += first ? "\n" : ",\n";
        first = false;
        out.append(2 * (depth + 1), ' ');
        if (object) out += scalarText(Json(it.key())) + ": ";
        layOut(*it, depth + 1, out);
    }
    out += '\n';
    out.append(2 * depth, ' ');
    out += object ? '}' : ']';
}

} // namespace

Json jsonNumber(double value) {
    if (!std::isfinite(value)) return nullptr;
    // Nine significant digits, read back: the library then writes no more than those.
    char buffer[32];
    const std::to_chars_result written =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 9);
    double rounded = 0.0;
    std::from_chars(buffer, written.ptr, rounded);
    // Whole numbers as integers, so that they carry no fraction; -0 keeps its sign as a float.
    const bool whole = rounded == std::trunc(rounded) && std::fabs(rounded) < 9.2e18;
    if (whole && !std::signbit(rounded)) return static_cast<std::uint64_t>(rounded);
    if (whole && rounded != 0.0) return static_cast<std::int64_t>(rounded);
    return rounded;
}

Json jsonText(std::string_view bytes) {
    std::string utf8;
    utf8.reserve(bytes.size());
    for (const char c : bytes) {
        const auto code = static_cast<unsigned char>(c);
        if (code < 0x80) {
            utf8 += c;
        } else {
            utf8 += static_cast<char>(0xc0 | (code >> 6));
            utf8 += static_cast<char>(0x80 | (code & 0x3f));
        }
    }
    return utf8;
}

std::string jsonLayout(const Json& document) {
    std::string out;
    layOut(document, 0, out);
    return out + '\n';
}

} // namespace qzpc
