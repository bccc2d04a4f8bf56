#pragma once

// A preset folder under the test program's private HOME, filled per test with
// presets whose cutoff tells them apart.

#include "../presets/PresetTestSupport.h"

#include <memory>
#include <string>

namespace etest
{
class PresetFolder : public ptest::CleanFolders
{
protected:
    void SetUp() override
    {
        ptest::CleanFolders::SetUp();
        store = std::make_unique<ptest::StoreProcessor>();
        store->manager.onPresetStateChanged = [this] { ++stateChanges; };
    }

    void TearDown() override
    {
        store.reset();
        ptest::CleanFolders::TearDown();
    }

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

    PresetManager& manager() { return store->manager; }
    float cutoff() { return store->raw ("cutoff"); }

    std::unique_ptr<ptest::StoreProcessor> store;
    int stateChanges = 0;
};
} // namespace etest
