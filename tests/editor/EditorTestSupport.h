#pragma once

// A preset folder under the test program's private HOME, filled per test with
// presets whose cutoff tells them apart.

#include "../presets/PresetTestSupport.h"

#include <memory>
#include <string>

namespace etest
{
class PresetFolder : public ptest::StoreInCleanFolders
{
protected:
    static void addPreset (const char* relativePath, const char* cutoff = "0.5") { ptest::addPreset (relativePath, cutoff); }

    void setCurrent (const juce::String& bank, const juce::String& name)
    {
        manager().currentBankName = bank;
        manager().currentPresetName = name;
    }

    float cutoff() { return store->raw ("cutoff"); }
};
} // namespace etest
