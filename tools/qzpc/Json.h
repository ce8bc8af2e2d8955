#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace qzpc {

// A JSON document with its members in the order they were added.
using Json = nlohmann::ordered_json;

// A number as qzpc writes it: rounded to nine significant digits (enough for every float),
// whole numbers without a fraction, null for what JSON cannot write (NaN, infinities).
Json jsonNumber(double value);

// Text whose bytes need not be UTF-8 (header fields, paths in log lines), byte for byte: each
// byte is the character of its code, so that bytes above 127 come out as \u0080 to \u00ff.
Json jsonText(std::string_view bytes);

// The document's text: members and items one a line, indented two spaces a level, except
// that an array of numbers stays on one line; a line end after the last brace.
std::string jsonLayout(const Json& document);

} // namespace qzpc
