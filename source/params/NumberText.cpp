#include "NumberText.h"

#include <algorithm>
#include <array>
#include <charconv>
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

// Only the ASCII digits and blanks, whatever the locale says.
bool isDigit (char c) noexcept
{
    return c >= '0' && c <= '9';
}

bool isBlank (char c) noexcept
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

bool isLetter (char c, char lower) noexcept
{
    return c == lower || c == static_cast<char> (lower - 'a' + 'A');
}

// Reads past the end as a NUL: the text need not be terminated.
struct Cursor
{
    std::string_view text;
    std::size_t at = 0;

    char peek (std::size_t ahead = 0) const noexcept { return at + ahead < text.size() ? text[at + ahead] : '\0'; }
};

bool startsWithWord (const Cursor& p, const char* word) noexcept
{
    for (std::size_t i = 0; word[i] != '\0'; ++i)
        if (! isLetter (p.peek (i), word[i]))
            return false;
    return true;
}
} // namespace

double readNumber (std::string_view text, std::size_t& length) noexcept
{
    constexpr auto infinity = std::numeric_limits<double>::infinity();
    Cursor p { text };
    while (isBlank (p.peek()))
        ++p.at;
    const std::size_t start = p.at;
    const bool negative = p.peek() == '-';
    if (p.peek() == '-' || p.peek() == '+')
        ++p.at;

    if (startsWithWord (p, "nan"))
    {
        length = p.at + 3;
        return std::numeric_limits<double>::quiet_NaN();
    }
    if (startsWithWord (p, "inf"))
    {
        length = p.at + 3;
        return negative ? -infinity : infinity;
    }

    // The significant digits d1 d2 ... dn and a power of ten: the number is
    // d1d2...dn x 10^exponent.
    std::array<char, kMaxDigits + 24> buffer {};
    int digits = 0;
    long long exponent = 0;
    bool anyDigit = false;
    for (; isDigit (p.peek()); ++p.at)
    {
        anyDigit = true;
        const char c = p.peek();
        if (digits == 0 && c == '0')
            continue;
        if (digits < kMaxDigits)
            buffer[static_cast<std::size_t> (digits++)] = c;
        else
            ++exponent;
    }
    if (p.peek() == '.')
        for (++p.at; isDigit (p.peek()); ++p.at)
        {
            anyDigit = true;
            const char c = p.peek();
            if (digits == 0 && c == '0')
                --exponent;
            else if (digits < kMaxDigits)
            {
                buffer[static_cast<std::size_t> (digits++)] = c;
                --exponent;
            }
        }
    if (! anyDigit)
    {
        length = start;
        return 0.0;
    }

    if (p.peek() == 'e' || p.peek() == 'E')
    {
        Cursor q = p;
        ++q.at;
        const bool negativeExponent = q.peek() == '-';
        if (q.peek() == '-' || q.peek() == '+')
            ++q.at;
        if (isDigit (q.peek()))
        {
            long long written = 0;
            for (; isDigit (q.peek()); ++q.at)
                written = std::min (written * 10 + static_cast<long long> (q.peek() - '0'), kExponentCap);
            exponent += negativeExponent ? -written : written;
            p = q;
        }
    }
    length = p.at;

    const double zero = negative ? -0.0 : 0.0;
    if (digits == 0)
        return zero;
    const long long magnitude = digits + exponent; // the number is below 10^magnitude
    if (magnitude > kOverflowMagnitude)
        return negative ? -infinity : infinity;
    if (magnitude < kUnderflowMagnitude)
        return zero;

    char* end = buffer.data() + digits;
    *end++ = 'e';
    end = std::to_chars (end, buffer.data() + buffer.size(), exponent).ptr;
    double value = 0.0;
    const auto read = std::from_chars (buffer.data(), end, value);
    if (read.ec == std::errc::result_out_of_range)
        value = magnitude > 0 ? infinity : 0.0;
    return negative ? -value : value;
}

double leadingNumber (std::string_view text) noexcept
{
    std::size_t length = 0;
    return readNumber (text, length);
}

bool isCompact (std::string_view text) noexcept
{
    // Characters, not bytes: every byte but a UTF-8 continuation byte starts one.
    int characters = 0;
    for (const char c : text)
        characters += (static_cast<unsigned char> (c) & 0xc0) != 0x80 ? 1 : 0;
    if (characters > kCompactChars)
        return false;
    int exponentDigits = 0;
    bool inExponent = false;
    for (const char c : text)
    {
        if (c == 'e' || c == 'E')
        {
            inExponent = true;
            exponentDigits = 0;
        }
        else if (inExponent && isDigit (c) && ++exponentDigits > 3)
            return false;
        else if (inExponent && ! isDigit (c) && c != '-' && c != '+')
            inExponent = false;
    }
    return true;
}

std::string shortForm (double value)
{
    std::array<char, 32> buffer {};
    const auto written = std::to_chars (buffer.data(), buffer.data() + buffer.size(), value);
    return std::string (buffer.data(), written.ptr);
}
} // namespace numtext
