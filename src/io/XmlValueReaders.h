#pragma once

#include <cstdint>
#include <string>

namespace qz {

// Readers for the text of one XML element, in the classic C number format whatever the process
// locale: "." is the decimal point and there is no digit grouping. A null text counts as empty.
// The number readers stop at the first character that cannot continue the number and ignore
// the rest; on a text that does not parse they return false and leave `value` unchanged.

// White space, an optional "+" or "-", decimal digits. A "-" gives the value negated modulo
// 2^32. No digit, or digits beyond 32 bits: false.
bool readUnsignedValue(const char* text, std::uint32_t& value);

// As the unsigned reader, within the range of a signed 32-bit integer.
bool readSignedValue(const char* text, std::int32_t& value);

// White space, an optional sign, digits with an optional "." and fraction, an optional exponent
// ("e" or "E", optional sign, digits). No hexadecimal, no words for infinity or NaN. Converted
// at double precision, then rounded to float: beyond the float range but within the double
// range gives an infinity of the number's sign; beyond the double range: false.
bool readFloatValue(const char* text, float& value);

// The characters after leading white space up to the next white space or the end.
std::string readWordValue(const char* text);

// The whole text, white space included.
std::string readTextValue(const char* text);

} // namespace qz
