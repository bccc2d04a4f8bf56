// The look and feel: film-strip frame arithmetic, the vector knob, fonts and
// their fallback, buttons, alert button widths and bold menu items.

#include "EditorFixtures.h"
#include "OndrixLookAndFeel.h"

#include <BinaryData.h>

#include <gtest/gtest.h>

#include <memory>

namespace
{
class LookAndFeelTest : public etest::GuiSuite
{
protected:
    // Builds a stripe with the knob's 129 frames and the given frame size, setting no image,
    // because placeFrame only needs the geometry.
    static OndrixLookAndFeel::Stripe strip (int width, int frameHeight)
    {
        OndrixLookAndFeel::Stripe s;
        s.frames = 129;
        s.frameWidth = width;
        s.frameHeight = frameHeight;
        return s;
    }
};

juce::Image blank (int w, int h)
{
    // The true argument clears the image to transparent, so any alpha found after drawing came
    // from the call under test.
    juce::Image image (juce::Image::ARGB, w, h, true);
    return image;
}
} // namespace

// These sizes are those of the embedded images as the look and feel loads them; a change of
// artwork changes them.
TEST_F (LookAndFeelTest, StripsLoadWith129Frames)
{
    OndrixLookAndFeel lnf;
    EXPECT_EQ (lnf.knobStripe.frames, 129);
    EXPECT_EQ (lnf.knobStripe.frameWidth, 184);
    EXPECT_EQ (lnf.knobStripe.frameHeight, 196);
    EXPECT_EQ (lnf.wheelStripe.frames, 129);
    EXPECT_EQ (lnf.wheelStripe.frameWidth, 200);
    EXPECT_EQ (lnf.wheelStripe.frameHeight, 482);
    EXPECT_EQ (lnf.menuBackImage.getBounds(), juce::Rectangle<int> (0, 0, 504, 64));
    EXPECT_EQ (lnf.settingsBackImage.getBounds(), juce::Rectangle<int> (0, 0, 300, 38));
    EXPECT_EQ (lnf.backgroundBand.getBounds(), juce::Rectangle<int> (0, 0, 2000, 700));
}

TEST_F (LookAndFeelTest, FramePlacement)
{
    struct Case
    {
        int frameWidth, frameHeight;
        juce::Rectangle<int> target;
        float proportion;
        int frame;
        juce::Rectangle<int> drawn;
    };
    // The expected frame is the proportion times 128, rounded and clamped to 0..128: 0.5 gives 64,
    // 1/256 gives 0.5 and so 1, 3/256 gives 1.5 and so 2, 1.7 gives 128, and -0.2 gives 0. The
    // expected area is the frame scaled to fit and centred. For 184x196 in 78x73 the scale is
    // 73/196, so the width is 68.5, rounded to 69, and x is (78-69)/2, giving 5. For 200x482 in
    // 50x200 the scale is 0.25, so the height is 120.5, rounded to 121, and y is 20 + 39.5, giving
    // 60.
    const Case cases[] {
        { 184, 196, { 0, 0, 78, 73 }, 0.5f, 64, { 5, 0, 69, 73 } },
        { 184, 196, { 0, 0, 60, 60 }, 0.5f, 64, { 2, 0, 56, 60 } },
        { 200, 482, { 10, 20, 50, 200 }, 0.5f, 64, { 10, 60, 50, 121 } },
        { 184, 196, { 0, 0, 78, 73 }, 1.0f / 256.0f, 1, { 5, 0, 69, 73 } }, // 0.5 rounds up
        { 184, 196, { 0, 0, 78, 73 }, 3.0f / 256.0f, 2, { 5, 0, 69, 73 } },
        { 184, 196, { 0, 0, 78, 73 }, 1.0f, 128, { 5, 0, 69, 73 } },
        { 184, 196, { 0, 0, 78, 73 }, 1.7f, 128, { 5, 0, 69, 73 } },
        { 184, 196, { 0, 0, 78, 73 }, -0.2f, 0, { 5, 0, 69, 73 } },
    };
    for (const auto& c : cases)
    {
        // Each case's target and proportion appear in any failure message, since all cases share
        // one loop.
        SCOPED_TRACE (c.target.toString() + " p " + juce::String (c.proportion));
        const auto place = OndrixLookAndFeel::placeFrame (strip (c.frameWidth, c.frameHeight), c.target.getX(),
            c.target.getY(), c.target.getWidth(), c.target.getHeight(),
            c.proportion);
        EXPECT_EQ (place.frame, c.frame);
        EXPECT_EQ (place.area, c.drawn);
    }
    // Frame 64 of the knob strip is rows 12,544 to 12,739.
    EXPECT_EQ (64 * 196, 12544);
}

