/*
 * Encodes a JUCE image as an 8-bit indexed PNG. Pixels are first packed as straight RGBA words,
 * then mapped to palette slots. If more than 256 distinct colours appear, the mapping is retried
 * with one more low bit masked off in every channel, and the first pixel seen for each masked key
 * supplies that slot's real colour. PLTE carries each slot's RGB, tRNS its alpha, and IDAT the
 * zlib-compressed index rows, all written through the shared chunk helpers.
 */
#include "PaletteImage.h"
#include "PngChunks.h"

#include <cstdint>
#include <map>
#include <vector>

namespace art
{
namespace
{
// Straight (not premultiplied) RGBA of every pixel, row by row.
std::vector<std::uint32_t> straightPixels (const juce::Image& image)
{
    std::vector<std::uint32_t> px;
    px.reserve (static_cast<std::size_t> (image.getWidth() * image.getHeight()));
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            // Each pixel is packed as 0xRRGGBBAA so that one mask can clear the same low bits of
            // all four channels at once.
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

    // Round `dropped` masks off that many low bits per channel. Example: dropped = 2 gives keep =
    // 0xfc, so channel values 0x41 and 0x43 share a key. At dropped = 7 only the top bit of each
    // channel survives, which leaves at most 16 keys.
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
                // A 257th distinct key aborts the round, and the clear at the top of the next
                // round discards the partial indices.
                if (palette.size() == 256)
                {
                    fits = false;
                    break;
                }
                // Slots are numbered in order of first appearance, so slot n is palette[n].
                it = slot.emplace (key, static_cast<std::uint8_t> (palette.size())).first;
                palette.push_back (p); // the first pixel's own colour, not the masked one
            }
            indices.push_back (it->second);
        }
        if (fits)
            break;
    }
    // Checks that every pixel got an index before any byte is written.
    if (indices.size() != pixels.size())
        return false;

    if (! out.write (kPngSignature, sizeof (kPngSignature)))
        return false;

    std::vector<std::uint8_t> header;
    // Width and height go first as big-endian 32-bit values, making the 13-byte IHDR body.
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
    // Trailing opaque entries are dropped from tRNS, because PNG treats slots past its end as
    // fully opaque. If every slot is opaque, the chunk is left out entirely.
    while (! trns.empty() && trns.back() == 0xff)
        trns.pop_back();

    // The compressor lives in its own scope so that its destructor finishes the stream before the
    // compressed bytes are read out.
    juce::MemoryOutputStream compressed;
    {
        juce::GZIPCompressorOutputStream zlib (compressed, 9); // zlib wrapper, as the format wants
        for (int y = 0; y < h; ++y)
        {
            // Each row of w indices is preceded by filter byte 0, the None filter.
            const std::uint8_t filterNone = 0;
            zlib.write (&filterNone, 1);
            zlib.write (indices.data() + static_cast<std::size_t> (y * w), static_cast<std::size_t> (w));
        }
        zlib.flush();
    }
    const auto* z = static_cast<const std::uint8_t*> (compressed.getData());
    const std::vector<std::uint8_t> idat (z, z + compressed.getDataSize());

    // The chunks go out in the order PNG requires: IHDR, PLTE, optional tRNS, IDAT, IEND. The &&
    // chain stops at the first write that fails.
    return writeChunk (out, "IHDR", header) && writeChunk (out, "PLTE", plte)
           && (trns.empty() || writeChunk (out, "tRNS", trns)) && writeChunk (out, "IDAT", idat)
           && writeChunk (out, "IEND", {});
}
} // namespace art
