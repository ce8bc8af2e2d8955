#pragma once

#include <string_view>

namespace qzpc {

// The forms of number a text may take: decimal ones alone (digits with an optional point and
// exponent), those and the words inf, infinity and nan (any letter case, nan with an optional
// "(chars)"), or every form strtof reads, hexadecimal ones ("0x1.8p3") too.
enum class FloatForms { Decimal, DecimalAndWords, Any };

enum class FloatText { Number, BeyondRange, NotANumber };

// Reads the whole of `text`, an optional sign and then a number of one of the `forms`, as
// strtof reads it in the C locale. A number too small for a float rounds as strtof rounds it,
// to a denormal or to zero of its sign; one beyond the largest float is BeyondRange, and
// `value` is then left as it was. No blanks are skipped.
FloatText readFloatText(std::string_view text, float& value, FloatForms forms);

} // namespace qzpc
