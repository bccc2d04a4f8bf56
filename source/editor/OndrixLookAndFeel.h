#pragma once

#include "FilmStrip.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// The editor's drawing style: the embedded fonts and images in decoded form,
// the palette, film-strip knobs and mod wheel, buttons, alert windows and
// popup menus. Never installed as the default look and feel: components opt in.
class OndrixLookAndFeel : public juce::LookAndFeel_V4
{
public:
    // One film strip: equally tall frames stacked top to bottom in one image.
    // With a frame source, a frame is decoded into the image when first drawn.
    struct Stripe
    {
        juce::Image image;
        int frames = 1;
        int frameWidth = 1;
        int frameHeight = 1;
        std::shared_ptr<FilmStrip> frameSource;
    };

    // Where one frame of a strip goes: the frame's index and the rectangle it
    // is drawn into (aspect kept, centred in the target).
    struct FramePlacement
    {
        int frame = 0;
        juce::Rectangle<int> area;
    };

    static constexpr int kStripFrames = 129;

    OndrixLookAndFeel();
    ~OndrixLookAndFeel() override;

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
        bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted,
        bool shouldDrawButtonAsDown) override;
    void drawAlertBox (juce::Graphics&, juce::AlertWindow&, const juce::Rectangle<int>& textArea,
        juce::TextLayout&) override;
    juce::Array<int> getWidthsForTextButtons (juce::AlertWindow&, const juce::Array<juce::TextButton*>&) override;
    juce::Font getAlertWindowTitleFont() override;
    juce::Font getAlertWindowMessageFont() override;
    juce::Font getAlertWindowFont() override;
    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    void drawPopupMenuItem (juce::Graphics&, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
        bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
        const juce::String& shortcutKeyText, const juce::Drawable* icon,
        const juce::Colour* textColour) override;
    juce::Font getPopupMenuFont() override;
    void getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardMenuItemHeight,
        int& idealWidth, int& idealHeight) override;
    juce::Font getLabelFont (juce::Label&) override;
    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float minSliderPos,
        float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPosProportional,
        float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;

    // One frame of the strip for the proportion 0..1, or a vector knob when the
    // strip has no image.
    void drawStripe (juce::Graphics&, const Stripe&, int x, int y, int width, int height, float proportion);
    juce::Font sectionHeaderFont() const;
    // Selects the flat style for a button (no background unless pressed).
    static void markAsFlatButton (juce::Button&);

    // The frame and rectangle drawStripe uses for a strip with an image.
    static FramePlacement placeFrame (const Stripe&, int x, int y, int width, int height, float proportion);
    // A typeface made from font file data, or null when the data holds no
    // usable font (the system would otherwise hand back a typeface without glyphs).
    static juce::Typeface::Ptr loadTypeface (const void* data, size_t size);

    Stripe knobStripe;
    Stripe wheelStripe;
    juce::Image menuBackImage;
    juce::Image settingsBackImage;
    juce::Image backgroundBand;
    juce::Typeface::Ptr regularTypeface;
    juce::Typeface::Ptr boldTypeface;
    juce::Typeface::Ptr titleTypeface;
    juce::StringArray boldMenuItems;
    bool boldItemActive = false;

private:
    // The process's one set of large images, held while this look and feel lives.
    std::shared_ptr<PanelImages> panelImages;

    void drawVectorKnob (juce::Graphics&, int x, int y, int width, int height, float proportion);
    static void drawFrame (juce::Graphics&, const Stripe&, int x, int y, int width, int height, float proportion);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OndrixLookAndFeel)
};
