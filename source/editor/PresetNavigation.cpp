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

bool step (PresetManager& manager, Direction direction)
{
    const auto bank = manager.currentBankName;
    const auto names = bank.isEmpty() ? manager.getAllPresetNames() : manager.getPatchNamesInBank (bank);
    const int target = stepTarget (names, manager.currentPresetName, direction);
    if (target < 0)
        return false;

    return manager.loadPresetFromBank (bank, names[target]);
}
} // namespace presetnav