TEST_F (LookAndFeelTest, DrawStripeCopiesTheChosenFrame)
{
    // A strip whose frame k is filled with grey level k draws that level.
    OndrixLookAndFeel::Stripe s;
    // There are 129 frames of 4 rows each, so 516 rows, starting transparent.
    s.image = juce::Image (juce::Image::ARGB, 4, 129 * 4, true);
    {
        juce::Graphics g (s.image);
        for (int k = 0; k < 129; ++k)
        {
            // Frame k is filled with grey level k; k never exceeds 128, so the cast to uint8 keeps
            // it exact.
            g.setColour (juce::Colour (static_cast<juce::uint8> (k), static_cast<juce::uint8> (k), static_cast<juce::uint8> (k)));
            g.fillRect (0, k * 4, 4, 4);
        }
    }
    s.frames = 129;
    s.frameWidth = 4;
    s.frameHeight = 4;

    OndrixLookAndFeel lnf;
    // Each pair is a proportion and the grey level of the frame it should pick; 3/256 times 128 is
    // 1.5, which rounds to frame 2.
    for (const auto& [p, level] : { std::pair { 0.0f, 0 }, { 0.5f, 64 }, { 1.0f, 128 }, { 3.0f / 256.0f, 2 } })
    {
        auto target = blank (8, 8);
        juce::Graphics g (target);
        lnf.drawStripe (g, s, 0, 0, 8, 8, p);
        // Pixel (4,4) of the 8x8 target maps to the middle of the 4x4 frame, away from the edges
        // where a neighbouring frame's level could mix in.
        EXPECT_EQ (target.getPixelAt (4, 4).getRed(), level) << "p " << p;
        // Full alpha shows that the frame was drawn opaque over the transparent target.
        EXPECT_EQ (target.getPixelAt (4, 4).getAlpha(), 255);
    }
}

TEST_F (LookAndFeelTest, VectorKnobWithoutStrip)
{
    OndrixLookAndFeel lnf;
    // This default stripe holds no strip, so drawStripe draws the vector knob instead.
    const OndrixLookAndFeel::Stripe none;
    // In (0, 0, 78, 73): ellipse (4, 4, 70, 65), r 32.5, centre (39, 36.5).
    // At p 0.5 the pointer points left, from x 39 - 27.625 to 39 - 8.125.
    auto image = blank (78, 73);
    {
        juce::Graphics g (image);
        lnf.drawStripe (g, none, 0, 0, 78, 73, 0.5f);
    }
    // Eighteen pixels left of the centre lies between 8.125 and 27.625 out, so it falls on the
    // pointer.
    EXPECT_EQ (image.getPixelAt (39 - 18, 36).getRed(), 255);              // on the pointer
    EXPECT_EQ (image.getPixelAt (39 + 18, 36), juce::Colour (0xff2a2a2a)); // fill, right of centre
    EXPECT_EQ (image.getPixelAt (39, 36 - 18), juce::Colour (0xff2a2a2a)); // fill, above centre
    EXPECT_EQ (image.getPixelAt (1, 1).getAlpha(), 0);                     // outside the ellipse
    EXPECT_EQ (image.getPixelAt (39 - 6, 36), juce::Colour (0xff2a2a2a));  // the pointer starts 8.125 out

    // At p 1 it points up and to the right.
    auto up = blank (78, 73);
    {
        juce::Graphics g (up);
        lnf.drawStripe (g, none, 0, 0, 78, 73, 1.0f);
    }
    // (51, 24) is 12 right of and 12 above the centre, about 17 pixels out, inside the pointer's
    // span.
    EXPECT_EQ (up.getPixelAt (39 + 12, 36 - 12).getRed(), 255);
    // The pixel that was on the pointer at p 0.5 is no longer red.
    EXPECT_NE (up.getPixelAt (39 - 18, 36).getRed(), 255);
}

