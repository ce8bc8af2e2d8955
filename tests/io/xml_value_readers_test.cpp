/*
 * Checks how XML text is turned into numbers, words and verbatim text, mostly with tables of input
 * and expected result. The numeric readers return whether a number was read and write it through a
 * reference, which must keep its old value when they fail. Rows therefore start from a known
 * previous value and, when refused, expect it back. The word and text readers report no failure
 * and give an empty string for null. Separate tests cover the sign of zero, rounding through
 * double and the process locale.
 */
#include "io/XmlValueReaders.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

namespace {

// These previous values are not the expected result of any row that parses, so an output left
// alone can be told from one that was written. The float is exactly representable and can be
// compared with ==.
constexpr std::uint32_t kPreviousUnsigned = 77;
constexpr std::int32_t kPreviousSigned = -77;
constexpr float kPreviousFloat = -7.25f;

struct UnsignedCase {
    // May be null, which the readers must refuse like a text without a number.
    const char* text;
    bool parses;
    std::uint32_t expected; // the previous value when it does not parse
};

TEST(XmlValueReaders, UnsignedReadsALeadingDecimalNumberAndRefusesOneBeyond32Bits) {
    // A minus sign wraps modulo 2^32, so -1 gives 4294967295 and -4294967295 gives 1. The limit
    // applies to the digits before the sign: -4294967296 is refused although it would wrap to 0.
    // Reading stops at the first character that does not fit, so 0x10 gives 0, but a sign must be
    // followed directly by a digit.
    const UnsignedCase cases[] = {
        {"42", true, 42},
        {" \t\n\r\v\f42", true, 42},
        {"+7", true, 7},
        {"0012", true, 12},
        {"-1", true, 4294967295u},
        {"-0", true, 0},
        {"-4294967295", true, 1},
        {"4294967295", true, 4294967295u},
        {"12abc", true, 12},
        {"3 4", true, 3},
        {"4294967296", false, kPreviousUnsigned},
        {"-4294967296", false, kPreviousUnsigned},
        {"99999999999999999999999", false, kPreviousUnsigned},
        {"abc", false, kPreviousUnsigned},
        {"", false, kPreviousUnsigned},
        {"   ", false, kPreviousUnsigned},
        {"+", false, kPreviousUnsigned},
        {"- 1", false, kPreviousUnsigned},
        {"+-1", false, kPreviousUnsigned},
        {"0x10", true, 0},
        {nullptr, false, kPreviousUnsigned},
    };
    for (const UnsignedCase& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(null)");
        // Set afresh for each row, so that the result of an earlier row cannot satisfy a later
        // one.
        std::uint32_t value = kPreviousUnsigned;
        EXPECT_EQ(qz::readUnsignedValue(c.text, value), c.parses);
        EXPECT_EQ(value, c.expected);
    }
}

struct SignedCase {
    const char* text;
    bool parses;
    std::int32_t expected;
};

TEST(XmlValueReaders, SignedReadsALeadingDecimalNumberAndRefusesOneBeyond32Bits) {
    // The range is lopsided: 2147483648 is refused, while the same digits with a minus sign are
    // the smallest value and are accepted. There is no wrapping here, unlike in the unsigned
    // reader.
    const SignedCase cases[] = {
        {"5", true, 5},
        {"  +5", true, 5},
        {"-5abc", true, -5},
        {"2147483647", true, std::numeric_limits<std::int32_t>::max()},
        {"-2147483648", true, std::numeric_limits<std::int32_t>::min()},
        {"2147483648", false, kPreviousSigned},
        {"-2147483649", false, kPreviousSigned},
        {"300", true, 300},
        {"x", false, kPreviousSigned},
        {"", false, kPreviousSigned},
        {nullptr, false, kPreviousSigned},
    };
    for (const SignedCase& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(null)");
        std::int32_t value = kPreviousSigned;
        EXPECT_EQ(qz::readSignedValue(c.text, value), c.parses);
        EXPECT_EQ(value, c.expected);
    }
}

struct FloatCase {
    const char* text;
    bool parses;
    float expected;
};

TEST(XmlValueReaders, FloatReadsALeadingDecimalNumberAndRefusesWordsAndDoubleOverflow) {
    const float inf = std::numeric_limits<float>::infinity();
    const float largest = std::numeric_limits<float>::max();
    // An exponent without digits is left unread, so 1e, 1e+ and 1e-x all give 1. A digit is needed
    // on at least one side of the point: 5. and .5 parse, a lone point does not. The words inf and
    // nan, which strtod accepts, are refused. The row of many zeros overflows a double without any
    // exponent.
    const FloatCase cases[] = {
        {"1.5", true, 1.5f},
        {"  -2.25e1xyz", true, -22.5f},
        {"+.5", true, 0.5f},
        {"5.", true, 5.0f},
        {"-.25E+2", true, -25.0f},
        {"2E-2", true, 0.02f},
        {"1,5", true, 1.0f},
        {"1 000", true, 1.0f},
        {"1e", true, 1.0f},
        {"1e+", true, 1.0f},
        {"1e-x", true, 1.0f},
        {"0x10", true, 0.0f},
        {"0.1", true, 0.1f},
        {"3.4028235e38", true, largest},
        // Below the midpoint between the largest float and 2^128: still the largest float.
        {"3.4028235677e38", true, largest},
        // Beyond the float range but within the double range: an infinity of the sign.
        {"3.4028236e38", true, inf},
        {"1e39", true, inf},
        {"-1e39", true, -inf},
        {"1e308", true, inf},
        // Below the smallest double: zero.
        {"1e-400", true, 0.0f},
        // Beyond the double range: the previous value stays.
        {"1e400", false, kPreviousFloat},
        {"-1e400", false, kPreviousFloat},
        {"1000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "00000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "00000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "00000000000000000000000000000000000000000000000000000000000000000000000",
         false, kPreviousFloat},
        {"inf", false, kPreviousFloat},
        {"-infinity", false, kPreviousFloat},
        {"nan", false, kPreviousFloat},
        {".", false, kPreviousFloat},
        {"-", false, kPreviousFloat},
        {"+-1", false, kPreviousFloat},
        {"e5", false, kPreviousFloat},
        {"", false, kPreviousFloat},
        {"abc", false, kPreviousFloat},
        {nullptr, false, kPreviousFloat},
    };
    for (const FloatCase& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(null)");
        float value = kPreviousFloat;
        EXPECT_EQ(qz::readFloatValue(c.text, value), c.parses);
        // Compared exactly and without tolerance, so a result one step away from the nearest float
        // fails; equal infinities compare equal too.
        EXPECT_EQ(value, c.expected);
    }
}

TEST(XmlValueReaders, FloatSignOfZeroAndTinyValuesIsKept) {
    float value = 1.0f;
    ASSERT_TRUE(qz::readFloatValue("-0", value));
    EXPECT_EQ(value, 0.0f);
    // The comparison with 0 cannot see the sign, because -0 == 0 holds; only signbit tells them
    // apart.
    EXPECT_TRUE(std::signbit(value));
    ASSERT_TRUE(qz::readFloatValue("-1e-400", value));
    EXPECT_EQ(value, 0.0f);
    EXPECT_TRUE(std::signbit(value));
}

TEST(XmlValueReaders, FloatIsRoundedThroughDouble) {
    // Just above the midpoint between 1 and the next float. As a double it becomes that exact
    // midpoint, which then rounds to even: 1. A direct conversion to float would round up.
    float value = 0.0f;
    ASSERT_TRUE(qz::readFloatValue("1.000000059604644775390625000000001", value));
    EXPECT_EQ(value, 1.0f);
    // Shows that the text does separate the two routes: converted directly it gives the next
    // float, about 1.00000012. If both gave 1, the check above would prove nothing.
    EXPECT_NE(std::strtof("1.000000059604644775390625000000001", nullptr), 1.0f);
}

TEST(XmlValueReaders, FloatIgnoresTheProcessLocale) {
    // Systems spell the same locale differently; the first name that is installed is used.
    const char* names[] = {"de_DE.UTF-8", "de_DE.utf8", "de_DE"};
    // Copied into a string because a later setlocale call may overwrite the text the returned
    // pointer refers to.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    const char* set = nullptr;
    for (const char* name : names)
        if ((set = std::setlocale(LC_ALL, name))) break;
    // A refused setlocale changes nothing, so skipping here leaves the process in its previous
    // locale.
    if (!set) GTEST_SKIP() << "locale de_DE.UTF-8 is not installed";

    // The locale really has a decimal comma: the C library reads "1.5" as 1 now.
    EXPECT_STREQ(std::localeconv()->decimal_point, ",");
    // The control: strtod follows the locale and stops at the point, so it returns 1 where the
    // reader must return 1.5.
    const double libraryRead = std::strtod("1.5", nullptr);

    float value = 0.0f;
    const bool parsed = qz::readFloatValue("1.5", value);
    float comma = 0.0f;
    const bool commaParsed = qz::readFloatValue("1,5", comma);
    // Restored before the results are checked, so the rest of this test and later ones run in the
    // former locale.
    std::setlocale(LC_ALL, previous.c_str());

    EXPECT_EQ(libraryRead, 1.0);
    EXPECT_TRUE(parsed);
    EXPECT_EQ(value, 1.5f);
    EXPECT_TRUE(commaParsed);
    // The comma must not act as a decimal sign even where the locale says so: reading stops there
    // and leaves 1.
    EXPECT_EQ(comma, 1.0f);
}

// White space before the word is skipped and the next white space ends it. Text with no word in it
// gives the same empty result as null.
TEST(XmlValueReaders, WordIsTheFirstWordBetweenWhiteSpace) {
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"values", "values"}, {"  values  ", "values"},
        {"two words", "two"}, {"\n\tvalues\n", "values"},
        {"a\tb", "a"},        {"", ""},
        {" \n\t ", ""},       {nullptr, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(null)");
        EXPECT_EQ(qz::readWordValue(c.text), c.expected);
    }
}

// Unlike the word reader, this one keeps leading, doubled and trailing white space; only null is
// changed, into an empty string.
TEST(XmlValueReaders, TextIsVerbatim) {
    EXPECT_EQ(qz::readTextValue(" two  words \n"), " two  words \n");
    EXPECT_EQ(qz::readTextValue(""), "");
    EXPECT_EQ(qz::readTextValue(nullptr), "");
}

} // namespace
