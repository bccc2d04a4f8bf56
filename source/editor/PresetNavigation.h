#pragma once

#include "PresetManager.h"

// The preset bar's "<" and ">": a step to the previous or next preset of the
// current bank, or among the presets without a bank when the current preset has
// none, wrapping around at both ends.
namespace presetnav
{
enum class Direction
{
    previous,
    next
};

// The index to load from `names` (sorted as the manager lists them), or -1 for
// an empty list. A current name not in the list (letter case counts, so "Init"
// or a name that differs only in case) leads to the first entry either way.
int stepTarget (const juce::StringArray& names, const juce::String& current, Direction direction);

// Loads the neighbour of the current preset, read afresh from the folder. True
// when a preset was loaded; false (and nothing changed) for an empty list or a
// preset that fails to load.
bool step (PresetManager& manager, Direction direction);
} // namespace presetnav
