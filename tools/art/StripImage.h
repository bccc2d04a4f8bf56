#pragma once

#include <juce_graphics/juce_graphics.h>

namespace art
{
// Writes a film strip (frames stacked top to bottom) as an 8-bit RGBA PNG that
// every reader decodes whole, laid out so that the editor can also decode one
// frame on its own: a "frAm" chunk before the image data holds the frame
// count; each frame's rows are one IDAT chunk, the deflate stream flushed at
// the end of every frame (nothing refers back across it); and the first row of
// a frame is filtered without the row above. The pixels are those the
// framework's PNG writer stores.
bool writeStripPng (const juce::Image& strip, int frames, juce::OutputStream& out);
} // namespace art
