#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

namespace art
{
// The pieces of a PNG file the generator's own writers put together.
inline constexpr std::uint8_t kPngSignature[] { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };

void putBigEndian (std::vector<std::uint8_t>& v, std::uint32_t x);
// One chunk: length, type, body and the CRC of type and body.
bool writeChunk (juce::OutputStream& out, const char* type, const std::vector<std::uint8_t>& body);
} // namespace art
