#pragma once

#include <juce_core/juce_core.h>

#include <optional>

// Numbers read from text that comes from outside (typed values, preset files,
// state blocks, imported files). The framework's own reader keeps a number's
// decimal exponent in an int, so a long exponent overflows it, and it writes at
// most three exponent digits for the C library, so hundreds of digits read as a
// wrong finite value. These readers take the same form of number (blanks, an
// optional sign, digits with an optional point, an optional exponent; "nan" and
// "inf" in any case) at any length, settle numbers beyond a double's range as
// infinite or zero, and read the rest exactly.
namespace numtext
{
// The text's leading number, as the framework's reader takes it: blanks are
// skipped, and 0 is returned with the pointer left after the blanks when there
// is no number; otherwise the pointer ends after the number.
double readNumber (juce::String::CharPointerType& text) noexcept;

// The leading number of text (0 when there is none).
double leadingNumber (const juce::String& text) noexcept;

// A value held as text (a property read from a file) as a number: text by
// leadingNumber, anything else as the value converts itself.
double toNumber (const juce::var& value) noexcept;

// True when text is short (at most kCompactChars characters) and any exponent
// in it has at most three digits: a form that every reader, the framework's
// included, takes at its true value.
inline constexpr int kCompactChars = 32;
bool isCompact (const juce::String& text) noexcept;

// The shortest text that reads back as exactly this value ("0.5", "-0.0015",
// "1e-07"): short enough for any reader.
juce::String shortForm (double value);
} // namespace numtext
