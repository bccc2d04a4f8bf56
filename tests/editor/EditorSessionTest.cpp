// What the editor keeps of an instance across preset changes and sessions:
// the window's size outlives loads, steps, renames and imports, and a reopened
// session's preset line names the preset it plays.

#include "../presets/PresetTestSupport.h"
#include "EditorFixtures.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
using testing_support::runQueuedMessages;

// Each test starts from the factory banks as a new install unpacks them and
// leaves no preset folder behind, whatever it renamed or imported and
// wherever it stopped: the tests after it in the same program see the same
// folder.
class EditorSession : public etest::EditorFixture
{
protected:
    void SetUp() override
    {
        removePresetFolders();
        etest::EditorFixture::SetUp();
    }

    void TearDown() override
    {
        etest::EditorFixture::TearDown();
        removePresetFolders();
        importSource().deleteRecursively();
    }

    static void removePresetFolders()
    {
        ptest::presetRoot().deleteRecursively();
        ptest::legacyRoot().deleteRecursively();
    }

    // Where a test keeps files to import, outside the preset folder.
    static juce::File importSource() { return ptest::home().getChildFile ("import-source"); }

    void show()
    {
        editor->addToDesktop (0);
        editor->setVisible (true);
        ASSERT_TRUE (editor->isShowing());
    }

    void reopenEditor()
    {
        closeEditor();
        editor.reset (dynamic_cast<OndrixAudioProcessorEditor*> (processor->createEditorIfNeeded()));
        ASSERT_NE (editor, nullptr);
    }

    PresetDisplay& bar() { return editor->content.presetDisplay; }
    PresetManager& manager() { return processor->presetManager; }
    juce::String line() { return bar().presetLabel.getText(); }
    double storedScale() { return static_cast<double> (processor->apvts.state.getProperty ("uiScale", -1.0)); }
};

// Dragged to 1505 x 908, the window keeps that size through every preset
// change, none of which marks the sound modified by itself, and the next
// editor opens at it again.
TEST_F (EditorSession, TheWindowSizeOutlivesPresetChanges)
{
    show();
    ASSERT_EQ (line(), "11 BRASS");
    editor->setSize (1505, 908);
    const double scale = static_cast<double> (1505.0f / static_cast<float> (OndrixAudioProcessorEditor::kCanvasWidth));
    EXPECT_DOUBLE_EQ (storedScale(), scale);
    EXPECT_FALSE (manager().isDirty) << "a resize alone changed the sound";
    EXPECT_EQ (line(), "11 BRASS");

    // ">" steps to the next preset of the bank.
    bar().nextButton.triggerClick();
    runQueuedMessages();
    EXPECT_NE (manager().currentPresetName, "11 BRASS");
    EXPECT_EQ (line(), manager().currentPresetName);
    EXPECT_DOUBLE_EQ (storedScale(), scale) << "after a step";

    // A preset chosen from the menu.
    const auto modern = manager().getPatchNamesInBank ("Modern");
    ASSERT_FALSE (modern.isEmpty());
    bar().menuActions().loadPreset ("Modern", modern[3]);
    EXPECT_EQ (manager().currentPresetName, modern[3]);
    EXPECT_DOUBLE_EQ (storedScale(), scale) << "after a load";

    // The current bank renamed, then a preset imported.
    bar().promptAndRenameBank ("Modern");
    etest::typeIntoDialog (bar(), "Modern Sounds");
    etest::pressInDialog (bar(), "Rename");
    EXPECT_EQ (manager().currentBankName, "Modern Sounds");
    EXPECT_DOUBLE_EQ (storedScale(), scale) << "after a rename";
    const auto outside = importSource().getChildFile ("Imported Lead.xml");
    ptest::writeBytes (outside, ptest::presetText ({ { "cutoff", "0.4" } }, { { "uiScale", "0.5" } }));
    EXPECT_TRUE (manager().importPresetFile (outside).ok);
    EXPECT_DOUBLE_EQ (storedScale(), scale) << "after an import";
    bar().menuActions().loadPreset ({}, "Imported Lead");
    EXPECT_EQ (manager().currentPresetName, "Imported Lead");
    EXPECT_DOUBLE_EQ (storedScale(), scale) << "after loading a preset that carries another scale";
    EXPECT_FALSE (manager().isDirty);
    EXPECT_EQ (line(), "Imported Lead");

    // Saved with the host state, and the next editor opens at the same size.
    juce::MemoryBlock state;
    processor->getStateInformation (state);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), static_cast<int> (state.getSize()));
    ASSERT_NE (xml, nullptr);
    EXPECT_DOUBLE_EQ (xml->getDoubleAttribute ("uiScale"), scale);
    reopenEditor();
    EXPECT_EQ (editor->getWidth(), 1505);
    EXPECT_EQ (editor->getHeight(), 908);
}