TEST_F (LookAndFeelTest, FontsAreTheEmbeddedOnesAtTheirHeights)
{
    OndrixLookAndFeel lnf;
    ASSERT_NE (lnf.regularTypeface, nullptr);
    ASSERT_NE (lnf.boldTypeface, nullptr);
    ASSERT_NE (lnf.titleTypeface, nullptr);

    const auto header = lnf.sectionHeaderFont();
    EXPECT_EQ (header.getTypefacePtr(), lnf.boldTypeface);
    EXPECT_FLOAT_EQ (header.getHeight(), 15.0f);
    EXPECT_EQ (lnf.getAlertWindowTitleFont().getTypefacePtr(), lnf.boldTypeface);
    EXPECT_EQ (lnf.getAlertWindowMessageFont().getTypefacePtr(), lnf.boldTypeface);
    EXPECT_EQ (lnf.getAlertWindowFont().getTypefacePtr(), lnf.boldTypeface);

    // Labels use Play Regular 13 whatever their own font.
    juce::Label label;
    // The label's own italic font of height 40 must not reach the result.
    label.setFont (juce::Font (40.0f, juce::Font::italic));
    const auto labelFont = lnf.getLabelFont (label);
    EXPECT_EQ (labelFont.getTypefacePtr(), lnf.regularTypeface);
    EXPECT_FLOAT_EQ (labelFont.getHeight(), 13.0f);
    // "Play" is the family name carried by the embedded font data.
    EXPECT_EQ (labelFont.getTypefaceName(), "Play");
}

TEST_F (LookAndFeelTest, FontDataWithoutAFontIsRefused)
{
    // On Linux the system hands back a typeface even for this; it has no glyphs.
    const char junk[] = "this is no TrueType file at all, only text";
    // This text would reach the system as font data, so loadTypeface must refuse it itself rather
    // than return a typeface with no glyphs.
    EXPECT_EQ (OndrixLookAndFeel::loadTypeface (junk, sizeof (junk)), nullptr);
    // The block holds only the first 64 bytes of a valid font.
    juce::MemoryBlock truncated (BinaryData::PlayRegular_ttf, 64);
    EXPECT_EQ (OndrixLookAndFeel::loadTypeface (truncated.getData(), truncated.getSize()), nullptr);
    EXPECT_EQ (OndrixLookAndFeel::loadTypeface (nullptr, 0), nullptr);
    EXPECT_NE (OndrixLookAndFeel::loadTypeface (BinaryData::PlayRegular_ttf,
                   static_cast<size_t> (BinaryData::PlayRegular_ttfSize)),
        nullptr);

    // With a typeface missing, text falls back to the default font, which draws.
    OndrixLookAndFeel lnf;
    // This simulates a bold face that failed to load; the header font must still have height 15.
    lnf.boldTypeface = nullptr;
    const auto fallback = lnf.sectionHeaderFont();
    EXPECT_FLOAT_EQ (fallback.getHeight(), 15.0f);
    auto image = blank (120, 30);
    {
        juce::Graphics g (image);
        g.setColour (juce::Colours::white);
        g.setFont (fallback);
        g.drawText ("Visible", image.getBounds(), juce::Justification::centred);
    }
    // Counts the pixels more than half opaque; more than 40 means the fallback font really drew
    // glyphs.
    int lit = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            lit += image.getPixelAt (x, y).getAlpha() > 128 ? 1 : 0;
    EXPECT_GT (lit, 40);
}

