#pragma once

#include <juce_audio_utils/juce_audio_utils.h>

// The panel's playable keyboard: the framework's keyboard working on the
// processor's keyboard state (so a click plays the voice exactly as a host's
// note does, and the host's notes light the keys), drawn with a soft shadow
// under the black keys and no note names on the white ones.
class StyledKeyboard : public juce::MidiKeyboardComponent
{
public:
    static constexpr int kLowestNote = 36;
    static constexpr int kHighestNote = 72;
    // 22 white keys fill the 729-pixel keyboard area without scrolling.
    static constexpr float kKeyWidth = 33.12f;
    static constexpr juce::uint32 kShadowColour = 0x80000000;
    static constexpr int kShadowRadius = 5;
    static constexpr int kShadowDrop = 3;

    explicit StyledKeyboard (juce::MidiKeyboardState& keyboardState);
    ~StyledKeyboard() override;

    // Three octaves from C, all in view, no scroll buttons. The panel calls it
    // once, after its sections and the mod wheel are built.
    void showPlayableRange();

    void drawBlackNote (int midiNoteNumber, juce::Graphics&, juce::Rectangle<float> area, bool isDown, bool isOver,
        juce::Colour noteFillColour) override;
    juce::String getWhiteNoteText (int midiNoteNumber) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StyledKeyboard)
};