// A host state restore still sets the size: the state's scale, or the default
// for a state that has none.
TEST_F (EditorSession, AHostRestoreSetsTheWindowSize)
{
    show();
    editor->setSize (1505, 908);
    juce::MemoryBlock large;
    processor->getStateInformation (large);
    editor->setSize (1000, 603);
    auto plain = juce::AudioProcessor::getXmlFromBinary (large.getData(), static_cast<int> (large.getSize()));
    ASSERT_NE (plain, nullptr);
    plain->removeAttribute ("uiScale");
    juce::MemoryBlock unscaled;
    juce::AudioProcessor::copyXmlToBinary (*plain, unscaled);

    processor->setStateInformation (large.getData(), static_cast<int> (large.getSize()));
    reopenEditor();
    EXPECT_EQ (editor->getWidth(), 1505);
    processor->setStateInformation (unscaled.getData(), static_cast<int> (unscaled.getSize()));
    reopenEditor();
    EXPECT_EQ (editor->getWidth(), 1161);
}

// The preset line after a host reopens a session: the preset whose sound the
// session saved, its modified mark, and the text for a sound without a preset
// when the state names none.
TEST_F (EditorSession, AReopenedSessionNamesItsPresetOnTheLine)
{
    const auto session = std::make_unique<OndrixAudioProcessor>();
    ASSERT_TRUE (session->presetManager.loadPresetFromBank ("Classic", "12 CROSS MOD"));
    juce::MemoryBlock chosen;
    session->getStateInformation (chosen);
    auto& cutoff = *session->apvts.getParameter ("cutoff");
    cutoff.setValueNotifyingHost (cutoff.getValue() > 0.5f ? 0.1f : 0.9f);
    juce::MemoryBlock changed;
    session->getStateInformation (changed);
    auto older = juce::AudioProcessor::getXmlFromBinary (chosen.getData(), static_cast<int> (chosen.getSize()));
    ASSERT_NE (older, nullptr);
    for (const char* attribute : { "presetName", "presetBank", "presetModified" })
        older->removeAttribute (attribute);
    juce::MemoryBlock unnamed;
    juce::AudioProcessor::copyXmlToBinary (*older, unnamed);

    show();
    ASSERT_EQ (line(), "11 BRASS");
    processor->setStateInformation (chosen.getData(), static_cast<int> (chosen.getSize()));
    EXPECT_EQ (line(), "12 CROSS MOD");
    processor->setStateInformation (changed.getData(), static_cast<int> (changed.getSize()));
    EXPECT_EQ (line(), "12 CROSS MOD *");
    processor->setStateInformation (unnamed.getData(), static_cast<int> (unnamed.getSize()));
    EXPECT_EQ (line(), "Init");
    EXPECT_FLOAT_EQ (processor->apvts.getRawParameterValue ("cutoff")->load(),
        static_cast<float> (older->getChildByAttribute ("id", "cutoff")->getDoubleAttribute ("value")));

    // Restored before the editor opens, as a host reopening a session does.
    processor->setStateInformation (changed.getData(), static_cast<int> (changed.getSize()));
    reopenEditor();
    EXPECT_EQ (line(), "12 CROSS MOD *");
}
} // namespace