TEST_F (LookAndFeelTest, BoldMenuItemsAreExactTexts)
{
    OndrixLookAndFeel lnf;
    lnf.boldMenuItems = { "Save Preset As..." };
    int boldWidth = 0, plainWidth = 0, h = 0;
    // After measuring, boldItemActive is back to false, so the bold state does not leak into the
    // items measured next.
    lnf.getIdealPopupMenuItemSize ("Save Preset As...", false, 24, boldWidth, h);
    EXPECT_FALSE (lnf.boldItemActive);
    lnf.getIdealPopupMenuItemSize ("save preset as...", false, 24, plainWidth, h);
    int sameCaseNotListed = 0;
    lnf.boldMenuItems.clear();
    // The same text, measured once it is no longer listed, comes out narrower. This shows the
    // first measurement used the bold face, and that the lower-case text did not match.
    lnf.getIdealPopupMenuItemSize ("Save Preset As...", false, 24, sameCaseNotListed, h);
    EXPECT_GT (boldWidth, sameCaseNotListed); // Play Bold is wider than Play Regular
    EXPECT_FALSE (lnf.boldItemActive);
    EXPECT_EQ (lnf.getPopupMenuFont().getTypefacePtr(), lnf.regularTypeface);
    EXPECT_FLOAT_EQ (lnf.getPopupMenuFont().getHeight(), 15.0f);
}

TEST_F (LookAndFeelTest, AlertButtonsShareTheWidestWidthOfAtLeast96)
{
    OndrixLookAndFeel lnf;
    juce::AlertWindow alert ("t", "m", juce::MessageBoxIconType::NoIcon);
    alert.setLookAndFeel (&lnf);
    juce::TextButton a ("OK"), b ("Cancel");
    juce::TextButton wide ("A much longer button text here");
    // Two short texts each get the minimum width of 96.
    EXPECT_EQ (lnf.getWidthsForTextButtons (alert, { &a, &b }), juce::Array<int> ({ 96, 96 }));
    // When one text needs more than 96, every button gets that width.
    const auto widths = lnf.getWidthsForTextButtons (alert, { &a, &wide });
    ASSERT_EQ (widths.size(), 2);
    EXPECT_GT (widths[0], 96);
    EXPECT_EQ (widths[0], widths[1]);
    EXPECT_TRUE (lnf.getWidthsForTextButtons (alert, {}).isEmpty());
    // Detaches the look and feel so the alert keeps no pointer to it.
    alert.setLookAndFeel (nullptr);
}

TEST_F (LookAndFeelTest, ButtonStyles)
{
    OndrixLookAndFeel lnf;
    // Paints only the button background into a fresh transparent 40x20 image; the callers sample
    // its centre.
    auto paint = [&] (juce::Button& button, bool highlighted, bool down) {
        auto image = blank (40, 20);
        juce::Graphics g (image);
        lnf.drawButtonBackground (g, button, juce::Colours::red, highlighted, down);
        return image;
    };

    // Flat: nothing unless down.
    juce::TextButton flat ("x");
    flat.setSize (40, 20);
    OndrixLookAndFeel::markAsFlatButton (flat);
    EXPECT_EQ (paint (flat, true, false).getPixelAt (20, 10).getAlpha(), 0);
    // Pressing draws a faint layer with alpha 0x14 where the idle flat button draws nothing.
    EXPECT_EQ (paint (flat, false, true).getPixelAt (20, 10).getAlpha(), 0x14);
    // A toggle that is on looks held down.
    flat.setToggleState (true, juce::dontSendNotification);
    EXPECT_EQ (paint (flat, false, false).getPixelAt (20, 10).getAlpha(), 0x14);
    EXPECT_EQ (paint (flat, true, true).getPixelAt (20, 10).getAlpha(), 0x14);

    // Plain: the bar image stretched; pressing darkens it.
    juce::TextButton plain ("x");
    plain.setSize (40, 20);
    // The stretched bar image is opaque, and pressing gives a darker centre.
    const auto up = paint (plain, false, false).getPixelAt (20, 10);
    const auto pressed = paint (plain, false, true).getPixelAt (20, 10);
    EXPECT_EQ (up.getAlpha(), 255);
    EXPECT_LT (pressed.getBrightness(), up.getBrightness());
    EXPECT_EQ (paint (plain, true, false).getPixelAt (20, 10), up); // highlighting draws nothing
    plain.setToggleState (true, juce::dontSendNotification);
    // A plain toggle that is on paints exactly as when pressed.
    EXPECT_EQ (paint (plain, false, false).getPixelAt (20, 10), pressed);

    // Inside a dialog: an outline, filled while highlighted or down.
    juce::AlertWindow alert ("t", "m", juce::MessageBoxIconType::NoIcon);
    juce::TextButton inDialog ("x");
    inDialog.setSize (40, 20);
    // Being a child of an AlertWindow switches the button to the dialog style.
    alert.addAndMakeVisible (inDialog);
    EXPECT_EQ (paint (inDialog, false, false).getPixelAt (20, 10).getAlpha(), 0);
    EXPECT_EQ (paint (inDialog, true, true).getPixelAt (20, 10).getAlpha(), 0x38);
    EXPECT_EQ (paint (inDialog, true, false).getPixelAt (20, 10).getAlpha(), 0x1a);
    // Pixel (20, 1) is near the top edge, on the outline, which shows even when the button is
    // idle.
    EXPECT_GT (paint (inDialog, false, false).getPixelAt (20, 1).getAlpha(), 0x80);

    // A flat button inside an alert window keeps the flat style.
    OndrixLookAndFeel::markAsFlatButton (inDialog);
    // The flat mark takes precedence over the dialog style.
    EXPECT_EQ (paint (inDialog, true, false).getPixelAt (20, 10).getAlpha(), 0);
    alert.removeChildComponent (&inDialog);
}

