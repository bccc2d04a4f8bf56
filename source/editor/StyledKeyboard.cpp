#include "StyledKeyboard.h"

StyledKeyboard::StyledKeyboard (juce::MidiKeyboardState& keyboardState)
    : juce::MidiKeyboardComponent (keyboardState, juce::KeyboardComponentBase::horizontalKeyboard)
{
}

StyledKeyboard::~StyledKeyboard() = default;

void StyledKeyboard::showPlayableRange()
{
    setAvailableRange (kLowestNote, kHighestNote);
    setLowestVisibleKey (kLowestNote);
    setScrollButtonsVisible (false);
}

void StyledKeyboard::drawBlackNote (int midiNoteNumber, juce::Graphics& g, juce::Rectangle<float> area, bool isDown,
    bool isOver, juce::Colour noteFillColour)
{
    // The shadow goes first, whatever the key's state, so it shows only on the
    // white keys around and below the black one.
    const juce::DropShadow shadow (juce::Colour (kShadowColour), kShadowRadius, { 0, kShadowDrop });
    shadow.drawForRectangle (g, area.toNearestInt());
    juce::MidiKeyboardComponent::drawBlackNote (midiNoteNumber, g, area, isDown, isOver, noteFillColour);
}

juce::String StyledKeyboard::getWhiteNoteText (int) { return {}; }
