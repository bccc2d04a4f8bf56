#pragma once

#include "OndrixLookAndFeel.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

class OndrixAudioProcessor;

// The plug-in's window. One panel, built once on a fixed canvas, is shown at
// any window size through a uniform scale; the scale is kept in the state
// tree's "uiScale" property.
class OndrixAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    static constexpr int kCanvasWidth = 1290;
    static constexpr int kCanvasHeight = 778;
    static constexpr double kAspect = static_cast<double> (kCanvasWidth) / kCanvasHeight;
    static constexpr int kMinWidth = kCanvasWidth / 2;
    static constexpr int kMinHeight = kCanvasHeight / 2;
    static constexpr int kMaxWidth = kCanvasWidth * 2;
    static constexpr int kMaxHeight = kCanvasHeight * 2;
    static constexpr double kMinScale = 0.5;
    static constexpr double kMaxScale = 2.0;
    static constexpr float kDefaultScale = 0.9f;
    static constexpr juce::uint32 kWindowColour = 0xff1a1712;

    // The panel with every control, on the canvas; the editor's only child.
    class ContentPanel : public juce::Component
    {
    public:
        explicit ContentPanel (OndrixAudioProcessor&);
        ~ContentPanel() override;

        void paint (juce::Graphics&) override;

        // The parameter under the mouse, for the readout; empty for none.
        void setHoveredParameter (const juce::String& paramId) { hoveredParameter = paramId; }
        const juce::String& getHoveredParameter() const noexcept { return hoveredParameter; }

        // First member: every component of the panel uses it and goes before it.
        OndrixLookAndFeel lookAndFeel;
        OndrixAudioProcessor& processor;
        juce::Image background;
        juce::Image woodLeft;
        juce::Image woodRight;

    private:
        juce::String hoveredParameter;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ContentPanel)
    };

    explicit OndrixAudioProcessorEditor (OndrixAudioProcessor&);
    ~OndrixAudioProcessorEditor() override;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    // Reports the parameter of the knob or switch unit at or above c.
    void updateHover (juce::Component* c);

    // The start scale: "uiScale" limited to the scale range, then fitted to
    // the main display's user area (which may take it below the range).
    static double startScale (const juce::var& storedScale, juce::Rectangle<int> mainUserArea);
    // The display fit of a proposed size: the display that overlaps the
    // window's current screen bounds most (the later one on a tie, the last
    // when none overlaps) limits the size, keeping the aspect ratio.
    static juce::Rectangle<int> fitToDisplays (juce::Rectangle<int> bounds, juce::Rectangle<int> ownerScreenBounds,
                                               const juce::Array<juce::Displays::Display>& displays);

    OndrixAudioProcessor& audioProcessor;
    ContentPanel content;
    std::unique_ptr<juce::ComponentBoundsConstrainer> constrainer;
    bool initialised = false;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OndrixAudioProcessorEditor)
};
