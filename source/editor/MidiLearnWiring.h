#pragma once

#include "MidiLearn.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// Connects the editor's controls and its status line to the processor's
// MIDI-learn object: the walk that gives every knob and switch unit the object
// (their right-click menu needs it), and the banner shown while a parameter
// waits for a controller.
namespace learnwiring
{
// Gives midiLearn to every KnobUnit and SwitchUnit below root, at any depth,
// depth first in child order (each child before its own children).
void connectUnits (juce::Component& root, MidiLearn* midiLearn);

// "MIDI Learn: <name> - move a control" while a parameter is armed (its name
// cut to 32 characters; an empty name when the armed position names no ranged
// parameter), empty otherwise. Reads the armed position once.
juce::String bannerText (const MidiLearn&);

// What MidiLearn::onChange runs: composes the banner and hands it to show.
// The caller owns both objects and empties onChange before either goes.
std::function<void()> makeBannerCallback (const MidiLearn&, std::function<void (const juce::String&)> show);
} // namespace learnwiring
