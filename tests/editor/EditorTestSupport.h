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
    // A preset file at a path relative to the preset folder ("Bank/Name.xml").
    static void addPreset (const char* relativePath, const char* cutoff = "0.5")
    {
        ptest::writeBytes (ptest::presetRoot().getChildFile (relativePath),
                           ptest::presetText ({ { "cutoff", cutoff } }));
    }

    void setCurrent (const juce::String& bank, const juce::String& name)
    {
        manager().currentBankName = bank;
        manager().currentPresetName = name;
    }

    float cutoff() { return store->raw ("cutoff"); }
};
} // namespace etest
