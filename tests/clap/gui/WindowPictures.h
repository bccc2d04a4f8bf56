#pragma once

// Pictures of the editor's window taken through the X server, and how two of
// them are compared: the window tests see what a user would see.

#include "HostWindow.h"

#include <juce_graphics/juce_graphics.h>

#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace ctest
{
struct Box
{
    int left = 0, top = 0, right = 0, bottom = 0; // right and bottom exclusive
    bool empty() const { return right <= left || bottom <= top; }
};

inline const uint8_t* pixelAt (const chost::Picture& p, int x, int y)
{
    return p.rgb.data() + (static_cast<std::size_t> (y) * static_cast<std::size_t> (p.width) + static_cast<std::size_t> (x)) * 3;
}

// The mean difference of the two pictures' colour channels over the box, in
// levels of 255. A part of the panel drawn again differs from its first
// drawing only along the edges of the repainted area (the window's scale
// resamples the images there), well below one level on average.
inline double meanDifference (const chost::Picture& a, const chost::Picture& b, const Box& box)
{
    if (box.empty() || a.width != b.width || a.height != b.height)
        return 255.0;
    double sum = 0.0;
    for (int y = box.top; y < box.bottom; ++y)
        for (int x = box.left; x < box.right; ++x)
            for (int c = 0; c < 3; ++c)
                sum += std::abs (pixelAt (a, x, y)[c] - pixelAt (b, x, y)[c]);
    return sum / (3.0 * (box.right - box.left) * (box.bottom - box.top));
}

// Keeps pictures of a failed case for a look: PNG files in a folder of their
// own under the temporary folder, whose path is printed.
inline void keepPictures (const std::string& caseName, const std::vector<std::pair<std::string, chost::Picture>>& pictures)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getNonexistentChildFile ("tarnwell-window-" + juce::String (::getpid()) + "-"
                                                          + juce::File::createLegalFileName (caseName),
                                {});
    if (! folder.createDirectory())
        return;
    for (const auto& [name, p] : pictures)
    {
        juce::Image image (juce::Image::RGB, std::max (1, p.width), std::max (1, p.height), false);
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x)
            {
                const auto* rgb = pixelAt (p, x, y);
                image.setPixelAt (x, y, juce::Colour (rgb[0], rgb[1], rgb[2]));
            }
        juce::FileOutputStream out (folder.getChildFile (name + ".png"));
        juce::PNGImageFormat().writeImageToStream (image, out);
    }
    std::printf ("[window test] pictures kept in %s\n", folder.getFullPathName().toRawUTF8());
}
} // namespace ctest
