// Numbers read from outside text: the form the framework's reader takes, at any
// length, without its int exponent or its three written exponent digits.

#include "NumberText.h"
#include "XmlInput.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <string_view>

namespace
{
constexpr double kInf = std::numeric_limits<double>::infinity();

struct NumberCase
{
    std::string text;
    double value;
    int consumed; // bytes the number takes, blanks before it included
};

std::string zeros (int n) { return std::string (static_cast<std::size_t> (n), '0'); }

const NumberCase kNumbers[] {
    { "0", 0.0, 1 },
    { "  -12.5e+2 Hz", -1250.0, 10 },
    { "+.5", 0.5, 3 },
    { "5.", 5.0, 2 },
    { "1e", 1.0, 1 }, // an exponent without digits is not part of the number
    { "1e+x", 1.0, 1 },
    { "2E3", 2000.0, 3 },
    { ".", 0.0, 0 }, // no digits: no number, nothing taken
    { "  abc", 0.0, 2 },
    { "\t\n\r 7", 7.0, 5 },
    { "\xe3\x80\x80"
      "5",
        0.0, 0 }, // an ideographic space is no blank, whatever the locale
    { "-", 0.0, 0 },
    { "0.1", 0.1, 3 },
    { "3.4028234663852886e38", 3.4028234663852886e38, 21 },
    { "123456789012345678901234567890", 1.2345678901234568e29, 30 },
    { "0.30000000000000004", 0.30000000000000004, 19 },
    // Exponents past an int: settled by their sign, never wrapped round.
    { "1e4294967297", kInf, 12 },
    { "-1e4294967297", -kInf, 13 },
    { "5e-4294967296", 0.0, 13 },
    { "1e99999999999999999999999999", kInf, 28 },
    { "0e5555555555555555", 0.0, 18 },
    // Hundreds of digits on either side of the point.
    { "1" + zeros (1100), kInf, 1101 },
    { "1" + zeros (300), 1e300, 301 },
    { "0." + zeros (399) + "1e400", 1.0, 406 },
    { "0." + zeros (1100) + "1", 0.0, 1103 },
    { "1" + zeros (1000) + "e-1000", 1.0, 1007 },
    { "9" + zeros (400) + "e-700", 9e-300, 406 },
};

TEST (NumberText, ReadsTheLeadingNumberAtAnyLength)
{
    for (const auto& c : kNumbers)
    {
        std::size_t length = 12345;
        const double value = numtext::readNumber (c.text, length);
        const auto label = c.text.substr (0, 40);
        EXPECT_EQ (value, c.value) << label;
        EXPECT_EQ (std::signbit (value), std::signbit (c.value)) << label;
        EXPECT_EQ (length, static_cast<std::size_t> (c.consumed)) << label;
        EXPECT_EQ (numtext::leadingNumber (c.text), c.value) << label;
    }
}

// Text that ends where its bytes end, with no terminator after it: the reader
// stops there. Each text is copied into a buffer of exactly its size, so the
// address sanitizer sees any read past it.
TEST (NumberText, ReadsOnlyTheBytesItIsGiven)
{
    const NumberCase cases[] {
        { "12", 12.0, 2 },
        { "-3.5e2", -350.0, 6 },
        { "  7.", 7.0, 4 },
        { "1e", 1.0, 1 },
        { "4e-", 4.0, 1 },
        { "inf", kInf, 3 },
        { "in", 0.0, 0 },
        { "  ", 0.0, 2 },
    };
    for (const auto& c : cases)
    {
        const auto bytes = std::make_unique<char[]> (c.text.size());
        std::copy (c.text.begin(), c.text.end(), bytes.get());
        std::size_t length = 0;
        EXPECT_EQ (numtext::readNumber ({ bytes.get(), c.text.size() }, length), c.value) << c.text;
        EXPECT_EQ (length, static_cast<std::size_t> (c.consumed)) << c.text;
    }
    // Digits just past the end are not part of the number.
    const char digits[] { '1', '2', '5' };
    EXPECT_EQ (numtext::leadingNumber ({ digits, 2 }), 12.0);
    EXPECT_EQ (numtext::leadingNumber ({ digits, 0 }), 0.0);
}

TEST (NumberText, WordsForNumbersThatAreNotFinite)
{
    for (const char* text : { "nan", "NaN", "-nan", "  NAN!" })
        EXPECT_TRUE (std::isnan (numtext::leadingNumber (text))) << text;
    for (const char* text : { "inf", "INF", "+Infinity" })
        EXPECT_EQ (numtext::leadingNumber (text), kInf) << text;
    EXPECT_EQ (numtext::leadingNumber ("-inf"), -kInf);
    EXPECT_EQ (numtext::leadingNumber ("na"), 0.0);
    EXPECT_EQ (numtext::leadingNumber ("in"), 0.0);
}

TEST (NumberText, ValuesHeldAsTextOrAsNumbers)
{
    EXPECT_EQ (xmlin::toNumber (juce::var ("1e4294967297")), kInf);
    EXPECT_EQ (xmlin::toNumber (juce::var (" 2.5x")), 2.5);
    EXPECT_EQ (xmlin::toNumber (juce::var (1.25)), 1.25);
    EXPECT_EQ (xmlin::toNumber (juce::var (3)), 3.0);
    EXPECT_EQ (xmlin::toNumber (juce::var()), 0.0);
}

// The short form reads back exactly, through this reader and the framework's.
TEST (NumberText, ShortFormReadsBackExactly)
{
    for (const double value : { 0.5, -0.0015, 1e-7, 0.1, 1.0 / 3.0, 3.4028234663852886e38, -1.401298464324817e-45,
             123456.0, 20000.0 })
    {
        const auto text = numtext::shortForm (value);
        EXPECT_LE (text.length(), 24u) << text;
        EXPECT_EQ (numtext::leadingNumber (text), value) << text;
        EXPECT_EQ (juce::String (text).getDoubleValue(), value) << text;
    }
    EXPECT_EQ (numtext::shortForm (0.5), "0.5");
    EXPECT_EQ (numtext::shortForm (-0.0015), "-0.0015");
}
} // namespace
