#pragma once

#include "EditorDialogs.h"
#include "OndrixLookAndFeel.h"
#include "PresetManager.h"
#include "PresetMenu.h"
#include "PresetNavigation.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

class OndrixAudioProcessor;

// The strip across the top of the editor: title, "<", the preset line, ">",
// the FX toggle, the settings gear and the maker's logo. The preset line is the
// editor's one status line: the preset's name (" *" while the sound differs
// from it), the readout of a changed or hovered parameter, or the MIDI-learn
// banner. It leads to the preset menu, navigation, the save and rename dialogs
// and the import. Message thread only.
class PresetDisplay : public juce::Component, private juce::ValueTree::Listener, private juce::Timer
{
public:
    // A label that hands every click, of any button, to onClick.
    class ClickableLabel : public juce::Label
    {
    public:
        ClickableLabel();
        ~ClickableLabel() override;

        void mouseDown (const juce::MouseEvent&) override;

        std::function<void()> onClick;
    };

    // The settings button: a cog drawn as a path, no background.
    class GearButton : public juce::Button
    {
    public:
        GearButton();
        ~GearButton() override;

        void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    };

    // A value readout stays for this many ticks of the readout timer.
    static constexpr int kReadoutTicks = 18;
    static constexpr int kReadoutPeriodMs = 66;

    PresetDisplay (OndrixAudioProcessor& processor, OndrixLookAndFeel& lookAndFeel);
    ~PresetDisplay() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    //==========================================================================
    // The preset line.

    // The parameter whose control is under the mouse; empty for none.
    void setHoveredParameter (const juce::String& paramId);
    // Writes "<name>: <value>" of a parameter into the preset line (nothing while
    // the banner is up). False for an ID that names no parameter.
    bool showParam (const juce::String& paramId);
    // The banner, or the preset's name with " *" while the sound is modified.
    void refreshPresetLabel();
    // Composed by the MIDI-learn wiring; empty removes the banner.
    void setMidiLearnBanner (const juce::String& text);

    // The value text of a parameter as the readout shows it.
    static juce::String readoutValueText (juce::AudioProcessorValueTreeState& store, const juce::String& paramId);

    //==========================================================================
    // Menu and navigation.

    void showPresetMenu();
    // The menu showPresetMenu shows, with the bar's actions; sets the look and
    // feel's bold items.
    juce::PopupMenu buildPresetMenu();
    // "<" and ">": the neighbour in the current bank, or among the presets
    // without a bank; wraps around. Presets that cannot be loaded are stepped
    // over, and the preset line names them for a readout's time.
    void stepPreset (presetnav::Direction direction);
    // What the menu's items do; every action that reaches the bar holds it
    // through a safe pointer.
    presetmenu::Actions menuActions();

    //==========================================================================
    // Dialogs.

    // Shows a dialog created with new, modal without a blocking loop, and owns
    // it: onResult runs only when the user confirmed (result 1); the window is
    // deleted exactly once, by its modal callback or by closeDialogs (the
    // bar's destructor, a hidden editor). It opens over the editor and holds
    // only this editor.
    void spawnDialog (editordialogs::Alert* window, std::function<void (PresetDisplay&, juce::AlertWindow&)> onResult);
    // Closes the open dialog and the import chooser as the editor's closing
    // does: their answers are never acted on. For an editor the host hides.
    void closeDialogs();
    void promptAndSave();
    void promptAndRenameBank (const juce::String& bank);
    void promptAndImportPreset();
    void showImportResult (bool ok, const juce::String& title, const juce::String& message);

    // Turns every preset file directly inside folder into a new bank named
    // after the folder; never writes into a folder that existed before.
    static PresetManager::ImportResult importFolderAsBank (PresetManager& manager, const juce::File& folder);

    //==========================================================================
    OndrixAudioProcessor& processor;
    OndrixLookAndFeel& lookAndFeel;
    juce::Image background;
    ClickableLabel presetLabel;
    juce::String hoveredParam;
    juce::String midiLearnBanner;
    juce::Label titleLabel;
    juce::Image logo;
    juce::Rectangle<int> logoBounds;
    juce::TextButton prevButton;
    juce::TextButton nextButton;
    juce::TextButton fxButton { "FX" };
    juce::Component::SafePointer<juce::AlertWindow> activeDialog;
    GearButton gearButton;
    std::function<void()> onSettings;
    std::function<void (bool)> onFx;
    // Shows the preset folder in the desktop's file manager; tests put a
    // recorder here so that no file manager starts.
    std::function<void (const juce::File&)> revealPresetsFolder { [] (const juce::File& folder) { folder.revealToUser(); } };
    std::unique_ptr<editordialogs::FileChooser> fileChooser;
    // Where the last import came from (the folder holding the chosen file or
    // folder), for the next chooser to start in; none until an import.
    juce::File lastImportFolder;
    int readoutTicks = 0;

private:
    PresetManager& presets();

    void presetStateChanged();
    void showMessage (const juce::String& title, const juce::String& message);
    // A one-line message on the preset line, shown for as long as a value readout.
    void showNotice (const juce::String& text);
    void saveAs (const juce::String& typedName);
    void writePreset (const juce::String& name, const juce::File& file, bool replacing);
    void renameBank (const juce::String& oldName, const juce::String& typedName);
    void importChosen (const juce::File& chosen);

    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override {}
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override {}
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override {}
    void valueTreeParentChanged (juce::ValueTree&) override {}
    void valueTreeRedirected (juce::ValueTree&) override;
    void timerCallback() override;

    // The tests' way to the readout timer: they count ticks instead of waiting.
    friend class PresetDisplayProbe;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetDisplay)
};