TEST_F (LookAndFeelTest, WheelUsesItsStripOnlyForWheelSliders)
{
    OndrixLookAndFeel lnf;
    juce::Slider wheel (juce::Slider::LinearVertical, juce::Slider::NoTextBox);
    wheel.setRange (0.0, 1.0);
    wheel.setValue (1.0);
    // The "wheel" property is what selects strip drawing for a linear slider.
    wheel.getProperties().set ("wheel", true);
    wheel.setSize (50, 121);

    auto draw = [&] (juce::Slider& s) {
        auto image = blank (50, 121);
        juce::Graphics g (image);
        // The position arguments are the same on every call, so the frame drawn follows the
        // slider's value within its range.
        lnf.drawLinearSlider (g, 0, 0, 50, 121, 0.0f, 0.0f, 121.0f, juce::Slider::LinearVertical, s);
        return image;
    };
    // The wheel's top frame region is drawn from the strip: frame 128 differs from frame 0.
    const auto atTop = draw (wheel);
    wheel.setValue (0.0);
    const auto atBottom = draw (wheel);
    int differing = 0;
    for (int y = 0; y < 121; ++y)
        for (int x = 0; x < 50; ++x)
            differing += atTop.getPixelAt (x, y) != atBottom.getPixelAt (x, y) ? 1 : 0;
    // Value 1 draws frame 128 and value 0 draws frame 0; more than 50 differing pixels shows the
    // two frames really differ.
    EXPECT_GT (differing, 50);

    // A range whose maximum equals its minimum shows frame 0.
    juce::Slider flatRange (juce::Slider::LinearVertical, juce::Slider::NoTextBox);
    flatRange.getProperties().set ("wheel", true);
    // A range of zero width must draw exactly the image drawn at value 0.
    flatRange.setRange (0.5, 0.5, 0.0);
    const auto same = draw (flatRange);
    int unlike = 0;
    for (int y = 0; y < 121; ++y)
        for (int x = 0; x < 50; ++x)
            unlike += same.getPixelAt (x, y) != atBottom.getPixelAt (x, y) ? 1 : 0;
    EXPECT_EQ (unlike, 0);

    // Without the property (or with it false) the framework draws the slider.
    wheel.getProperties().set ("wheel", false);
    const auto framework = draw (wheel);
    int alike = 0;
    for (int y = 0; y < 121; ++y)
        for (int x = 0; x < 50; ++x)
            alike += framework.getPixelAt (x, y) == atBottom.getPixelAt (x, y) ? 1 : 0;
    // At least one pixel differing from the strip's frame 0 shows the framework drew the slider
    // instead.
    EXPECT_LT (alike, 50 * 121);
}
