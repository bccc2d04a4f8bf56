#include "PaletteImage.h"

#include <array>
#include <cstdint>
#include <map>
#include <vector>

namespace art
{
namespace
{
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
    const auto crc = crc32 (chunk.data() + 4, chunk.size() - 4);
    putBigEndian (chunk, crc);
    return out.write (chunk.data(), chunk.size());
}

// Straight (not premultiplied) RGBA of every pixel, row by row.
std::vector<std::uint32_t> straightPixels (const juce::Image& image)
{
    std::vector<std::uint32_t> px;
    px.reserve (static_cast<std::size_t> (image.getWidth() * image.getHeight()));
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            px.push_back ((std::uint32_t (c.getRed()) << 24) | (std::uint32_t (c.getGreen()) << 16)
                          | (std::uint32_t (c.getBlue()) << 8) | std::uint32_t (c.getAlpha()));
        }
    return px;
}
} // namespace

bool writePalettePng (const juce::Image& image, juce::OutputStream& out)
{
    const int w = image.getWidth();
    const int h = image.getHeight();
    if (w <= 0 || h <= 0)
        return false;

    const auto pixels = straightPixels (image);
    std::vector<std::uint32_t> palette;
    std::vector<std::uint8_t> indices;

    for (int dropped = 0; dropped <= 7; ++dropped)
    {
        const std::uint32_t keep = 0xffu << dropped & 0xffu;
        const std::uint32_t mask = (keep << 24) | (keep << 16) | (keep << 8) | keep;
        std::map<std::uint32_t, std::uint8_t> slot;
        palette.clear();
        indices.clear();
        indices.reserve (pixels.size());
        bool fits = true;
        for (const auto p : pixels)
        {
            const auto key = p & mask;
            auto it = slot.find (key);
            if (it == slot.end())
            {
                if (palette.size() == 256)
                {
                    fits = false;
                    break;
                }
                it = slot.emplace (key, static_cast<std::uint8_t> (palette.size())).first;
                palette.push_back (p); // the first pixel's own colour, not the masked one
            }
            indices.push_back (it->second);
        }
        if (fits)
            break;
    }
    if (indices.size() != pixels.size())
        return false;

    const std::uint8_t signature[] { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };
    if (! out.write (signature, sizeof (signature)))
        return false;

    std::vector<std::uint8_t> header;
    putBigEndian (header, static_cast<std::uint32_t> (w));
    putBigEndian (header, static_cast<std::uint32_t> (h));
    header.insert (header.end(), { 8, 3, 0, 0, 0 }); // 8-bit indexed, deflate, no filter set, no interlace

    std::vector<std::uint8_t> plte, trns;
    for (const auto c : palette)
    {
        plte.push_back (static_cast<std::uint8_t> (c >> 24));
        plte.push_back (static_cast<std::uint8_t> (c >> 16));
        plte.push_back (static_cast<std::uint8_t> (c >> 8));
        trns.push_back (static_cast<std::uint8_t> (c));
    }
    while (! trns.empty() && trns.back() == 0xff)
        trns.pop_back();

    juce::MemoryOutputStream compressed;
    {
        juce::GZIPCompressorOutputStream zlib (compressed, 9); // zlib wrapper, as the format wants
        for (int y = 0; y < h; ++y)
        {
            const std::uint8_t filterNone = 0;
            zlib.write (&filterNone, 1);
            zlib.write (indices.data() + static_cast<std::size_t> (y * w), static_cast<std::size_t> (w));
        }
        zlib.flush();
    }
    const auto* z = static_cast<const std::uint8_t*> (compressed.getData());
    const std::vector<std::uint8_t> idat (z, z + compressed.getDataSize());

    return writeChunk (out, "IHDR", header) && writeChunk (out, "PLTE", plte)
           && (trns.empty() || writeChunk (out, "tRNS", trns)) && writeChunk (out, "IDAT", idat)
           && writeChunk (out, "IEND", {});
}
} // namespace art
