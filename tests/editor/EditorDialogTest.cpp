// The preset bar's dialogs and import chooser as parts of their editor: they
// open over it with the name field taking the keys, close when the host hides
// the editor (nothing they were asked is done then), and hold only their own
// editor, never another instance's.

#include "../presets/PresetTestSupport.h"
#include "EditorFixtures.h"

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{
using testing_support::runQueuedMessages;

// A small editor window away from the screen's middle, where the framework
// puts a dialog it has no window for.
const juce::Rectangle<int> kEditorBounds { 1200, 760, OndrixAudioProcessorEditor::kMinWidth,
    OndrixAudioProcessorEditor::kMinHeight };

// One editor on the screen as a host shows it, with a preset folder of its own.
class DialogFixture : public etest::EditorFixture
{
protected:
    void SetUp() override
    {
        removePresetFolder();
        etest::EditorFixture::SetUp();
        ASSERT_TRUE (ptest::presetRoot().createDirectory().wasOk());
        manager().currentPresetName = "Mine";
        manager().currentBankName.clear();
        manager().currentPresetFile = juce::File();
        show (*editor, kEditorBounds);
    }

    void TearDown() override
    {
        etest::EditorFixture::TearDown();
        removePresetFolder();
    }

    static void removePresetFolder() { ptest::presetRoot().deleteRecursively(); }

    static void show (OndrixAudioProcessorEditor& e, juce::Rectangle<int> bounds)
    {
        e.setBounds (bounds);
        e.addToDesktop (0);
        e.setVisible (true);
        runQueuedMessages();
        ASSERT_TRUE (e.isShowing());
    }

    PresetDisplay& bar() { return editor->content.presetDisplay; }
    PresetManager& manager() { return processor->presetManager; }
    std::vector<std::string> presetFiles() { return ptest::entriesOf (ptest::presetRoot()); }
};

// A way to a dialog or the chooser, each from a fresh editor.
struct OpenDialog
{
    const char* what;
    const char* title; // the window's title
    std::function<void (PresetDisplay&)> open;
};

void PrintTo (const OpenDialog& c, std::ostream* os) { *os << c.what; }

// The replace question: "Mine" is saved once, so saving it again asks.
void openReplaceQuestion (PresetDisplay& bar)
{
    bar.promptAndSave();
    etest::pressInDialog (bar, "Save");
    bar.promptAndSave();
    etest::pressInDialog (bar, "Save");
}

const OpenDialog kDialogs[] {
    { "save", "Save Preset", [] (PresetDisplay& bar) { bar.promptAndSave(); } },
    { "rename bank", "Rename Bank", [] (PresetDisplay& bar) { bar.promptAndRenameBank ("Pads"); } },
    { "replace question", "Replace Preset", openReplaceQuestion },
    { "import chooser", "Import Preset or Folder of Presets", [] (PresetDisplay& bar) { bar.promptAndImportPreset(); } },
};

std::string testNameOf (const ::testing::TestParamInfo<OpenDialog>& param)
{
    std::string name;
    for (const char* c = param.param.what; *c != '\0'; ++c)
        if (std::isalnum (static_cast<unsigned char> (*c)))
            name += *c;
    return name;
}

class EachDialog : public DialogFixture, public ::testing::WithParamInterface<OpenDialog>
{
protected:
    // The dialog's window: the framework's modal component on top.
    juce::Component* openDialog()
    {
        ptest::addPreset ("Pads/Warm.xml");
        GetParam().open (bar());
        runQueuedMessages();
        auto* dialog = juce::Component::getCurrentlyModalComponent();
        EXPECT_NE (dialog, nullptr);
        if (dialog != nullptr)
        {
            EXPECT_EQ (dialog->getName(), GetParam().title);
        }
        return dialog;
    }
};
} // namespace

