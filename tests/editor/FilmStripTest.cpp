// The film strips of the look and feel: decoded a frame at a time as frames
// are drawn, shared by the look-and-feel objects and kept with the background
// while a plug-in instance lives, and drawn exactly as the embedded PNG
// decoded whole.

#include "EditorFixtures.h"
#include "OndrixLookAndFeel.h"

#include <BinaryData.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ostream>

namespace
{
using Stripe = OndrixLookAndFeel::Stripe;
constexpr int kLastFrame = OndrixLookAndFeel::kStripFrames - 1;

// One strip, and how the editor draws one of its frames into a rectangle.
struct StripCase
{
    const char* name;
    Stripe OndrixLookAndFeel::*member;
    const char* data;
    int size;
    bool wheel;
};

const StripCase kStrips[] {
    { "knob", &OndrixLookAndFeel::knobStripe, BinaryData::knob_small_129fr_png, BinaryData::knob_small_129fr_pngSize, false },
    { "wheel", &OndrixLookAndFeel::wheelStripe, BinaryData::wheel_129fr_png, BinaryData::wheel_129fr_pngSize, true },
};

void PrintTo (const StripCase& c, std::ostream* out) { *out << c.name; }

// Draws frame k as the knob's slider or the mod wheel asks for it.
void drawFrame (OndrixLookAndFeel& lnf, const StripCase& c, juce::Graphics& g, int width, int height, int frame)
{
    const float proportion = static_cast<float> (frame) / static_cast<float> (kLastFrame);
    if (! c.wheel)
    {
        juce::Slider knob (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
        lnf.drawRotarySlider (g, 0, 0, width, height, proportion, 0.0f, 0.0f, knob);
        return;
    }
    juce::Slider wheel (juce::Slider::LinearVertical, juce::Slider::NoTextBox);
    wheel.getProperties().set ("wheel", true);
    wheel.setRange (0.0, kLastFrame, 0.0);
    wheel.setValue (frame, juce::dontSendNotification);
    lnf.drawLinearSlider (g, 0, 0, width, height, 0.0f, 0.0f, 0.0f, juce::Slider::LinearVertical, wheel);
}

bool rowsEqual (const juce::Image& a, int rowA, const juce::Image& b, int rowB, int rows)
{
    const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData db (b, juce::Image::BitmapData::readOnly);
    const auto bytes = static_cast<std::size_t> (da.width * da.pixelStride);
    if (da.width != db.width || da.pixelStride != db.pixelStride)
        return false;
    for (int y = 0; y < rows; ++y)
        if (std::memcmp (da.getLinePointer (rowA + y), db.getLinePointer (rowB + y), bytes) != 0)
            return false;
    return true;
}

// Frames of the strip's image that hold any pixel that is not fully transparent.
int framesWithPixels (const Stripe& s)
{
    const juce::Image::BitmapData data (s.image, juce::Image::BitmapData::readOnly);
    const auto bytes = static_cast<std::size_t> (data.width * data.pixelStride);
    int count = 0;
    for (int k = 0; k < s.frames; ++k)
    {
        bool any = false;
        for (int y = k * s.frameHeight; y < (k + 1) * s.frameHeight && ! any; ++y)
        {
            const auto* line = data.getLinePointer (y);
            any = std::any_of (line, line + bytes, [] (juce::uint8 b) { return b != 0; });
        }
        count += any ? 1 : 0;
    }
    return count;
}

// Draws frame k at the strip's own size.
void drawFrame (OndrixLookAndFeel& lnf, const StripCase& c, int frame)
{
    const auto& s = lnf.*(c.member);
    juce::Image target (juce::Image::ARGB, s.frameWidth, s.frameHeight, true);
    juce::Graphics g (target);
    drawFrame (lnf, c, g, s.frameWidth, s.frameHeight, frame);
}

// The key the framework's image cache files embedded data under.
juce::int64 backgroundHash()
{
    return static_cast<juce::int64> (reinterpret_cast<juce::pointer_sized_int> (BinaryData::background_png));
}

class FilmStripTest : public etest::GuiSuite, public ::testing::WithParamInterface<StripCase>
{
protected:
    void drawAt (OndrixLookAndFeel& lnf, int frame) { drawFrame (lnf, GetParam(), frame); }
};

class EditorImagesTest : public etest::GuiSuite
{
};
} // namespace

// Opening an editor decodes only the frames its controls show, not the whole
// strip, whatever the framework's image cache still holds.
TEST_P (FilmStripTest, DecodesOnlyTheFramesDrawn)
{
    juce::ImageCache::releaseUnusedImages();
    OndrixLookAndFeel lnf;
    const auto& s = lnf.*(GetParam().member);
    ASSERT_EQ (s.frames, OndrixLookAndFeel::kStripFrames);
    EXPECT_EQ (framesWithPixels (s), 0);
    for (const int frame : { 0, 64, kLastFrame, 64 })
        drawAt (lnf, frame);
    EXPECT_EQ (framesWithPixels (s), 3);
}

// Two editors open at once decode a strip once: the second look and feel
// has the first one's pixels, frames drawn by the first included, even after
// the image cache let go of everything unused.
TEST_P (FilmStripTest, LookAndFeelsAliveTogetherShareOneStrip)
{
    juce::ImageCache::releaseUnusedImages();
    OndrixLookAndFeel first;
    drawAt (first, 10);
    juce::ImageCache::releaseUnusedImages();
    OndrixLookAndFeel second;
    const auto& a = first.*(GetParam().member);
    const auto& b = second.*(GetParam().member);
    EXPECT_EQ (b.image.getPixelData(), a.image.getPixelData());
    EXPECT_EQ (framesWithPixels (b), 1);
}

// Every frame drawn at its own size is the embedded PNG's frame, decoded whole
// by the framework's reader, pixel for pixel; so is the strip image afterwards.
TEST_P (FilmStripTest, EveryFrameIsTheEmbeddedStripsPixelForPixel)
{
    const auto whole = juce::ImageFileFormat::loadFrom (GetParam().data, static_cast<std::size_t> (GetParam().size));
    ASSERT_TRUE (whole.isValid());
    OndrixLookAndFeel lnf;
    const auto& s = lnf.*(GetParam().member);
    ASSERT_EQ (s.image.getBounds(), whole.getBounds());
    int different = 0;
    for (int frame = 0; frame <= kLastFrame; ++frame)
    {
        juce::Image target (juce::Image::ARGB, s.frameWidth, s.frameHeight, true);
        {
            juce::Graphics g (target);
            drawFrame (lnf, GetParam(), g, s.frameWidth, s.frameHeight, frame);
        }
        different += rowsEqual (target, 0, whole, frame * s.frameHeight, s.frameHeight) ? 0 : 1;
    }
    EXPECT_EQ (different, 0);
    EXPECT_TRUE (rowsEqual (s.image, 0, whole, 0, whole.getHeight()));
}

INSTANTIATE_TEST_SUITE_P (Strips, FilmStripTest, ::testing::ValuesIn (kStrips),
    [] (const ::testing::TestParamInfo<StripCase>& strip) { return std::string (strip.param.name); });

// While a plug-in instance lives, an editor opened after the last one closed
// and the image cache let go finds the strips and the background decoded: the
// same pixels, the frames drawn before included.
TEST_F (EditorImagesTest, KeptWhileAProcessorLivesAfterTheEditorsAreGone)
{
    auto processor = std::make_unique<OndrixAudioProcessor>();
    const void* knobPixels = nullptr;
    {
        OndrixLookAndFeel first;
        knobPixels = first.knobStripe.image.getPixelData();
        drawFrame (first, kStrips[0], 10);
        drawFrame (first, kStrips[1], 20);
    }
    juce::ImageCache::releaseUnusedImages();
    EXPECT_TRUE (juce::ImageCache::getFromHashCode (backgroundHash()).isValid());

    OndrixLookAndFeel second;
    EXPECT_EQ (second.knobStripe.image.getPixelData(), knobPixels);
    EXPECT_EQ (framesWithPixels (second.knobStripe), 1);
    EXPECT_EQ (framesWithPixels (second.wheelStripe), 1);
}

// With no instance and no editor left, nothing of them is kept.
TEST_F (EditorImagesTest, ReleasedWithTheLastHolder)
{
    {
        auto processor = std::make_unique<OndrixAudioProcessor>();
        OndrixLookAndFeel lnf;
        drawFrame (lnf, kStrips[0], 10);
    }
    juce::ImageCache::releaseUnusedImages();
    EXPECT_FALSE (juce::ImageCache::getFromHashCode (backgroundHash()).isValid());
    OndrixLookAndFeel fresh;
    EXPECT_EQ (framesWithPixels (fresh.knobStripe), 0);
}
