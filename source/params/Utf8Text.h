#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// UTF-8 checked byte by byte, for text from outside (typed values, file names,
// the MIDI-learn file): well formed means shortest form, no surrogates, nothing
// above U+10FFFF, no sequence cut short. Standard library only, so the
// parameter texts, the preset readers and MIDI learn share this one reader.
namespace utf8text
{
// The length of the well-formed sequence at the start of bytes (1 for ASCII,
// NUL included), or 0 when none starts there (also for empty bytes).
std::size_t sequenceLength (std::string_view bytes) noexcept;

// Whether all of bytes is well-formed UTF-8.
bool isWellFormed (std::string_view bytes) noexcept;

// What becomes of a NUL byte in sanitised text.
enum class Nul
{
    keep,
    replace
};

// The bytes as well-formed UTF-8: every byte that is not part of a well-formed
// sequence becomes U+FFFD (each on its own, so one bad byte costs only itself),
// and so does NUL with Nul::replace.
std::string sanitised (std::string_view bytes, Nul nul = Nul::keep);
} // namespace utf8text
