/*
 * Decodes film-strip PNGs one frame at a time. The constructor checks the signature and IHDR,
 * reads the frame count from the frAm chunk, records each IDAT chunk as one frame's data, and
 * allocates a cleared image the size of the whole strip. decodeFrame inflates that frame's chunk,
 * unfilters its rows and writes premultiplied pixels into the frame's band. If any step fails, it
 * falls back once to decoding the whole PNG. PanelImages is a single process-wide set held through
 * a weak pointer, caching opened strips by data address along with the background image.
 */
#include "FilmStrip.h"

#include <BinaryData.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>

namespace
{
constexpr std::size_t kSignatureSize = 8;
constexpr std::size_t kChunkOverhead = 12; // length, type, CRC
// Only the first IDAT begins with the zlib stream header, so skipping it leaves every frame's
// chunk as a bare deflate stream.
constexpr std::size_t kZlibHeaderSize = 2; // before the first frame's deflate data
constexpr int kBytesPerPixel = 4;
// This is PNG's RGBA colour type, checked in IHDR together with 8-bit depth, so each pixel is 4
// bytes.
constexpr juce::uint8 kRgba = 6;

// The inverse of a PNG row filter, in place; `above` is the row above (zeros
// for a frame's first row, which the writer filters without it).
bool unfilterRow (juce::uint8 filter, juce::uint8* row, const juce::uint8* above, std::size_t size)
{
    constexpr std::size_t bpp = kBytesPerPixel;
    switch (filter)
    {
        // Filter types 0 to 4 are PNG's None, Sub, Up, Average and Paeth; Sub and Average look
        // back 4 bytes, which is one pixel.
        case 0: return true;
        case 1:
            for (std::size_t i = bpp; i < size; ++i)
                row[i] = static_cast<juce::uint8> (row[i] + row[i - bpp]);
            return true;
        case 2:
            for (std::size_t i = 0; i < size; ++i)
                row[i] = static_cast<juce::uint8> (row[i] + above[i]);
            return true;
        case 3:
            for (std::size_t i = 0; i < size; ++i)
                row[i] = static_cast<juce::uint8> (row[i] + (((i >= bpp ? row[i - bpp] : 0) + above[i]) >> 1));
            return true;
        case 4:
            for (std::size_t i = 0; i < size; ++i)
            {
                const int a = i >= bpp ? row[i - bpp] : 0;
                const int b = above[i];
                const int c = i >= bpp ? above[i - bpp] : 0;
                const int p = a + b - c;
                const int pa = std::abs (p - a), pb = std::abs (p - b), pc = std::abs (p - c);
                row[i] = static_cast<juce::uint8> (row[i] + (pa <= pb && pa <= pc ? a : (pb <= pc ? b : c)));
            }
            return true;
        // Any other filter byte fails the frame, and decodeFrame then falls back to the whole
        // image.
        default: return false;
    }
}
} // namespace

FilmStrip::FilmStrip (const char* data, int size, int frames) : source (data), sourceSize (size)
{
    // Signature, then IHDR: 8-bit RGBA, not interlaced.
    const auto* bytes = reinterpret_cast<const juce::uint8*> (data);
    const auto total = static_cast<std::size_t> (juce::jmax (0, size));
    static constexpr juce::uint8 kSignature[] { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };
    // Returning early leaves image null, so isValid reports false.
    if (data == nullptr || frames <= 0 || total < kSignatureSize || std::memcmp (bytes, kSignature, kSignatureSize) != 0)
        return;

    int width = 0, height = 0, frameCount = 0;
    std::vector<Chunk> chunks;
    for (std::size_t at = kSignatureSize; at + kChunkOverhead <= total;)
    {
        const std::size_t length = juce::ByteOrder::bigEndianInt (bytes + at);
        // The check is written as a subtraction: the loop condition keeps total - at - 12 from
        // underflowing, and length is never added to at before it is known to fit.
        if (length > total - at - kChunkOverhead)
            return;
        const auto* type = bytes + at + 4;
        const auto* body = bytes + at + 8;
        if (std::memcmp (type, "IHDR", 4) == 0 && length == 13)
        {
            // In the IHDR body, bytes 8, 9 and 12 are the bit depth, colour type and interlace
            // method.
            if (body[8] != 8 || body[9] != kRgba || body[12] != 0)
                return;
            width = static_cast<int> (juce::ByteOrder::bigEndianInt (body));
            height = static_cast<int> (juce::ByteOrder::bigEndianInt (body + 4));
        }
        else if (std::memcmp (type, "frAm", 4) == 0 && length == 4)
            frameCount = static_cast<int> (juce::ByteOrder::bigEndianInt (body));
        else if (std::memcmp (type, "IDAT", 4) == 0)
            chunks.push_back ({ body, length });
        at += length + kChunkOverhead;
    }
    // Each frame needs exactly one IDAT chunk and an equal band of rows. For example, a height of
    // 3200 with 32 frames gives 100-row frames, while a height of 3210 fails. chunks.front()
    // exists here because chunks.size() equals frames, which is positive.
    if (width <= 0 || height <= 0 || frameCount != frames || static_cast<int> (chunks.size()) != frames
        || height % frames != 0 || chunks.front().size < kZlibHeaderSize)
        return;

    chunks.front().data += kZlibHeaderSize;
    chunks.front().size -= kZlibHeaderSize;
    frameChunks = std::move (chunks);
    frameHeight = height / frames;
    decoded.assign (static_cast<std::size_t> (frames), false);
    // Cleared, so pages of frames never drawn are never touched.
    image = juce::Image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
}

