#pragma once

#include "MidiLearn.h"
#include "OndrixLookAndFeel.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

// A rotary slider that can pass every dragged value through a snap function
// and that hands a popup-menu click to its owner instead of moving.
class SnappableSlider : public juce::Slider
{
public:
    SnappableSlider() = default;
    ~SnappableSlider() override;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    double snapValue (double attemptedValue, juce::Slider::DragMode) override;

    // Maps a dragged value (in the parameter's units) to the value to use.
    std::function<double (double)> snapFunction;
    // Called instead of the slider's own handling on a popup-menu click.
    std::function<void()> onRightClick;

private:
    // The current press went to onRightClick: its drag and release move nothing.
    bool pressWentToMenu = false;
};

// One knob of the panel: a film-strip rotary slider bound to one parameter,
// its caption in the bottom 15 pixels. A popup-menu click opens the MIDI-learn
// menu of the parameter.
class KnobUnit : public juce::Component
{
public:
    static constexpr int kLabelStrip = 15;
    static constexpr int kCellWidth = 78;
    static constexpr int kCellHeight = 88;

    KnobUnit (juce::AudioProcessorValueTreeState& parameterStore, const juce::String& parameterId,
        const juce::String& caption, OndrixLookAndFeel& look);
    ~KnobUnit() override;

    // Given once, after the panel is built; until then popup clicks do nothing.
    void setMidiLearn (MidiLearn* learn) { midiLearn = learn; }

    void mouseDown (const juce::MouseEvent&) override;
    void resized() override;

    MidiLearn* midiLearn = nullptr;
    OndrixLookAndFeel& lnf;
    SnappableSlider slider;
    juce::Label label;
    // Declared after the slider: it goes first.
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;
    juce::String paramId;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KnobUnit)
};
