#include "PresetNavigation.h"

namespace presetnav
{
int stepTarget (const juce::StringArray& names, const juce::String& current, Direction direction)
{
    const int count = names.size();
    if (count == 0)
        return -1;

    // StringArray::indexOf ignores nothing by default: letter case counts.
    const int index = names.indexOf (current);
    if (index < 0)
        return 0;

    return direction == Direction::next ? (index + 1) % count : (index + count - 1) % count;
}

StepResult step (PresetManager& manager, Direction direction)
{
    const auto bank = manager.currentBankName;
    const auto presets = manager.listPresets (bank);
    const int count = static_cast<int> (presets.size());
    if (count == 0)
        return {};

    // The current preset's own file where it is listed under the current name,
    // so presets whose names are shown alike are told apart; otherwise its name.
    int first = -1;
    if (manager.currentPresetFile != juce::File())
        for (int i = 0; i < count && first < 0; ++i)
            if (const auto& [name, file] = presets[static_cast<std::size_t> (i)];
                file == manager.currentPresetFile && name == manager.currentPresetName)
                first = direction == Direction::next ? (i + 1) % count : (i + count - 1) % count;
    if (first < 0)
    {
        juce::StringArray names;
        for (const auto& preset : presets)
            names.add (preset.name);
        first = stepTarget (names, manager.currentPresetName, direction);
    }

    const int stride = direction == Direction::next ? 1 : count - 1;
    StepResult result;
    for (int tried = 0, index = first; tried < count; ++tried, index = (index + stride) % count)
    {
        const auto& preset = presets[static_cast<std::size_t> (index)];
        if (manager.loadListedPreset (bank, preset))
        {
            result.loaded = true;
            break;
        }
        result.skipped.add (preset.name);
    }
    return result;
}
} // namespace presetnav
