#pragma once

#include <juce_graphics/juce_graphics.h>

#include <memory>
#include <utility>
#include <vector>

// A film strip (frames stacked top to bottom in one image) decoded a frame at
// a time, when the frame is first drawn. The embedded strips are large (tens of
// megabytes decoded) and an editor shows only a few of their frames at once:
// decoding them whole made every editor open cost about a second. The strip
// PNGs are written for this (tools/art, StripImage.h): each frame's rows are a
// chunk of their own that inflates without the frames before it.
//
// Message thread only.
class FilmStrip
{
public:
    // A strip of `frames` frames from PNG data; not valid when the data is no
    // strip laid out for decoding by frame (a caller then decodes it whole).
    FilmStrip (const char* data, int size, int frames);
    FilmStrip (const FilmStrip&) = delete;
    FilmStrip& operator= (const FilmStrip&) = delete;

    bool isValid() const { return image.isValid(); }
    // The whole strip; frames not decoded yet are transparent.
    const juce::Image& wholeImage() const { return image; }
    // Makes sure the frame's pixels are in the image (cheap once it is).
    void decodeFrame (int frame);

private:
    bool inflateFrame (int frame);
    void decodeWhole();

    struct Chunk
    {
        const juce::uint8* data = nullptr;
        std::size_t size = 0;
    };

    const char* source = nullptr;
    int sourceSize = 0;
    int frameHeight = 0;
    std::vector<Chunk> frameChunks;
    std::vector<bool> decoded;
    juce::Image image;
};

// The editor's large images, decoded once for the whole process: the knob and
// wheel strips (by frame, as drawn) and the panel background. Every plug-in
// instance and every look and feel holds the one set, so an editor opened
// again after any pause finds what earlier editors decoded; it goes with the
// last holder. Nothing is decoded until an editor asks. Kept while the editor
// is closed: the background (11 MB) and the strip frames drawn so far.
class PanelImages
{
public:
    static std::shared_ptr<PanelImages> shared();

    // The strip of embedded PNG data, opened on the first call for that data;
    // null when the data cannot be decoded by frame.
    std::shared_ptr<FilmStrip> strip (const char* data, int size, int frames);
    // The background as the framework's image cache has it: held here, the
    // cache keeps it for every user that loads it from there.
    juce::Image background();

private:
    std::vector<std::pair<const char*, std::shared_ptr<FilmStrip>>> strips;
    juce::Image backgroundImage;
};
