#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Numbers read from text that comes from outside (typed values, preset files,
// state blocks, imported files), given as UTF-8. The framework's own reader
// keeps a number's decimal exponent in an int, so a long exponent overflows it,
// and it writes at most three exponent digits for the C library, so hundreds of
// digits read as a wrong finite value. These readers take the same form of
// number (blanks, an optional sign, digits with an optional point, an optional
// exponent; "nan" and "inf" in any case) at any length, settle numbers beyond a
// double's range as infinite or zero, and read the rest exactly. Blanks and
// digits are the ASCII ones, whatever the locale says.
namespace numtext
{
// The text's leading number, as the framework's reader takes it: blanks are
// skipped, and 0 is returned with length covering only the blanks when there is
// no number; otherwise length is the number's end (in bytes, blanks included).
double readNumber (std::string_view text, std::size_t& length) noexcept;

// The leading number of text (0 when there is none).
double leadingNumber (std::string_view text) noexcept;

// True when text is short (at most kCompactChars characters) and any exponent
// in it has at most three digits: a form that every reader, the framework's
// included, takes at its true value.
inline constexpr int kCompactChars = 32;
bool isCompact (std::string_view text) noexcept;

// The shortest text that reads back as exactly this value ("0.5", "-0.0015",
// "1e-07"): short enough for any reader.
std::string shortForm (double value);
} // namespace numtext
