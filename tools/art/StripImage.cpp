/*
 * Encodes a vertical film strip as an RGBA PNG that can also be decoded one frame at a time. Rows
 * are read from the image's bitmap, unpremultiplied, and run through the PNG row filters. For each
 * row, the filter whose output bytes have the smallest signed magnitude is kept, but a frame's
 * first row may only use filters that look within the row. All frames go through one zlib stream,
 * with a full flush after each frame and a finish after the last. Each frame's output becomes its
 * own IDAT chunk, and the frAm chunk records the frame count ahead of the image data.
 */
#include "StripImage.h"
#include "PngChunks.h"

#include <zlib.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace art
{
namespace
{
// The values are the PNG filter-type bytes written at the start of each filtered row.
enum Filter : std::uint8_t
{
    none = 0,
    sub = 1,
    up = 2,
    average = 3,
    paeth = 4
};
constexpr int kBytesPerPixel = 4;

// Picks whichever of left, above and upper-left is closest to left + above - upper-left, with ties
// going to left, then above. Example: a=10, b=20, c=15 gives p=15 and distances 5, 5, 0, so c is
// returned.
std::uint8_t paethPredictor (int a, int b, int c)
{
    const int p = a + b - c;
    const int pa = std::abs (p - a), pb = std::abs (p - b), pc = std::abs (p - c);
    if (pa <= pb && pa <= pc)
        return static_cast<std::uint8_t> (a);
    return static_cast<std::uint8_t> (pb <= pc ? b : c);
}

// One row filtered with one filter; `above` is the unfiltered row above (zeros for none).
void filterRow (Filter filter, const std::uint8_t* row, const std::uint8_t* above, std::size_t size, std::uint8_t* out)
{
    // The output is size + 1 bytes: the filter type, then one byte per input byte. Bytes before
    // the first pixel count as zero, and the subtraction wraps modulo 256.
    out[0] = filter;
    for (std::size_t i = 0; i < size; ++i)
    {
        const int a = i >= kBytesPerPixel ? row[i - kBytesPerPixel] : 0;
        const int b = above[i];
        const int c = i >= kBytesPerPixel ? above[i - kBytesPerPixel] : 0;
        int predicted = 0;
        switch (filter)
        {
            case none: predicted = 0; break;
            case sub: predicted = a; break;
            case up: predicted = b; break;
            // Average truncates, as PNG defines it.
            case average: predicted = (a + b) / 2; break;
            case paeth: predicted = paethPredictor (a, b, c); break;
        }
        out[i + 1] = static_cast<std::uint8_t> (row[i] - predicted);
    }
}

// The usual heuristic: the filter whose output bytes, read as signed, sum smallest.
long filteredCost (const std::uint8_t* filtered, std::size_t size)
{
    // Starts at index 1 to skip the filter-type byte. Example: bytes 0x02 and 0xfe read as +2 and
    // -2, for a cost of 4.
    long sum = 0;
    for (std::size_t i = 1; i <= size; ++i)
        sum += std::abs (static_cast<int> (static_cast<std::int8_t> (filtered[i])));
    return sum;
}

// Straight RGBA rows, as the framework's PNG writer makes them from premultiplied pixels.
std::vector<std::uint8_t> straightRow (const juce::Image::BitmapData& data, int y)
{
    std::vector<std::uint8_t> row;
    row.reserve (static_cast<std::size_t> (data.width * kBytesPerPixel));
    // Steps by pixelStride, so the bitmap's spacing between pixels is honoured. Each pixel is
    // unpremultiplied before its channels are appended as R, G, B, A.
    const auto* src = data.getLinePointer (y);
    for (int x = 0; x < data.width; ++x)
    {
        juce::PixelARGB p (*reinterpret_cast<const juce::PixelARGB*> (src + x * data.pixelStride));
        p.unpremultiply();
        row.insert (row.end(), { p.getRed(), p.getGreen(), p.getBlue(), p.getAlpha() });
    }
    return row;
}

// Deflates what is given into `out`, with the given flush at the end.
bool deflateInto (z_stream& z, const std::vector<std::uint8_t>& in, int flush, std::vector<std::uint8_t>& out)
{
    z.next_in = const_cast<Bytef*> (in.data());
    z.avail_in = static_cast<uInt> (in.size());
    // The 64 KiB buffer is drained and refilled until deflate leaves room in it and all input is
    // consumed, which is how a flush or finish is known to be fully emitted.
    std::array<std::uint8_t, 1 << 16> buffer {};
    do
    {
        z.next_out = buffer.data();
        z.avail_out = static_cast<uInt> (buffer.size());
        const int result = deflate (&z, flush);
        if (result == Z_STREAM_ERROR)
            return false;
        out.insert (out.end(), buffer.data(), buffer.data() + (buffer.size() - z.avail_out));
    } while (z.avail_out == 0 || z.avail_in > 0);
    return true;
}
} // namespace

bool writeStripPng (const juce::Image& strip, int frames, juce::OutputStream& out)
{
    const int w = strip.getWidth();
    const int h = strip.getHeight();
    // The strip height must divide evenly into frames, and the image must carry alpha, so that the
    // bitmap is read as four-byte ARGB pixels.
    if (w <= 0 || frames <= 0 || h % frames != 0 || ! strip.hasAlphaChannel())
        return false;
    const int frameHeight = h / frames;
    const auto rowSize = static_cast<std::size_t> (w * kBytesPerPixel);

    std::vector<std::uint8_t> header;
    putBigEndian (header, static_cast<std::uint32_t> (w));
    putBigEndian (header, static_cast<std::uint32_t> (h));
    header.insert (header.end(), { 8, 6, 0, 0, 0 }); // 8-bit RGBA, deflate, adaptive filters, no interlace
    std::vector<std::uint8_t> frameCount;
    putBigEndian (frameCount, static_cast<std::uint32_t> (frames));
    // The signature, IHDR and frAm go out before any image data. frAm's lowercase first letter
    // marks it ancillary, so readers that don't know it skip it.
    if (! out.write (kPngSignature, sizeof (kPngSignature)) || ! writeChunk (out, "IHDR", header)
        || ! writeChunk (out, "frAm", frameCount))
        return false;

    z_stream z {};
    // One deflate stream spans every frame, and deflateEnd below releases it on every path that
    // got this far.
    if (deflateInit (&z, Z_BEST_COMPRESSION) != Z_OK)
        return false;
    const juce::Image::BitmapData data (strip, juce::Image::BitmapData::readOnly);
    const std::vector<std::uint8_t> zeros (rowSize, 0);
    // `above` holds the previous unfiltered row and starts as zeros.
    std::vector<std::uint8_t> above = zeros;
    // best and trial each hold a filter byte plus one row. Swapping keeps the winning output in
    // best without copying.
    std::vector<std::uint8_t> best (rowSize + 1), trial (rowSize + 1);
    bool ok = true;
    for (int frame = 0; frame < frames && ok; ++frame)
    {
        std::vector<std::uint8_t> rows;
        rows.reserve (static_cast<std::size_t> (frameHeight) * (rowSize + 1));
        for (int y = frame * frameHeight; y < (frame + 1) * frameHeight; ++y)
        {
            const auto row = straightRow (data, y);
            // A frame's first row must not need the frame above it.
            const bool first = y == frame * frameHeight;
            const auto& reference = first ? zeros : above;
            long bestCost = -1;
            for (const Filter f : { none, sub, up, average, paeth })
            {
                // Only None and Sub are tried on a frame's first row, since neither reads from the
                // row above.
                if (first && f != none && f != sub)
                    continue;
                filterRow (f, row.data(), reference.data(), rowSize, trial.data());
                const long cost = filteredCost (trial.data(), rowSize);
                // Strict less-than keeps the earlier filter on ties, so None wins when costs are
                // equal.
                if (bestCost < 0 || cost < bestCost)
                {
                    bestCost = cost;
                    best.swap (trial);
                }
            }
            rows.insert (rows.end(), best.begin(), best.end());
            // This is set even at a frame boundary, but the next frame's first row never reads it.
            above = row;
        }
        std::vector<std::uint8_t> idat;
        // Z_FULL_FLUSH byte-aligns the output and resets the compression history, so the next
        // frame's data never refers back into this one. The last frame uses Z_FINISH to close the
        // stream and append its checksum.
        ok = deflateInto (z, rows, frame + 1 < frames ? Z_FULL_FLUSH : Z_FINISH, idat) && writeChunk (out, "IDAT", idat);
    }
    deflateEnd (&z);
    // IEND is written only when every frame succeeded.
    return ok && writeChunk (out, "IEND", {});
}
} // namespace art
