#pragma once

#include "ParameterTable.h"

#include <juce_data_structures/juce_data_structures.h>

#include <cstddef>
#include <cstdint>

// What the system-exclusive importers share: the message framing bytes, the
// message scan and the write of one parameter into a converted state tree.
namespace sysex
{
inline constexpr std::uint8_t kStart = 0xf0;
inline constexpr std::uint8_t kEnd = 0xf7;
inline constexpr std::uint8_t kDataMask = 0x7f;

// One message: the positions of its F0 and its F7.
struct Span
{
    std::size_t start = 0;
    std::size_t end = 0;

    std::size_t length() const noexcept { return end - start + 1; }
};

// Calls onMessage (const Span&) for every complete message of the bytes, in
// order. A message whose F7 never comes before the next F0 was cut short: the
// scan drops it and starts again at that F0, so it cannot swallow the message
// after it. The scan ends at an F0 without any F7 after it.
template <typename OnMessage>
void forEachMessage (const std::uint8_t* bytes, std::size_t size, OnMessage&& onMessage)
{
    std::size_t pos = 0;
    while (pos < size)
    {
        while (pos < size && bytes[pos] != kStart)
            ++pos;
        if (pos + 1 >= size)
            return;

        std::size_t end = pos + 1;
        while (end < size && bytes[end] != kEnd && bytes[end] != kStart)
            ++end;
        if (end >= size)
            return;
        if (bytes[end] == kStart)
        {
            pos = end;
            continue;
        }

        onMessage (Span { pos, end });
        pos = end + 1;
    }
}

// A parameter id checked against the parameter table when the program compiles.
consteval const char* known (const char* id)
{
    if (params::find (id) == nullptr)
        throw "not a parameter id";
    return id;
}

// Sets "value" of the first "PARAM" child whose id is `id`; creates nothing (the
// import base holds one child per parameter).
void setTreeParam (juce::ValueTree& tree, const char* id, float value);
} // namespace sysex
