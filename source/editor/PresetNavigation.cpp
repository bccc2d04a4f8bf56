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
    const auto names = bank.isEmpty() ? manager.getAllPresetNames() : manager.getPatchNamesInBank (bank);
    const int first = stepTarget (names, manager.currentPresetName, direction);
    if (first < 0)
        return {};

    const int count = names.size();
    const int stride = direction == Direction::next ? 1 : count - 1;
    StepResult result;
    for (int tried = 0, index = first; tried < count; ++tried, index = (index + stride) % count)
    {
        if (manager.loadPresetFromBank (bank, names[index]))
        {
            result.loaded = true;
            break;
        }
        result.skipped.add (names[index]);
    }
    return result;
}
} // namespace presetnav
