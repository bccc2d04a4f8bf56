#pragma once

#include "MidiLearn.h"
#include "OndrixLookAndFeel.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

// A lever switch of two or three positions bound to a bool or choice
// parameter, with an optional extra value drawn at the middle position. It
// keeps no copy of the value: every paint and click reads the parameter.
class OndrixSwitch : public juce::Component,
                     private juce::AudioProcessorValueTreeState::Listener,
                     private juce::AsyncUpdater
{
public:
    static constexpr int kNoExtraValue = -1;
    static constexpr int kAlwaysLit = -1;

    OndrixSwitch (juce::AudioProcessorValueTreeState& parameterStore, const juce::String& parameterId,
        int numPositions, bool inverted, int offValueIndex, int extraValueIndex);
    ~OndrixSwitch() override;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    // Writes lever position k (the extra value when a click lands on the
    // middle position while the value is already there) as one gesture.
    void setPosition (int k, bool fromClick);

    // Steps between the first and the last value index.
    int steps() const noexcept;
    // The value index of the parameter's current value (0 without a parameter).
    int valueIndex() const;
    // The lever position drawn for the current value.
    int displayedPosition() const;
    // The lever position under a y coordinate of this component.
    int positionAt (int y) const;
    // The image paint draws for the current value.
    const juce::Image& currentImage() const;

    // Called with (old index, new index) after setPosition changed the parameter.
    std::function<void (int, int)> onPositionChanged;
    std::function<void()> onRightClick;

    juce::AudioProcessorValueTreeState& apvts;
    juce::String paramId;
    int positions;
    bool invert;
    int offIndex;
    int extraValue;
    juce::Image upImage, midImage, downImage;
    juce::Image upOnImage, midOnImage, downOnImage;

private:
    // Any thread, the audio thread included: only schedules a repaint on the
    // message thread (coalesced, without allocating).
    void parameterChanged (const juce::String&, float) override;
    void handleAsyncUpdate() override { repaint(); }

    juce::RangedAudioParameter* parameter() const { return apvts.getParameter (paramId); }

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OndrixSwitch)
};

// One switch of the panel: the lever with its caption in the bottom 15 pixels,
// an optional sub-label in the top 15 pixels and optional position labels in
// a 25-pixel column left of the lever.
class SwitchUnit : public juce::Component
{
public:
    static constexpr int kLabelStrip = 15;
    static constexpr int kPositionColumn = 25;
    static constexpr int kCellWidth = 78;
    static constexpr int kCellHeight = 52;
    static constexpr float kPositionLabelHeight = 10.0f;

    SwitchUnit (juce::AudioProcessorValueTreeState& parameterStore, const juce::String& parameterId,
        const juce::String& caption, OndrixLookAndFeel& look, int numPositions, bool inverted,
        const juce::String& subLabelText, const juce::StringArray& positionTexts, int offValueIndex,
        int extraValueIndex);
    ~SwitchUnit() override;

    // The size of the unit's cell in a section box, and its top caption strip.
    int cellWidth() const noexcept { return kCellWidth + (hasPositionLabels ? kPositionColumn : 0); }
    int cellTopInset() const noexcept { return hasSubLabel ? kLabelStrip : 0; }
    int cellHeight() const noexcept { return kCellHeight + cellTopInset(); }

    void setMidiLearn (MidiLearn*);

    void mouseDown (const juce::MouseEvent&) override;
    void resized() override;

    MidiLearn* midiLearn = nullptr;
    juce::String paramId;
    OndrixSwitch switchControl;
    OndrixLookAndFeel& lnf;
    juce::Label label;
    juce::Label subLabel;
    juce::Label positionLabels[3];
    bool hasSubLabel = false;
    bool hasPositionLabels = false;

private:
    void setUpLabel (juce::Label&, const juce::String& text, float height);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SwitchUnit)
};