// The host hides the editor (CLAP's gui hide) and keeps it: the dialog closes
// as it does when the editor closes, and what it asked is never done.
TEST_P (EachDialog, ClosesWhenTheHostHidesTheEditor)
{
    const juce::Component::SafePointer<juce::Component> dialog (openDialog());
    ASSERT_NE (dialog, nullptr);
    const auto filesBefore = presetFiles();
    ASSERT_EQ (juce::Component::getNumCurrentlyModalComponents(), 1);

    editor->setVisible (false);
    for (int i = 0; i < 4; ++i)
        runQueuedMessages();
    EXPECT_EQ (dialog.getComponent(), nullptr) << "the dialog outlived its hidden editor";
    EXPECT_EQ (bar().activeDialog.getComponent(), nullptr);
    EXPECT_EQ (juce::Component::getNumCurrentlyModalComponents(), 0);
    EXPECT_EQ (presetFiles(), filesBefore);
    EXPECT_TRUE (ptest::presetRoot().getChildFile ("Pads").isDirectory());

    // Shown again, the editor works as before: a new dialog opens and saves.
    editor->setVisible (true);
    bar().promptAndSave();
    etest::typeIntoDialog (bar(), "After");
    etest::pressInDialog (bar(), "Save");
    EXPECT_TRUE (ptest::presetRoot().getChildFile ("After.xml").existsAsFile());
}

// Each dialog opens over its own editor's window, however small and wherever
// it is, not in the screen's middle; a name dialog has the keyboard focus in
// its name field, ready for typing.
TEST_P (EachDialog, OpensOverItsEditorWithTheKeysInItsNameField)
{
    auto* dialog = openDialog();
    ASSERT_NE (dialog, nullptr);
    const auto centre = dialog->getScreenBounds().getCentre();
    const auto window = editor->getScreenBounds();
    EXPECT_TRUE (window.contains (centre)) << "dialog centred at " << centre.toString() << ", editor at " << window.toString();

    if (auto* alert = dynamic_cast<juce::AlertWindow*> (dialog); alert != nullptr && alert->getTextEditor ("name") != nullptr)
    {
        EXPECT_TRUE (alert->getTextEditor ("name")->hasKeyboardFocus (false)) << "the name field has no keyboard focus";
    }
    dialog->exitModalState (0);
}

// Two instances, each with its editor: a dialog open in one holds that
// editor's controls, and none of the other's.
TEST_P (EachDialog, HoldsOnlyItsOwnEditor)
{
    auto otherProcessor = std::make_unique<OndrixAudioProcessor>();
    std::unique_ptr<OndrixAudioProcessorEditor> other (
        dynamic_cast<OndrixAudioProcessorEditor*> (otherProcessor->createEditorIfNeeded()));
    ASSERT_NE (other, nullptr);
    show (*other, kEditorBounds.withPosition (0, 0));

    auto* dialog = openDialog();
    ASSERT_NE (dialog, nullptr);
    EXPECT_TRUE (bar().presetLabel.isCurrentlyBlockedByAnotherModalComponent());
    EXPECT_FALSE (other->content.presetDisplay.presetLabel.isCurrentlyBlockedByAnotherModalComponent());
    EXPECT_FALSE (other->content.modWheel.isCurrentlyBlockedByAnotherModalComponent());
    EXPECT_FALSE (dialog->isCurrentlyBlockedByAnotherModalComponent());

    // The other editor's own dialog on top of it holds the other editor, and
    // still not this one's dialog.
    other->content.presetDisplay.promptAndSave();
    auto* otherDialog = other->content.presetDisplay.activeDialog.getComponent();
    ASSERT_NE (otherDialog, nullptr);
    EXPECT_TRUE (other->content.presetDisplay.presetLabel.isCurrentlyBlockedByAnotherModalComponent());
    EXPECT_TRUE (bar().presetLabel.isCurrentlyBlockedByAnotherModalComponent());
    EXPECT_FALSE (dialog->isCurrentlyBlockedByAnotherModalComponent());
    EXPECT_FALSE (otherDialog->isCurrentlyBlockedByAnotherModalComponent());

    otherDialog->exitModalState (0);
    dialog->exitModalState (0);
    runQueuedMessages();
    otherProcessor->editorBeingDeleted (other.get());
    other.reset();
    otherProcessor.reset();
}

INSTANTIATE_TEST_SUITE_P (EditorDialog, EachDialog, ::testing::ValuesIn (kDialogs), testNameOf);
