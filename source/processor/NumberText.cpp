/*
 * Reads numbers from outside text without the framework reader's limits, and writes them back
 * short. readNumber scans the sign, the words "nan" and "inf", the digits and the exponent itself.
 * It keeps at most kMaxDigits significant digits and caps the written exponent, then settles
 * overflow and underflow from the digit count plus the exponent. Only then does it hand a rebuilt
 * "digits e exponent" string to std::from_chars, which rounds it correctly. leadingNumber and
 * toNumber feed it; isCompact and shortForm serve the writing side.
 */
#include "NumberText.h"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>

namespace numtext
{
namespace
{
// Enough digits to read any double exactly (the longest exact decimal
// expansion of one needs 767 significant digits); later digits cannot
// change the result.
constexpr int kMaxDigits = 800;
// A number whose exponent needs more digits is settled by its sign.
constexpr long long kExponentCap = 1000000000;
// Beyond 10^310 every number is infinite as a double, below 10^-330 zero.
constexpr long long kOverflowMagnitude = 310;
constexpr long long kUnderflowMagnitude = -330;

// Only the ASCII digits, whatever the locale says.
bool isDigit (juce::juce_wchar c) noexcept
{
    return c >= '0' && c <= '9';
}

// Only correct when lower is a lowercase ASCII letter; the upper case is derived by offset.
bool isLetter (juce::juce_wchar c, char lower) noexcept
{
    return c == static_cast<juce::juce_wchar> (lower) || c == static_cast<juce::juce_wchar> (lower - 'a' + 'A');
}

// A text that ends early fails at its terminating null, so nothing past it is read. What follows
// the word is not checked.
bool startsWithWord (juce::String::CharPointerType p, const char* word) noexcept
{
    for (; *word != '\0'; ++word, ++p)
        if (! isLetter (*p, *word))
            return false;
    return true;
}
} // namespace

double readNumber (juce::String::CharPointerType& text) noexcept
{
    constexpr auto infinity = std::numeric_limits<double>::infinity();
    const auto start = text.findEndOfWhitespace();
    auto p = start;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+')
        ++p;

    // A sign before "nan" is consumed and ignored. "infinity" reads as infinite, with the pointer
    // left after "inf".
    if (startsWithWord (p, "nan"))
    {
        text = p + 3;
        return std::numeric_limits<double>::quiet_NaN();
    }
    if (startsWithWord (p, "inf"))
    {
        text = p + 3;
        return negative ? -infinity : infinity;
    }

    // The significant digits d1 d2 ... dn and a power of ten: the number is
    // d1d2...dn x 10^exponent.
    std::array<char, kMaxDigits + 24> buffer {};
    int digits = 0;
    long long exponent = 0;
    bool anyDigit = false;
    for (; isDigit (*p); ++p)
    {
        anyDigit = true;
        const auto c = static_cast<char> (*p);
        // Leading zeros are not stored ("007" keeps "7"). Integer digits past the cap raise the
        // exponent so the magnitude stays right.
        if (digits == 0 && c == '0')
            continue;
        if (digits < kMaxDigits)
            buffer[static_cast<std::size_t> (digits++)] = c;
        else
            ++exponent;
    }
    if (*p == '.')
        for (++p; isDigit (*p); ++p)
        {
            anyDigit = true;
            const auto c = static_cast<char> (*p);
            // Zeros before the first significant fraction digit only lower the exponent: "0.005"
            // keeps "5" with exponent -3. Fraction digits past the cap are dropped outright.
            if (digits == 0 && c == '0')
                --exponent;
            else if (digits < kMaxDigits)
            {
                buffer[static_cast<std::size_t> (digits++)] = c;
                --exponent;
            }
        }
    // "-" or "." alone is no number; the pointer goes back to just after the blanks.
    if (! anyDigit)
    {
        text = start;
        return 0.0;
    }

    // The exponent is taken only when a digit follows, so "1e" stops at the 'e'. The cap keeps the
    // sum far inside long long.
    if (*p == 'e' || *p == 'E')
    {
        auto q = p + 1;
        const bool negativeExponent = *q == '-';
        if (*q == '-' || *q == '+')
            ++q;
        if (isDigit (*q))
        {
            long long written = 0;
            for (; isDigit (*q); ++q)
                written = std::min (written * 10 + static_cast<long long> (*q - '0'), kExponentCap);
            exponent += negativeExponent ? -written : written;
            p = q;
        }
    }
    text = p;

    const double zero = negative ? -0.0 : 0.0;
    // All digits were zero: "-0" gives -0.0.
    if (digits == 0)
        return zero;
    // For "123.4", the digits are "1234" and the exponent is -1, so the magnitude is 3.
    const long long magnitude = digits + exponent; // the number is below 10^magnitude
    if (magnitude > kOverflowMagnitude)
        return negative ? -infinity : infinity;
    if (magnitude < kUnderflowMagnitude)
        return zero;

    // The 24 spare bytes hold the 'e' and the exponent. The sign is applied after reading, so the
    // buffer has none.
    char* end = buffer.data() + digits;
    *end++ = 'e';
    end = std::to_chars (end, buffer.data() + buffer.size(), exponent).ptr;
    double value = 0.0;
    const auto read = std::from_chars (buffer.data(), end, value);
    if (read.ec == std::errc::result_out_of_range)
        value = magnitude > 0 ? infinity : 0.0;
    return negative ? -value : value;
}

double leadingNumber (const juce::String& text) noexcept
{
    auto p = text.getCharPointer();
    return readNumber (p);
}

double toNumber (const juce::var& value) noexcept
{
    if (value.isString())
        return leadingNumber (value.toString());
    return static_cast<double> (value);
}

// An 'e' starts counting exponent digits, and signs inside the exponent are allowed. "1e-0005" is
// refused for its four digits; any other character ends the exponent.
bool isCompact (const juce::String& text) noexcept
{
    if (text.length() > kCompactChars)
        return false;
    int exponentDigits = 0;
    bool inExponent = false;
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        if (*p == 'e' || *p == 'E')
        {
            inExponent = true;
            exponentDigits = 0;
        }
        else if (inExponent && isDigit (*p) && ++exponentDigits > 3)
            return false;
        else if (inExponent && ! isDigit (*p) && *p != '-' && *p != '+')
            inExponent = false;
    }
    return true;
}

// Without a format, to_chars writes the shortest text that reads back to the same double.
juce::String shortForm (double value)
{
    std::array<char, 32> buffer {};
    const auto written = std::to_chars (buffer.data(), buffer.data() + buffer.size(), value);
    return juce::String (buffer.data(), static_cast<std::size_t> (written.ptr - buffer.data()));
}
} // namespace numtext
