/*
 * Builds each PNG chunk in memory and writes it with one stream call: a big-endian length, the
 * four-letter type, the body, then a CRC-32 over type and body.
 */
#include "PngChunks.h"

#include <array>

namespace art
{
namespace
{
// Table-driven CRC-32 whose table is built once, on first use. Because the value is inverted on
// entry and exit, passing a previous result as `crc` continues a running checksum.
std::uint32_t crc32 (const std::uint8_t* data, std::size_t size, std::uint32_t crc = 0)
{
    static const auto table = [] {
        std::array<std::uint32_t, 256> t {};
        for (std::uint32_t n = 0; n < 256; ++n)
        {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) != 0 ? 0xedb88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    crc = ~crc;
    for (std::size_t i = 0; i < size; ++i)
        crc = table[(crc ^ data[i]) & 0xff] ^ (crc >> 8);
    return ~crc;
}
} // namespace

void putBigEndian (std::vector<std::uint8_t>& v, std::uint32_t x)
{
    v.push_back (static_cast<std::uint8_t> (x >> 24));
    v.push_back (static_cast<std::uint8_t> (x >> 16));
    v.push_back (static_cast<std::uint8_t> (x >> 8));
    v.push_back (static_cast<std::uint8_t> (x));
}

bool writeChunk (juce::OutputStream& out, const char* type, const std::vector<std::uint8_t>& body)
{
    std::vector<std::uint8_t> chunk;
    putBigEndian (chunk, static_cast<std::uint32_t> (body.size()));
    chunk.insert (chunk.end(), type, type + 4);
    chunk.insert (chunk.end(), body.begin(), body.end());
    // The CRC starts at the type and skips the 4-byte length field.
    const auto crc = crc32 (chunk.data() + 4, chunk.size() - 4);
    putBigEndian (chunk, crc);
    return out.write (chunk.data(), chunk.size());
}
} // namespace art