void FilmStrip::decodeFrame (int frame)
{
    if (frame < 0 || frame >= static_cast<int> (decoded.size()) || decoded[static_cast<std::size_t> (frame)])
        return;
    if (inflateFrame (frame))
        decoded[static_cast<std::size_t> (frame)] = true;
    else
        decodeWhole();
}

bool FilmStrip::inflateFrame (int frame)
{
    const auto& chunk = frameChunks[static_cast<std::size_t> (frame)];
    const int width = image.getWidth();
    const auto rowSize = static_cast<std::size_t> (width * kBytesPerPixel);
    // Each inflated row is one filter byte followed by the pixels, so a width of 100 with 100-row
    // frames needs 100 × 401 = 40100 bytes.
    const auto filteredSize = static_cast<std::size_t> (frameHeight) * (rowSize + 1);

    juce::HeapBlock<juce::uint8> rows (filteredSize);
    {
        juce::MemoryInputStream in (chunk.data, chunk.size, false);
        juce::GZIPDecompressorInputStream inflater (&in, false, juce::GZIPDecompressorInputStream::deflateFormat);
        std::size_t got = 0;
        // Reads until the frame is full; a stream that ends or fails early returns false.
        while (got < filteredSize)
        {
            const int n = inflater.read (rows + got, static_cast<int> (filteredSize - got));
            if (n <= 0)
                return false;
            got += static_cast<std::size_t> (n);
        }
    }

    // The same conversion as the framework's PNG reader: straight RGBA to premultiplied ARGB.
    const std::vector<juce::uint8> zeros (rowSize, 0);
    const juce::uint8* above = zeros.data();
    const juce::Image::BitmapData out (image, 0, frame * frameHeight, width, frameHeight, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < frameHeight; ++y)
    {
        auto* row = rows + static_cast<std::size_t> (y) * (rowSize + 1);
        if (! unfilterRow (row[0], row + 1, above, rowSize))
            return false;
        // The row just unfiltered in place becomes the predictor source for the next row.
        above = row + 1;
        auto* dest = out.getLinePointer (y);
        for (int x = 0; x < width; ++x)
        {
            const auto* src = row + 1 + x * kBytesPerPixel;
            auto* pixel = reinterpret_cast<juce::PixelARGB*> (dest + x * out.pixelStride);
            pixel->setARGB (src[3], src[0], src[1], src[2]);
            pixel->premultiply();
        }
    }
    return true;
}

// A frame that does not inflate: the strip is taken whole from the framework's reader.
void FilmStrip::decodeWhole()
{
    std::fprintf (stderr, "[FilmStrip] a frame did not decode on its own; decoding the whole strip\n");
    const auto whole = juce::ImageFileFormat::loadFrom (source, static_cast<std::size_t> (sourceSize));
    // The pixels are copied only when the decoded image matches the strip's size. Either way every
    // frame is then marked decoded, so this runs at most once per strip.
    if (whole.getBounds() == image.getBounds())
    {
        const juce::Image::BitmapData from (whole, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData to (image, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < image.getHeight(); ++y)
            std::memcpy (to.getLinePointer (y), from.getLinePointer (y), static_cast<std::size_t> (image.getWidth() * kBytesPerPixel));
    }
    std::fill (decoded.begin(), decoded.end(), true);
}

//==============================================================================
std::shared_ptr<PanelImages> PanelImages::shared()
{
    // Plug-in instances may come and go on more than one host thread.
    static std::mutex lock;
    // Held through a weak pointer, so the set is freed with its last holder and a later call
    // builds a new one.
    static std::weak_ptr<PanelImages> current;
    const std::scoped_lock hold (lock);
    auto images = current.lock();
    if (images == nullptr)
    {
        images = std::make_shared<PanelImages>();
        current = images;
    }
    return images;
}

std::shared_ptr<FilmStrip> PanelImages::strip (const char* data, int size, int frames)
{
    // Strips are looked up by data pointer, not by contents. A strip that failed to open is stored
    // as null too, so it is never retried.
    for (const auto& [key, opened] : strips)
        if (key == data)
            return opened;
    auto opened = std::make_shared<FilmStrip> (data, size, frames);
    if (! opened->isValid())
        opened = nullptr;
    strips.emplace_back (data, opened);
    return opened;
}

juce::Image PanelImages::background()
{
    // The image is loaded only on the first call, and later calls return the held image.
    if (! backgroundImage.isValid())
        backgroundImage = juce::ImageCache::getFromMemory (BinaryData::background_png, BinaryData::background_pngSize);
    return backgroundImage;
}
