#include "Json.h"

#include <cmath>
#include <cstdio>

namespace qzpc {

void JsonWriter::item(const std::string& key) {
    if (!first.empty()) {
        if (!first.back()) out += ',';
        first.back() = false;
        out += '\n';
        out.append(2 * first.size(), ' ');
    }
    if (!inObject.empty() && inObject.back()) out += quoted(key) + ": ";
}

void JsonWriter::open(const std::string& key, char bracket, bool object) {
    item(key);
    out += bracket;
    first.push_back(true);
    inObject.push_back(object);
}

void JsonWriter::close(char bracket) {
    const bool empty = first.back();
    first.pop_back();
    inObject.pop_back();
    if (!empty) {
        out += '\n';
        out.append(2 * first.size(), ' ');
    }
    out += bracket;
}

void JsonWriter::beginObject(const std::string& key) { open(key, '{', true); }

void JsonWriter::endObject() {
    close('}');
    if (first.empty()) out += '\n';
}

void JsonWriter::beginArray(const std::string& key) { open(key, '[', false); }

void JsonWriter::endArray() { close(']'); }

void JsonWriter::string(const std::string& key, const std::string& value) {
    item(key);
    out += quoted(value);
}

void JsonWriter::number(const std::string& key, double value) {
    item(key);
    out += numberText(value);
}

void JsonWriter::integer(const std::string& key, std::uint64_t value) {
    item(key);
    out += std::to_string(value);
}

void JsonWriter::boolean(const std::string& key, bool value) {
    item(key);
    out += value ? "true" : "false";
}

void JsonWriter::null(const std::string& key) {
    item(key);
    out += "null";
}

void JsonWriter::numbers(const std::string& key, const std::vector<double>& values) {
    item(key);
    out += '[';
    for (std::size_t i = 0; i < values.size(); ++i)
        out += (i ? ", " : "") + numberText(values[i]);
    out += ']';
}

std::string JsonWriter::quoted(const std::string& text) {
    std::string q = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            q += '\\';
            q += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x80) {
            // Control characters, and bytes of header fields that need not be UTF-8.
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
            q += buffer;
        } else {
            q += static_cast<char>(c);
        }
    }
    return q + '"';
}

std::string JsonWriter::numberText(double value) {
    if (!std::isfinite(value)) return "null";
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.9g", value);
    return buffer;
}

} // namespace qzpc
