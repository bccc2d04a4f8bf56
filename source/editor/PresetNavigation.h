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

// What a step did: whether a preset was loaded, and the presets passed over on
// the way because they could not be loaded, in the order they were tried.
struct StepResult
{
    bool loaded = false;
    juce::StringArray skipped;

    explicit operator bool() const noexcept { return loaded; }
};

// Loads the neighbour of the current preset, read afresh from the folder; a
// preset that fails to load is stepped over to the next one in the same
// direction. Each preset is tried at most once, the current one last, so when
// no other preset loads the step reloads the current one; when none loads at
// all nothing changes. Nothing is loaded from an empty list.
StepResult step (PresetManager& manager, Direction direction);
} // namespace presetnav
