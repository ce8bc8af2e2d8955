#include "FloatText.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

#include <locale.h>

namespace qzpc {

namespace {

bool startsWithHexPrefix(std::string_view text) {
    return text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
}

// A number that from_chars found out of range: strtof tells an underflow (which it rounds to
// zero) from an overflow. In the C locale, whatever locale the process runs in.
bool roundsToZero(std::string_view text, float& value) {
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    const std::string copy(text);
    const float rounded = strtof_l(copy.c_str(), nullptr, cLocale);
    if (std::isinf(rounded)) return false;
    value = rounded;
    return true;
}

} // namespace

FloatText readFloatText(std::string_view text, float& value, FloatForms forms) {
    // The sign, which from_chars takes only as a minus and never before a hexadecimal number.
    std::string_view digits = text;
    const bool negative = !digits.empty() && digits[0] == '-';
    if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) digits.remove_prefix(1);

    // The form: a hexadecimal number starts with a hexadecimal digit or a point after its
    // prefix, a decimal one with a digit or a point; the words are what from_chars reads else.
    const bool hex = forms == FloatForms::Any && startsWithHexPrefix(digits);
    if (hex) digits.remove_prefix(2);
    if (digits.empty()) return FloatText::NotANumber;
    const char first = digits[0];
    const bool startsNumber = (first >= '0' && first <= '9') || first == '.' ||
                              (hex && std::isxdigit(static_cast<unsigned char>(first)));
    if (!startsNumber && (hex || forms == FloatForms::Decimal || first == '+' || first == '-'))
        return FloatText::NotANumber;

    // The number, which must take the whole text.
    const char* end = digits.data() + digits.size();
    float magnitude = 0.0f;
    const std::from_chars_result r = std::from_chars(
        digits.data(), end, magnitude, hex ? std::chars_format::hex : std::chars_format::general);
    if (r.ptr != end || (r.ec != std::errc() && r.ec != std::errc::result_out_of_range))
        return FloatText::NotANumber;
    if (r.ec == std::errc::result_out_of_range)
        return roundsToZero(text, value) ? FloatText::Number : FloatText::BeyondRange;
    value = negative ? -magnitude : magnitude;
    return FloatText::Number;
}

} // namespace qzpc
