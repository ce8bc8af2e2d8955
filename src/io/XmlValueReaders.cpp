#include "io/XmlValueReaders.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace qz {

namespace {

// The white space of the C locale.
bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

const char* skipSpace(const char* p) {
    while (isSpace(*p))
        ++p;
    return p;
}

// An optional sign and decimal digits. The magnitude saturates just above 2^32, which is enough
// for both integer readers to tell an out-of-range value.
struct ScannedInteger {
    bool hasDigits = false;
    bool negative = false;
    std::uint64_t magnitude = 0;
};

constexpr std::uint64_t kSaturatedMagnitude = std::uint64_t(1) << 33;

ScannedInteger scanInteger(const char* text) {
    ScannedInteger scanned;
    const char* p = skipSpace(text);
    if (*p == '+' || *p == '-') {
        scanned.negative = *p == '-';
        ++p;
    }
    for (; isDigit(*p); ++p) {
        scanned.hasDigits = true;
        scanned.magnitude = scanned.magnitude * 10 + static_cast<std::uint64_t>(*p - '0');
        if (scanned.magnitude > kSaturatedMagnitude) scanned.magnitude = kSaturatedMagnitude;
    }
    return scanned;
}

// Halfway between the largest finite float and 2^128: doubles of this magnitude or more round
// to an infinity (the largest float has an odd significand, so the tie goes up too).
constexpr double kFloatInfinityThreshold = 340282356779733661637539395458142568448.0;

float roundToFloat(double d) {
    if (std::fabs(d) >= kFloatInfinityThreshold)
        return d < 0 ? -std::numeric_limits<float>::infinity()
                     : std::numeric_limits<float>::infinity();
    return static_cast<float>(d);
}

} // namespace

bool readUnsignedValue(const char* text, std::uint32_t& value) {
    if (!text) return false;
    const ScannedInteger scanned = scanInteger(text);
    if (!scanned.hasDigits || scanned.magnitude > std::numeric_limits<std::uint32_t>::max())
        return false;
    const auto magnitude = static_cast<std::uint32_t>(scanned.magnitude);
    value = scanned.negative ? 0u - magnitude : magnitude;
    return true;
}

bool readSignedValue(const char* text, std::int32_t& value) {
    if (!text) return false;
    const ScannedInteger scanned = scanInteger(text);
    const std::uint64_t limit =
        scanned.negative ? std::uint64_t(1) << 31 : (std::uint64_t(1) << 31) - 1;
    if (!scanned.hasDigits || scanned.magnitude > limit) return false;
    const auto magnitude = static_cast<std::int64_t>(scanned.magnitude);
    value = static_cast<std::int32_t>(scanned.negative ? -magnitude : magnitude);
    return true;
}

bool readFloatValue(const char* text, float& value) {
    if (!text) return false;

    // Sign, integer digits and fraction; at least one digit in all.
    const char* p = skipSpace(text);
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    const char* numberBegin = p;
    const char* integerBegin = p;
    while (isDigit(*p))
        ++p;
    const char* integerEnd = p;
    const char* fractionBegin = p;
    const char* fractionEnd = p;
    if (*p == '.') {
        fractionBegin = ++p;
        while (isDigit(*p))
            ++p;
        fractionEnd = p;
    }
    if (integerBegin == integerEnd && fractionBegin == fractionEnd) return false;

    // The exponent belongs to the number only when it has a digit.
    long exponent = 0;
    if (*p == 'e' || *p == 'E') {
        const char* q = p + 1;
        bool exponentNegative = false;
        if (*q == '+' || *q == '-') {
            exponentNegative = *q == '-';
            ++q;
        }
        if (isDigit(*q)) {
            for (; isDigit(*q); ++q)
                if (exponent < 1000000) exponent = exponent * 10 + (*q - '0');
            if (exponentNegative) exponent = -exponent;
            p = q;
        }
    }

    // Convert exactly the scanned characters at double precision.
    double magnitude = 0.0;
    const std::from_chars_result converted =
        std::from_chars(numberBegin, p, magnitude, std::chars_format::general);
    if (converted.ec == std::errc::result_out_of_range) {
        // Out of range is either beyond the largest double or below the smallest one; the
        // decimal position of the leading significant digit tells which.
        long leading = 0;
        const char* firstNonZero = integerBegin;
        while (firstNonZero != integerEnd && *firstNonZero == '0')
            ++firstNonZero;
        if (firstNonZero != integerEnd) {
            leading = static_cast<long>(integerEnd - firstNonZero) - 1;
        } else {
            const char* q = fractionBegin;
            while (q != fractionEnd && *q == '0')
                ++q;
            leading = -static_cast<long>(q - fractionBegin) - 1;
        }
        if (leading + exponent > 0) return false;
        magnitude = 0.0;
    } else if (converted.ec != std::errc()) {
        return false;
    }
    value = roundToFloat(negative ? -magnitude : magnitude);
    return true;
}

std::string readWordValue(const char* text) {
    if (!text) return std::string();
    const char* begin = skipSpace(text);
    const char* end = begin;
    while (*end != '\0' && !isSpace(*end))
        ++end;
    return std::string(begin, end);
}

std::string readTextValue(const char* text) { return text ? std::string(text) : std::string(); }

} // namespace qz
