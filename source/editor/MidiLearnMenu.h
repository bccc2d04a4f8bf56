#pragma once

#include "MidiLearn.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The right-click menu of every knob and switch: learn (or cancel learning) a
// controller for the parameter, forget its controllers, clear every binding.
namespace midimenu
{
enum ItemId
{
    learnItem = 1,
    forgetItem = 2,
    clearAllItem = 3
};

// What the menu offers for one parameter, as taken when it is built.
struct Contents
{
    juce::PopupMenu menu;
    // The parameter was the armed one: item 1 then cancels learning.
    bool wasArmed = false;
};

// A click that opens the menu: the right button, or any button with ctrl
// held, on every platform (the framework's own test leaves ctrl out on Linux).
inline bool isPopupClick (const juce::ModifierKeys& mods) noexcept
{
    return mods.isRightButtonDown() || mods.isCtrlDown();
}

// The menu for paramId in the map's current state (no look and feel set).
Contents build (const MidiLearn&, const juce::String& paramId);
// Carries out the menu's result; 0 (dismissed) and unknown results do nothing.
void handleResult (MidiLearn&, const juce::String& paramId, bool wasArmed, int result);
} // namespace midimenu

// Shows the menu next to target and returns at once; the choice is handled on
// the message thread, never after target is gone (see EditorMenus.h). Shows
// nothing without a MIDI-learn object, an ID or a target.
void showMidiLearnMenu (MidiLearn* midiLearn, const juce::String& paramId, juce::Component* target,
    juce::LookAndFeel& lnf);
