#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The editor's dialogs (the preset bar's name dialogs, questions, messages
// and the import chooser). Each is a window of its own, modal for the editor
// it was opened from and for nothing else: the framework's modal state holds
// every component of the process, and a dialog left open in one instance's
// editor (a host may hide an editor and keep it) would leave every other
// instance's editor without input. Message thread only.
namespace editordialogs
{
// True when a dialog of these kinds is open for the window target lies in
// (any window but the dialog's own): that dialog's editor takes no input.
bool isBlockedByADialog (const juce::Component* target);

// A message, question or name dialog for owner's editor, placed over it.
class Alert : public juce::AlertWindow
{
public:
    Alert (const juce::String& title, const juce::String& message, juce::MessageBoxIconType icon, juce::Component& owner);
    ~Alert() override;

    // Shows the dialog modal over its editor, the keyboard focus in its first
    // text field (the dialog itself when it has none).
    void show (juce::ModalComponentManager::Callback* callback);

    bool canModalEventBeSentToComponent (const juce::Component* target) override;

private:
    juce::Component::SafePointer<juce::Component> owner;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Alert)
};

// The framework's file browser in a dialog of the editor's look, modal over
// owner's editor. It reports the first chosen item once, or an empty file
// when cancelled; destroyed before it answered, it never reports.
class FileChooser
{
public:
    FileChooser (const juce::String& title, const juce::File& start, const juce::String& patterns, int browserFlags,
        juce::Component& owner, juce::LookAndFeel& look);
    ~FileChooser();

    void launch (std::function<void (const juce::File&)> onChosen);

private:
    class Box;

    juce::WildcardFileFilter filter;
    juce::FileBrowserComponent browser;
    std::unique_ptr<Box> box;
    std::function<void (const juce::File&)> onChosenFile;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FileChooser)
};
} // namespace editordialogs
