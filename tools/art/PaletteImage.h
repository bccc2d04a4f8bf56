#pragma once

#include <juce_graphics/juce_graphics.h>

namespace art
{
// Writes an image as an 8-bit indexed PNG (palette plus transparency chunk).
// When the image holds more than 256 distinct colours, low bits are dropped
// from every channel until it fits; pixels that fall together take the first
// colour met in scan order, so the result depends only on the image.
bool writePalettePng (const juce::Image& image, juce::OutputStream& out);
} // namespace art
