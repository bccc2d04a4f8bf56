// The preset bar on the processor's own parameter store and a preset folder
// under the test program's private HOME: layout, the readout and its timing,
// the banner, its buttons, the menu's actions, navigation, and the save,
// rename and import dialogs driven through their modal state.

#include "EditorFixtures.h"
#include "EditorTestSupport.h"
#include "FileFaults.h"
#include "FileInput.h"
#include "ParameterTable.h"
#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "PresetDisplay.h"
#include "RawNames.h"
#include "Utf8Text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace testing_support;

// Reaches the bar's readout timer: ticks are counted, never waited for.
class PresetDisplayProbe
{
public:
    // Each call stands for one elapsed period, so tests count ticks without waiting on the real
    // timer.
    static void tick (PresetDisplay& bar) { bar.timerCallback(); }
    static bool timerRunning (PresetDisplay& bar) { return bar.isTimerRunning(); }
    static int timerInterval (PresetDisplay& bar) { return bar.getTimerInterval(); }
};

namespace
{
using testing_support::rawEntriesUnder;
using testing_support::shown;
using testing_support::toVector;
using testing_support::utf8;
using testing_support::writeRaw;

// Searches depth-first in child order, testing a child before its own children. The first match
// wins, and the result is nullptr when the tree holds none.
template <typename Type>
Type* findChild (juce::Component& parent)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* found = dynamic_cast<Type*> (child))
            return found;
        if (auto* inner = findChild<Type> (*child))
            return inner;
    }
    return nullptr;
}

namespace fs = std::filesystem;

// Builds the path from the file's bytes, so names that are not UTF-8 reach std::filesystem
// unchanged.
fs::path pathOf (const juce::File& file) { return fs::path (filein::pathBytes (file)); }

// Each test gets a new processor, an emptied preset folder and a bar in the state of a new
// instance: preset Init, no bank, no file, unmodified. The folder is removed again afterwards.
class PresetBar : public ::testing::Test
{
protected:
    void SetUp() override
    {
        processor = std::make_unique<OndrixAudioProcessor>();
        // The folder is emptied before the manager's fields are reset and the bar is built, so the
        // bar's first listing and label see no presets.
        emptyPresetFolder();
        // As a new instance whose starting preset is gone.
        manager().currentPresetName = "Init";
        manager().currentBankName.clear();
        manager().currentPresetFile = juce::File();
        manager().isDirty = false;
        // The bar is built after the manager's reset, so its first line reads Init.
        bar = std::make_unique<PresetDisplay> (*processor, lookAndFeel);
        // Records each reveal instead of opening a file browser.
        bar->revealPresetsFolder = [this] (const juce::File& folder) { revealed.push_back (folder); };
        // 1259 x 56 is the first size in kBarLayouts, the one the content panel gives the bar.
        bar->setBounds (0, 0, 1259, 56);
    }

    void TearDown() override
    {
        // The bar goes before the processor because it holds a callback on the manager, which
        // DestructionLeavesNoCallbackAndNoDialog shows it removes. The queue run between them
        // delivers anything the bar posted while the processor still exists.
        bar.reset();
        runQueuedMessages();
        processor.reset();
        // The folder is deleted last, once nothing can write to it.
        ptest::presetRoot().deleteRecursively();
    }

    // The processor seeds the factory bank; every test starts from nothing.
    static void emptyPresetFolder()
    {
        ptest::presetRoot().deleteRecursively();
        // An ASSERT here ends only this helper; gtest still marks the test failed.
        ASSERT_TRUE (ptest::presetRoot().createDirectory().wasOk());
    }

    // The cutoff value defaults to 0.5 when a test does not care about it.
    static void addPreset (const char* relativePath, const char* cutoff = "0.5") { ptest::addPreset (relativePath, cutoff); }

    PresetManager& manager() { return processor->presetManager; }

    juce::RangedAudioParameter& parameter (const char* id) { return etest::parameterOf (*processor, id); }

    void setRaw (const char* id, float raw)
    {
        auto& p = parameter (id);
        // Converts a raw value into the 0-1 range first, so tests can name switch positions and
        // pitches as the parameter shows them.
        p.setValueNotifyingHost (p.convertTo0to1 (raw));
    }

    // Reads the store's current raw value directly, without going through the normalised
    // parameter.
    float raw (const char* id) { return processor->apvts.getRawParameterValue (id)->load(); }

    // A host or knob change as the store reports it: the value lands in the
    // state tree on the message thread.
    void turn (const char* id, float normalised)
    {
        parameter (id).setValueNotifyingHost (normalised);
        processor->apvts.copyState(); // flushes the parameter values into the tree
    }

    juce::String line() { return bar->presetLabel.getText(); }

    void press (const juce::String& buttonText) { etest::pressInDialog (*bar, buttonText); }
    void type (const juce::String& text) { etest::typeIntoDialog (*bar, text); }

    // Pastes into the open dialog's name field what another program offered on
    // the clipboard as UTF-8 text: the framework takes those bytes unchecked.
    void paste (const std::string& offered)
    {
        runQueuedMessages(); // the dialog's own set-up, long done before a user pastes
        auto* dialog = bar->activeDialog.getComponent();
        ASSERT_NE (dialog, nullptr);
        auto* field = dialog->getTextEditor ("name");
        ASSERT_NE (field, nullptr);
        // The byte count is passed, so every offered byte is handed over, not only those up to a
        // terminator.
        juce::SystemClipboard::copyTextToClipboard (juce::String::fromUTF8 (offered.data(), static_cast<int> (offered.size())));
        // Selecting all first makes the paste replace the name the dialog offers instead of adding
        // to it.
        field->selectAll();
        field->paste();
    }

    juce::String dialogTitle()
    {
        auto* dialog = bar->activeDialog.getComponent();
        return dialog != nullptr ? dialog->getName() : juce::String ("<none>");
    }

    juce::String dialogMessage()
    {
        // The window describes itself to assistive technology as "<title>. <message>".
        auto* dialog = bar->activeDialog.getComponent();
        // Strips the title and the separator from the description, leaving only the message; with
        // no dialog the message is empty.
        return dialog != nullptr ? dialog->getDescription().fromFirstOccurrenceOf (dialog->getName() + ". ", false, false)
                                 : juce::String();
    }

    // A host restores a state of the current sound whose preset line names
    // this preset.
    void restoreStateNaming (const juce::String& name, const juce::String& bank)
    {
        // A round trip through the processor's own state keeps every other attribute as the
        // processor writes it; only the preset line's name, bank and modified flag are set.
        juce::MemoryBlock block;
        processor->getStateInformation (block);
        auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), static_cast<int> (block.getSize()));
        ASSERT_NE (xml, nullptr);
        xml->setAttribute ("presetName", name);
        xml->setAttribute ("presetBank", bank);
        // Marked unmodified, so the restored name stands as the current preset with no marker.
        xml->setAttribute ("presetModified", "0");
        juce::AudioProcessor::copyXmlToBinary (*xml, block);
        processor->setStateInformation (block.getData(), static_cast<int> (block.getSize()));
    }

    void saveAs (const juce::String& name)
    {
        // An ASSERT here returns from this helper only; the caller goes on, and its own checks
        // then fail.
        bar->promptAndSave();
        ASSERT_EQ (dialogTitle(), "Save Preset");
        type (name);
        press ("Save");
    }

    void renameBank (const juce::String& bank, const juce::String& name)
    {
        bar->promptAndRenameBank (bank);
        ASSERT_EQ (dialogTitle(), "Rename Bank");
        type (name);
        press ("Rename");
    }

    // Chooses a file or folder in the open import chooser and confirms it.
    void choose (const juce::File& item)
    {
        // The import chooser is the currently modal component; any other kind of modal component
        // fails the assertion.
        auto* dialog = dynamic_cast<juce::FileChooserDialogBox*> (juce::Component::getCurrentlyModalComponent());
        ASSERT_NE (dialog, nullptr) << "no import chooser open";
        auto* browser = findChild<juce::FileBrowserComponent> (*dialog);
        ASSERT_NE (browser, nullptr);
        // A folder is chosen by making it the browser's root with an empty file name; a file is
        // chosen by its parent as root plus its name.
        if (item.isDirectory())
        {
            browser->setRoot (item);
            browser->setFileName ({});
        }
        else
        {
            browser->setRoot (item.getParentDirectory());
            browser->setFileName (item.getFileName());
        }
        // Result 1 confirms the choice. Several queue passes let the chosen item's handling run,
        // and set up any dialog it opens, before the caller looks.
        dialog->exitModalState (1);
        for (int i = 0; i < 4; ++i)
            runQueuedMessages();
    }

    void import (const juce::File& item)
    {
        // Opens the chooser and confirms the given item in it.
        bar->promptAndImportPreset();
        choose (item);
    }

    static juce::File sourceFolder (const char* name)
    {
        // The folder sits under the temporary folder and is named with the process ID, so
        // concurrent test runs use separate source folders.
        return juce::File::getSpecialLocation (juce::File::tempDirectory)
            .getChildFile ("tarnwell-import-" + juce::String (::getpid()))
            .getChildFile (name);
    }

    std::unique_ptr<OndrixAudioProcessor> processor;
    OndrixLookAndFeel lookAndFeel;
    std::unique_ptr<PresetDisplay> bar;
    std::vector<juce::File> revealed;
};
} // namespace

//==============================================================================
namespace
{
// Where the bar puts its parts at one size, worked out by hand from the
// bar's rules: margin k = round((w - 4) / 84), ties to even; the logo from
// the 504 x 64 artwork's units; the rest filled from the right.
struct BarLayout
{
    // One expected layout: the bar's bounds and each part's bounds within it.
    juce::Rectangle<int> size, logo, title, gear, fx, prev, line, next;
};

// The title starts at k + 2 in each row: 17 for k = 15, 16 for k = 14, and 10 for the narrow bar,
// where (700 - 4) / 84 = 8.29 rounds to 8. FX and gear are 30 px wide with 6 px between them (1058
// + 30 + 6 = 1094). In the narrow row the preset line ends 6 px before FX, at 360 + 169 = 529.
const BarLayout kBarLayouts[] {
    // The bar the content panel lays out: k = 15, the logo's right edge at
    // round(497.8 x 1255 / 504) = 1240, the content area 17 to 1124.
    { { 0, 0, 1259, 56 }, { 1138, 7, 104, 41 }, { 17, 0, 320, 44 }, { 1094, 6, 30, 44 }, { 1058, 6, 30, 44 },
        { 504, 6, 30, 44 }, { 534, 6, 320, 44 }, { 854, 6, 30, 44 } },
    // (w - 4) / 84 = 14.5 exactly: k = 14, the content area starts at 16.
    { { 0, 0, 1222, 56 }, { 1101, 7, 104, 41 }, { 16, 0, 320, 44 }, { 1057, 6, 30, 44 }, { 1021, 6, 30, 44 },
        { 485, 6, 30, 44 }, { 515, 6, 320, 44 }, { 835, 6, 30, 44 } },
    // Too narrow for the whole centre group: the preset line takes what is
    // left after "<", and ">" gets nothing. Logo 74 x 29 (236 x 29 / 93).
    { { 0, 0, 700, 40 }, { 615, 5, 74, 29 }, { 10, 0, 320, 28 }, { 571, 6, 30, 28 }, { 535, 6, 30, 28 },
        { 330, 6, 30, 28 }, { 360, 6, 169, 28 }, { 529, 6, 0, 28 } },
};
} // namespace

TEST_F (PresetBar, LayoutFollowsTheArtworkAndFillsFromTheRight)
{
    // Each size is applied in turn to the same bar, so the layout must depend only on the latest
    // bounds.
    for (const auto& expected : kBarLayouts)
    {
        SCOPED_TRACE (expected.size.toString());
        bar->setBounds (expected.size);
        EXPECT_EQ (bar->logoBounds, expected.logo);
        EXPECT_EQ (bar->titleLabel.getBounds(), expected.title);
        EXPECT_EQ (bar->gearButton.getBounds(), expected.gear);
        EXPECT_EQ (bar->fxButton.getBounds(), expected.fx);
        EXPECT_EQ (bar->prevButton.getBounds(), expected.prev);
        EXPECT_EQ (bar->presetLabel.getBounds(), expected.line);
        EXPECT_EQ (bar->nextButton.getBounds(), expected.next);
    }
}

TEST_F (PresetBar, TooSmallBarNeverGetsNegativeSizes)
{
    // The sizes are zero, one smaller than the bar's margins, and one smaller than the centre
    // group. Each child's width and height must stay at or above 0.
    for (const auto& size : { juce::Point<int> (0, 0), juce::Point<int> (40, 8), juce::Point<int> (300, 30) })
    {
        bar->setBounds (0, 0, size.x, size.y);
        for (auto* child : bar->getChildren())
        {
            EXPECT_GE (child->getWidth(), 0) << size.x;
            EXPECT_GE (child->getHeight(), 0) << size.x;
        }
    }
}

TEST_F (PresetBar, ChildrenAndTexts)
{
    EXPECT_EQ (bar->titleLabel.getText(), "tarnwell");
    EXPECT_EQ (bar->prevButton.getButtonText(), "<");
    EXPECT_EQ (bar->nextButton.getButtonText(), ">");
    EXPECT_EQ (bar->fxButton.getButtonText(), "FX");
    // The preset line is the first child, followed by the title, the arrows, FX and the gear, in
    // exactly this order and with no other children.
    const std::vector<juce::Component*> order { &bar->presetLabel, &bar->titleLabel, &bar->prevButton,
        &bar->nextButton, &bar->fxButton, &bar->gearButton };
    ASSERT_EQ (bar->getNumChildComponents(), static_cast<int> (order.size()));
    for (size_t i = 0; i < order.size(); ++i)
        EXPECT_EQ (bar->getChildComponent (static_cast<int> (i)), order[i]) << i;
}

//==============================================================================
TEST_F (PresetBar, ReadoutTexts)
{
    struct Case
    {
        std::vector<std::pair<const char*, float>> raws; // raw values set first
        const char* id;
        float normalised; // < 0: leave the parameter as it is
        const char* expected;
    };
    // syncMode decides how oscAFreq reads: at 2, 12.4 shows as +12.00 and -6.5 as -7.00; at 1, the
    // value shows as set. With lfoBpmSync on, lfoFreq reads as note lengths from 4 BARS at 0 to
    // 1/64 at 1. With vxEnv on, filtEnvAmt reads from -100 at 0 through +0 at 0.5 to +100 at 1.
    const std::vector<Case> cases {
        { {}, "cutoff", 0.55f, "Cutoff: 55.00" },
        { { { "syncMode", 2.0f }, { "oscAFreq", 12.4f } }, "oscAFreq", -1.0f, "Osc A Freq: +12.00" },
        { { { "syncMode", 1.0f }, { "oscAFreq", 12.4f } }, "oscAFreq", -1.0f, "Osc A Freq: +12.40" },
        { { { "syncMode", 0.0f }, { "oscAFreq", 24.0f } }, "oscAFreq", -1.0f, "Osc A Freq: +40.00" },
        { { { "syncMode", 1.0f }, { "oscAFreq", -6.5f } }, "oscAFreq", -1.0f, "Osc A Freq: -6.50" },
        { { { "syncMode", 2.0f }, { "oscAFreq", -6.5f } }, "oscAFreq", -1.0f, "Osc A Freq: -7.00" },
        { { { "lfoBpmSync", 1.0f } }, "lfoFreq", 0.0f, "LFO Freq: 4 BARS" },
        { { { "lfoBpmSync", 1.0f } }, "lfoFreq", 1.0f, "LFO Freq: 1/64" },
        { { { "lfoBpmSync", 1.0f } }, "lfoFreq", 0.5f, "LFO Freq: 1/4" },
        { { { "lfoBpmSync", 1.0f } }, "dlyTime", 0.0f, "Delay Time: 1 BAR" },
        { { { "lfoBpmSync", 1.0f } }, "dlyTime", 1.0f, "Delay Time: 1/64" },
        { { { "vxEnv", 1.0f } }, "filtEnvAmt", 0.0f, "Filter Env Amt: -100.00" },
        { { { "vxEnv", 1.0f } }, "filtEnvAmt", 0.5f, "Filter Env Amt: +0.00" },
        { { { "vxEnv", 1.0f } }, "filtEnvAmt", 1.0f, "Filter Env Amt: +100.00" },
    };
    for (const auto& c : cases)
    {
        for (const auto& [id, value] : c.raws)
            setRaw (id, value);
        // A negative normalised value leaves the parameter as the raws set it.
        if (c.normalised >= 0.0f)
            parameter (c.id).setValueNotifyingHost (c.normalised);
        // showParam returns true for a known ID and puts its readout on the line.
        ASSERT_TRUE (bar->showParam (c.id));
        EXPECT_EQ (line(), c.expected) << c.id;
        // The raws go back to their defaults so one case's switch settings do not carry into the
        // next.
        for (const auto& [id, value] : c.raws)
            parameter (id).setValueNotifyingHost (parameter (id).getDefaultValue());
    }

    // Switches off: the parameters' own texts.
    setRaw ("lfoBpmSync", 0.0f);
    setRaw ("vxEnv", 0.0f);
    // With both switches off, these parameters fall back to the name cut at 32 characters and the
    // parameter's own value text.
    for (const char* id : { "lfoFreq", "dlyTime", "filtEnvAmt" })
    {
        ASSERT_TRUE (bar->showParam (id));
        EXPECT_EQ (line(), parameter (id).getName (32) + ": " + parameter (id).getCurrentValueAsText()) << id;
    }

    // An unknown ID gives false.
    EXPECT_FALSE (bar->showParam ("noSuchParameter"));
}

TEST_F (PresetBar, ValueReadoutStaysEighteenTicksThenThePresetReturns)
{
    manager().currentPresetName = "Lead";
    manager().isDirty = false;
    // With the sound unmodified, the line shows the preset name alone.
    bar->refreshPresetLabel();
    ASSERT_EQ (line(), "Lead");

    // A change starts the readout: the line shows it, and the timer runs at kReadoutPeriodMs with
    // kReadoutTicks left.
    turn ("cutoff", 0.55f);
    EXPECT_EQ (line(), "Cutoff: 55.00");
    EXPECT_TRUE (PresetDisplayProbe::timerRunning (*bar));
    EXPECT_EQ (PresetDisplayProbe::timerInterval (*bar), PresetDisplay::kReadoutPeriodMs);
    EXPECT_EQ (bar->readoutTicks, PresetDisplay::kReadoutTicks);

    // One tick short of the count, the readout still shows and the timer still runs; the last tick
    // stops it.
    for (int i = 0; i < PresetDisplay::kReadoutTicks - 1; ++i)
        PresetDisplayProbe::tick (*bar);
    EXPECT_EQ (line(), "Cutoff: 55.00");
    EXPECT_TRUE (PresetDisplayProbe::timerRunning (*bar));
    PresetDisplayProbe::tick (*bar);
    EXPECT_FALSE (PresetDisplayProbe::timerRunning (*bar));
    // The change marked the sound modified.
    EXPECT_EQ (line(), "Lead *");
    // About 1.2 s in all.
    EXPECT_NEAR (PresetDisplay::kReadoutTicks * PresetDisplay::kReadoutPeriodMs, 1200, 20);
}

TEST_F (PresetBar, ReadoutReturnsToTheHoveredControl)
{
    // A hovered control's readout replaces the preset name and stays while the hover lasts.
    bar->setHoveredParameter ("resonance");
    const auto hovered = line();
    EXPECT_TRUE (hovered.startsWith ("Resonance: ")) << hovered;

    turn ("cutoff", 0.55f);
    EXPECT_EQ (line(), "Cutoff: 55.00");
    // After a readout runs out, the line goes back to the hovered control, not to the preset.
    for (int i = 0; i < PresetDisplay::kReadoutTicks; ++i)
        PresetDisplayProbe::tick (*bar);
    EXPECT_EQ (line(), hovered);

    // A hover replaces a running readout at once and ends the countdown.
    turn ("cutoff", 0.6f);
    bar->setHoveredParameter ("volume");
    EXPECT_TRUE (line().startsWith ("Volume: ")) << line();
    EXPECT_FALSE (PresetDisplayProbe::timerRunning (*bar));
    // readoutTicks drops to 0 along with the timer.
    EXPECT_EQ (bar->readoutTicks, 0);

    // Leaving every control during a readout: the readout stays to its end.
    turn ("cutoff", 0.7f);
    bar->setHoveredParameter ({});
    EXPECT_EQ (line(), "Cutoff: 70.00");
    for (int i = 0; i < PresetDisplay::kReadoutTicks; ++i)
        PresetDisplayProbe::tick (*bar);
    // Once the readout ends with no hover left, the preset name returns, marked modified by the
    // turns.
    EXPECT_EQ (line(), manager().currentPresetName + " *");

    // An unknown ID is not kept.
    bar->setHoveredParameter ("noSuchParameter");
    EXPECT_TRUE (bar->hoveredParam.isEmpty());
}

TEST_F (PresetBar, PresetLoadStopsTheReadout)
{
    // Bright holds cutoff 0.9. The turn starts a readout that the load must end at once.
    addPreset ("Bright.xml", "0.9");
    turn ("cutoff", 0.2f);
    ASSERT_TRUE (PresetDisplayProbe::timerRunning (*bar));
    ASSERT_TRUE (manager().loadPresetFromBank ({}, "Bright"));
    // Loading stops the timer and puts up the new name without a modified marker.
    EXPECT_FALSE (PresetDisplayProbe::timerRunning (*bar));
    EXPECT_EQ (line(), "Bright");
}

TEST_F (PresetBar, BannerTakesPrecedence)
{
    // A hover and a running readout are both in place when the banner arrives; the banner shows
    // and stops the readout's timer.
    bar->setHoveredParameter ("cutoff");
    turn ("resonance", 0.3f);
    bar->setMidiLearnBanner ("MIDI Learn: Cutoff - move a control");
    EXPECT_EQ (line(), "MIDI Learn: Cutoff - move a control");
    EXPECT_FALSE (PresetDisplayProbe::timerRunning (*bar));

    // While the banner is set, no new readout, hover, refresh or showParam takes the line, though
    // showParam still reports the ID as known.
    turn ("resonance", 0.4f);
    bar->setHoveredParameter ("volume");
    bar->refreshPresetLabel();
    EXPECT_EQ (line(), "MIDI Learn: Cutoff - move a control");
    EXPECT_TRUE (bar->showParam ("cutoff"));
    EXPECT_EQ (line(), "MIDI Learn: Cutoff - move a control");

    // Disarmed: the hovered control (now "volume") comes back, else the preset.
    bar->setMidiLearnBanner ({});
    EXPECT_TRUE (line().startsWith ("Volume: ")) << line();
    // The banner is armed again and the hover ends underneath it; disarming then falls back to the
    // preset name.
    bar->setMidiLearnBanner ("MIDI Learn: Volume - move a control");
    bar->setHoveredParameter ({});
    bar->setMidiLearnBanner ({});
    EXPECT_EQ (line(), manager().currentPresetName + " *");
}

TEST_F (PresetBar, ButtonsCallTheirCallbacks)
{
    // Records each toggle state passed to onFx and counts the presses of the settings button.
    std::vector<bool> fx;
    int settings = 0;
    bar->onFx = [&fx] (bool on) { fx.push_back (on); };
    bar->onSettings = [&settings] { ++settings; };

    // triggerClick posts its click as a message, so the queue runs after each one.
    bar->fxButton.triggerClick();
    runQueuedMessages();
    bar->fxButton.triggerClick();
    runQueuedMessages();
    // The FX button is a toggle: the first click passes true, the second false.
    EXPECT_EQ (fx, (std::vector<bool> { true, false }));

    bar->gearButton.triggerClick();
    runQueuedMessages();
    EXPECT_EQ (settings, 1);

    // Empty callbacks: the toggle still flips.
    bar->onFx = nullptr;
    bar->fxButton.triggerClick();
    runQueuedMessages();
    // A third click with no onFx still turns the toggle on.
    EXPECT_TRUE (bar->fxButton.getToggleState());
}

TEST_F (PresetBar, DestructionLeavesNoCallbackAndNoDialog)
{
    // A save dialog is left open while the bar is destroyed.
    bar->promptAndSave();
    // The SafePointer turns null once the dialog component is deleted, which is how the test sees
    // that the bar took it down.
    juce::Component::SafePointer<juce::AlertWindow> dialog (bar->activeDialog.getComponent());
    ASSERT_NE (dialog, nullptr);
    EXPECT_TRUE (static_cast<bool> (manager().onPresetStateChanged));
    bar.reset();
    EXPECT_EQ (dialog, nullptr);
    EXPECT_FALSE (static_cast<bool> (manager().onPresetStateChanged));
    // Anything the dialog had queued runs after the bar is gone, and no file appears.
    runQueuedMessages();
    EXPECT_EQ (ptest::entriesOf (ptest::presetRoot()), std::vector<std::string> {});
}

//==============================================================================
TEST_F (PresetBar, MenuActionsAreConnected)
{
    // One loose preset and one bank holding one preset, so the menu has both a bank submenu and a
    // loose entry.
    addPreset ("Alpha.xml", "0.2");
    addPreset ("Pads/Warm.xml", "0.8");
    const auto menu = bar->buildPresetMenu();
    // The look-and-feel records the texts it draws bold: the bank's entry with its preset count,
    // and the three action items.
    EXPECT_EQ (lookAndFeel.boldMenuItems, juce::StringArray ({ "Pads  (1)", "Save Preset As...",
                                              "Import Preset or Bank...", "Reveal Presets Folder" }));

    // Finds an item by its text, searching submenus too, checks that it is enabled, and returns
    // its action so the test can call it as the menu would.
    auto itemAction = [&menu] (const juce::String& text) -> std::function<void()> {
        for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
            if (it.getItem().text == text)
            {
                EXPECT_TRUE (it.getItem().isEnabled) << text;
                return it.getItem().action;
            }
        ADD_FAILURE() << "no item " << text;
        return {};
    };

    // A bank entry loads that preset and sets both the bank and preset names.
    itemAction ("Warm")();
    EXPECT_EQ (manager().currentBankName, "Pads");
    EXPECT_EQ (manager().currentPresetName, "Warm");
    EXPECT_EQ (line(), "Warm");
    // A loose preset clears the bank name.
    itemAction ("Alpha")();
    EXPECT_EQ (manager().currentBankName, "");
    EXPECT_EQ (line(), "Alpha");

    // The dialogs open one message-loop pass after the choice.
    itemAction ("Save Preset As...")();
    EXPECT_EQ (bar->activeDialog, nullptr);
    runQueuedMessages();
    EXPECT_EQ (dialogTitle(), "Save Preset");
    press ("Cancel");
    // Cancel closes the dialog and leaves no active dialog.
    EXPECT_EQ (bar->activeDialog, nullptr);

    itemAction ("Rename Bank...")();
    runQueuedMessages();
    EXPECT_EQ (dialogTitle(), "Rename Bank");
    // The rename dialog offers the current bank's name, Pads, which the Warm load set.
    EXPECT_EQ (bar->activeDialog->getTextEditorContents ("name"), "Pads");
    press ("Cancel");
    // The rename was cancelled, so the folder keeps its name.
    EXPECT_TRUE (ptest::presetRoot().getChildFile ("Pads").isDirectory());

    // The reveal action hands the preset folder to revealPresetsFolder, which the fixture records.
    itemAction ("Reveal Presets Folder")();
    ASSERT_EQ (revealed.size(), 1u);
    EXPECT_EQ (revealed.front(), ptest::presetRoot());

    // An action delivered after the editor closed does nothing.
    const auto save = itemAction ("Save Preset As...");
    const auto load = itemAction ("Warm");
    bar.reset();
    save();
    load();
    runQueuedMessages();
    EXPECT_EQ (manager().currentPresetName, "Alpha");
}

TEST_F (PresetBar, ArrowsStepAndWrap)
{
    // The presets are created out of name order; the listing orders them A, b, c regardless of
    // letter case.
    addPreset ("b.xml", "0.2");
    addPreset ("A.xml", "0.1");
    addPreset ("c.xml", "0.3");
    // From Init, which is not among the files, next goes to the first preset. Next from c wraps to
    // A, and prev from A wraps to c.
    const std::vector<std::pair<juce::TextButton*, const char*>> steps {
        { &bar->nextButton, "A" }, // "Init" is not listed: the first preset
        { &bar->nextButton, "b" },
        { &bar->nextButton, "c" },
        { &bar->nextButton, "A" },
        { &bar->prevButton, "c" },
        { &bar->prevButton, "b" },
    };
    for (const auto& [button, expected] : steps)
    {
        button->triggerClick();
        runQueuedMessages();
        EXPECT_EQ (manager().currentPresetName, expected);
        EXPECT_EQ (line(), expected);
    }
}

TEST_F (PresetBar, ArrowsStepOverAPresetThatCannotBeLoadedAndSaySo)
{
    addPreset ("1 ok.xml", "0.1");
    // A truncated XML document in the middle of the listing.
    ptest::writeBytes (ptest::presetRoot().getChildFile ("2 bad.xml"), "<PARAMETERS><PARAM");
    addPreset ("3 ok.xml", "0.3");
    ASSERT_TRUE (manager().loadPresetFromBank ({}, "1 ok"));

    // Next from 1 ok passes over 2 bad and loads 3 ok, whose cutoff of 0.3 shows in the store.
    bar->nextButton.triggerClick();
    runQueuedMessages();
    EXPECT_EQ (manager().currentPresetName, "3 ok");
    EXPECT_NEAR (raw ("cutoff"), parameter ("cutoff").convertFrom0to1 (0.3f), 1e-4);
    // The line names the skipped preset instead of the loaded one.
    EXPECT_EQ (line(), "Skipped \"2 bad\" (could not be loaded)");
    // The notice is a readout: the preset's name comes back after it.
    for (int i = 0; i < PresetDisplay::kReadoutTicks; ++i)
        PresetDisplayProbe::tick (*bar);
    EXPECT_EQ (line(), "3 ok");

    // Prev from 3 ok passes over 2 bad again, back to 1 ok, with the same notice.
    bar->prevButton.triggerClick();
    runQueuedMessages();
    EXPECT_EQ (manager().currentPresetName, "1 ok");
    EXPECT_EQ (line(), "Skipped \"2 bad\" (could not be loaded)");

    // Nothing to skip on the way round: the name alone.
    bar->prevButton.triggerClick();
    runQueuedMessages();
    EXPECT_EQ (manager().currentPresetName, "3 ok");
    EXPECT_EQ (line(), "3 ok");

    // The menu says which preset cannot be loaded, and does not offer it.
    const auto menu = bar->buildPresetMenu();
    std::vector<std::pair<std::string, bool>> items;
    // Without the recursion flag, the iterator stays at the top level. Separators are dropped, and
    // the first three remaining items are the three files in order.
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (! it.getItem().isSeparator)
            items.emplace_back (it.getItem().text.toStdString(), it.getItem().isEnabled);
    ASSERT_GE (items.size(), 3u);
    EXPECT_EQ (items[0], std::make_pair (std::string ("1 ok"), true));
    // The bad preset is listed with a note and disabled.
    EXPECT_EQ (items[1], std::make_pair (std::string ("2 bad  (could not be loaded)"), false));
    EXPECT_EQ (items[2], std::make_pair (std::string ("3 ok"), true));
}

//==============================================================================
TEST_F (PresetBar, SaveWritesTheSoundWithoutGlobalsAndLoadsBack)
{
    // Runs once with vxEnv on and once with it off, checking that the file records the switch as
    // vxEnvLaw.
    for (const bool vxEnv : { true, false })
    {
        setRaw ("vxEnv", vxEnv ? 1.0f : 0.0f);
        turn ("cutoff", 0.37f);
        turn ("resonance", 0.61f);
        // uiScale is a property of the state tree, not a parameter; the saved file must carry it.
        processor->apvts.state.setProperty ("uiScale", 1.25, nullptr);
        const auto name = juce::String ("Saved ") + (vxEnv ? "on" : "off");
        // The spaces around the typed name are trimmed, so the file and the preset take the bare
        // name.
        saveAs ("  " + name + "  ");
        EXPECT_EQ (bar->activeDialog, nullptr);

        const auto file = ptest::presetRoot().getChildFile (name + ".xml");
        ASSERT_TRUE (file.existsAsFile()) << name;
        const auto xml = juce::parseXML (file);
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (xml->getTagName(), "PARAMETERS");
        EXPECT_EQ (xml->getStringAttribute ("vxEnvLaw"), vxEnv ? "1" : "0");
        EXPECT_EQ (xml->getStringAttribute ("uiScale"), "1.25");
        // Global parameters are left out of presets; the element count below expects six fewer
        // elements than the processor has parameters.
        for (const auto* global : params::kGlobalIds)
            EXPECT_EQ (xml->getChildByAttribute ("id", global), nullptr) << global;
        EXPECT_EQ (xml->getNumChildElements(), static_cast<int> (processor->getParameters().size()) - 6);

        EXPECT_EQ (manager().currentPresetName, name);
        EXPECT_EQ (manager().currentBankName, "");
        // A successful save leaves the sound unmodified and the line without the marker.
        EXPECT_FALSE (manager().isDirty);
        EXPECT_EQ (line(), name);

        // Loads back to the same values.
        const auto saved = processor->apvts.copyState();
        turn ("cutoff", 0.9f);
        turn ("resonance", 0.1f);
        ASSERT_TRUE (manager().loadPresetFromBank ({}, name));
        const auto loaded = processor->apvts.copyState();
        for (const auto& child : saved)
        {
            const auto id = child.getProperty ("id").toString();
            EXPECT_EQ (static_cast<double> (loaded.getChildWithProperty ("id", id).getProperty ("value")),
                static_cast<double> (child.getProperty ("value")))
                << id;
        }
    }
}

TEST_F (PresetBar, SaveFromABankGoesToTheLooseFolder)
{
    // Two presets in a bank and one loose one.
    addPreset ("Pads/Warm.xml", "0.8");
    addPreset ("Pads/Cold.xml", "0.3");
    addPreset ("Solo.xml", "0.5");
    ASSERT_TRUE (manager().loadPresetFromBank ("Pads", "Warm"));
    // Saved while a bank preset is current, the copy lands in the loose folder and the bank name
    // is cleared.
    saveAs ("Copy");
    EXPECT_TRUE (ptest::presetRoot().getChildFile ("Copy.xml").existsAsFile());
    EXPECT_FALSE (ptest::presetRoot().getChildFile ("Pads/Copy.xml").exists());
    EXPECT_EQ (manager().currentBankName, "");
    // Next from the loose Copy goes to Solo, the loose preset after it.
    bar->nextButton.triggerClick();
    runQueuedMessages();
    EXPECT_EQ (manager().currentPresetName, "Solo");
}

TEST_F (PresetBar, EmptyOrCancelledSaveWritesNothing)
{
    turn ("cutoff", 0.3f);
    const auto before = line();
    // Empty and space-only names end the dialog with no message.
    for (const char* name : { "", "   " })
    {
        saveAs (name);
        EXPECT_EQ (bar->activeDialog, nullptr) << "no message for an empty name";
    }
    // A typed name followed by Cancel writes nothing either.
    bar->promptAndSave();
    type ("Kept");
    press ("Cancel");
    EXPECT_EQ (ptest::entriesOf (ptest::presetRoot()), std::vector<std::string> {});
    // The line and the modified state stay as the turn left them.
    EXPECT_EQ (line(), before);
    EXPECT_TRUE (manager().isDirty);
}

TEST_F (PresetBar, SaveReplacesASameNamedPresetOnlyAfterConfirmation)
{
    addPreset ("Lead.xml", "0.1");
    const auto file = ptest::presetRoot().getChildFile ("Lead.xml");
    const auto original = ptest::readBytes (file);
    // The sound is changed so that a replaced file differs from the original bytes.
    turn ("cutoff", 0.77f);

    saveAs ("Lead");
    // The user is asked first, and the file stays untouched while the question is open.
    EXPECT_EQ (dialogTitle(), "Replace Preset");
    EXPECT_EQ (dialogMessage(), "A preset file named \"Lead.xml\" already exists. Replace it?");
    EXPECT_EQ (ptest::readBytes (file), original);
    // Cancel keeps the old file and leaves the sound modified.
    press ("Cancel");
    EXPECT_EQ (bar->activeDialog, nullptr);
    EXPECT_EQ (ptest::readBytes (file), original);
    EXPECT_TRUE (manager().isDirty);

    saveAs ("Lead");
    ASSERT_EQ (dialogTitle(), "Replace Preset");
    // Replace writes the new bytes over the same file, with no second file beside it.
    press ("Replace");
    EXPECT_EQ (bar->activeDialog, nullptr);
    EXPECT_NE (ptest::readBytes (file), original);
    EXPECT_EQ (ptest::entriesOf (ptest::presetRoot()), std::vector<std::string> { "Lead.xml" });
    EXPECT_EQ (manager().currentPresetName, "Lead");
    EXPECT_FALSE (manager().isDirty);
    // Reloading after a further change brings back 0.77, the value that was saved.
    turn ("cutoff", 0.1f);
    ASSERT_TRUE (manager().loadPresetFromBank ({}, "Lead"));
    EXPECT_NEAR (raw ("cutoff"), parameter ("cutoff").convertFrom0to1 (0.77f), 1e-4);
}

// "caf\xe8" and "caf\xe9" (not UTF-8) are both listed as "caf\uFFFD": a save
// under that name replaces the one loaded, after the question, and neither
// while another preset is loaded.
TEST_F (PresetBar, SaveUnderANameTwoFilesShareReplacesOnlyTheLoadedOne)
{
    // Three presets are written under raw byte names; the two twins differ only in their last
    // byte.
    const fs::path root (ptest::presetRoot().getFullPathName().toStdString());
    const fs::path twins[] { root / "caf\xe8.xml", root / "caf\xe9.xml" };
    testing_support::writeRaw (root / "aaa.xml", ptest::presetText ({ { "cutoff", "0.1" } }));
    testing_support::writeRaw (twins[0], ptest::presetText ({ { "cutoff", "0.2" } }));
    testing_support::writeRaw (twins[1], ptest::presetText ({ { "cutoff", "0.3" } }));
    const auto bytesOf = [] (const fs::path& path) {
        std::ifstream in (path, std::ios::binary);
        return std::string (std::istreambuf_iterator<char> (in), {});
    };
    const std::string original[] { bytesOf (twins[0]), bytesOf (twins[1]) };
    // The one name that both twins are listed under.
    const auto shared = testing_support::utf8 (testing_support::shown ("caf?"));

    // While aaa is loaded, neither twin is the current preset's file, so the shared name is
    // refused outright with no replace question.
    ASSERT_TRUE (manager().loadPresetFromBank ({}, "aaa"));
    turn ("cutoff", 0.77f);
    saveAs (shared);
    EXPECT_EQ (dialogTitle(), "Save Preset");
    EXPECT_EQ (dialogMessage(), "\"" + shared + "\" cannot be used as a preset name. Please choose another name.");
    press ("OK");
    EXPECT_EQ (bytesOf (twins[0]), original[0]);
    EXPECT_EQ (bytesOf (twins[1]), original[1]);

    // The second twin, loaded by the arrows.
    for (int i = 0; i < 2; ++i)
    {
        // Two steps from aaa pass the first twin and land on the second, whose cutoff is 0.3.
        bar->nextButton.triggerClick();
        runQueuedMessages();
    }
    ASSERT_NEAR (raw ("cutoff"), parameter ("cutoff").convertFrom0to1 (0.3f), 1e-4);
    turn ("cutoff", 0.77f);
    saveAs (shared);
    // The second twin is now the loaded file, so the question appears, and Replace changes only
    // that file's bytes.
    ASSERT_EQ (dialogTitle(), "Replace Preset");
    press ("Replace");
    EXPECT_EQ (bytesOf (twins[0]), original[0]);
    EXPECT_NE (bytesOf (twins[1]), original[1]);
    // rawEntriesUnder lists byte names as stored, showing that no name changed and no file was
    // added.
    EXPECT_EQ (testing_support::rawEntriesUnder (root), (std::vector<std::string> { "aaa.xml", "caf\xe8.xml", "caf\xe9.xml" }));
    // Removed through std::filesystem before the fixture's own clean-up, which goes through the
    // framework's listing.
    fs::remove_all (root);
}

TEST_F (PresetBar, SaveRefusesNamesThatLeaveTheFolderOrTakeAnotherPresetsFile)
{
    // AB is the file that A?B would map to, since the ? is left out of the file name.
    addPreset ("AB.xml", "0.1");
    const auto original = ptest::readBytes (ptest::presetRoot().getChildFile ("AB.xml"));
    // The parent folder's listing, kept to check that nothing is written beside the preset folder.
    const auto outside = ptest::entriesOf (ptest::presetRoot().getParentDirectory());

    struct Case
    {
        const char* name;
        const char* messageStart;
    };
    // Each name is refused with a message after Save, and OK then closes it.
    const std::vector<Case> cases {
        { "..", "\"..\" cannot be used as a name" },
        { ".", "\".\" cannot be used as a name" },
        { "???", "\"???\" cannot be used as a name" },
        { "A?B", "\"A?B\" would be stored as the file of \"AB\"" },
    };
    for (const auto& c : cases)
    {
        saveAs (c.name);
        EXPECT_EQ (dialogTitle(), "Save Preset") << c.name;
        EXPECT_TRUE (dialogMessage().startsWith (c.messageStart)) << dialogMessage();
        press ("OK");
        EXPECT_EQ (bar->activeDialog, nullptr);
    }
    // Only AB.xml remains, byte for byte; nothing appears outside the folder, and the current
    // preset is still Init.
    EXPECT_EQ (ptest::entriesOf (ptest::presetRoot()), std::vector<std::string> { "AB.xml" });
    EXPECT_EQ (ptest::readBytes (ptest::presetRoot().getChildFile ("AB.xml")), original);
    EXPECT_EQ (ptest::entriesOf (ptest::presetRoot().getParentDirectory()), outside);
    EXPECT_EQ (manager().currentPresetName, "Init");
}

TEST_F (PresetBar, SaveUnderAnIllegalNameKeepsTheTypedName)
{
    // The colon is left out of the file name, Lead Bright.xml, while the preset and the line keep
    // the typed name.
    saveAs ("Lead: Bright");
    EXPECT_TRUE (ptest::presetRoot().getChildFile ("Lead Bright.xml").existsAsFile());
    EXPECT_EQ (line(), "Lead: Bright");
    EXPECT_EQ (manager().currentPresetName, "Lead: Bright");
    // Saving again under the same typed name updates that preset (after asking,
    // naming the file it replaces).
    saveAs ("Lead: Bright");
    EXPECT_EQ (dialogTitle(), "Replace Preset");
    EXPECT_EQ (dialogMessage(), "A preset file named \"Lead Bright.xml\" already exists. Replace it?");
    press ("Replace");
    // One file remains after the replacement: the same file, written again.
    EXPECT_EQ (ptest::entriesOf (ptest::presetRoot()), std::vector<std::string> { "Lead Bright.xml" });
}

// The name the preset line shows lets a save replace only the file that was
// loaded or saved as that preset. A name from a host's state, or one whose file
// has gone, never leads to another preset's file (here "AB", where the
// file-name rule puts "A:B").
struct ShownNameCase
{
    const char* what;
    bool aFileNamedAsShown; // "A:B.xml" exists at first
    bool loadIt;            // loaded from the folder, else restored from a host's state
};

// Lets gtest print a case by its what text.
void PrintTo (const ShownNameCase& c, std::ostream* os) { *os << c.what; }

// Reuses PresetBar's set-up and helpers, driven by one ShownNameCase per instance.
class SaveUnderTheShownName : public PresetBar, public ::testing::WithParamInterface<ShownNameCase>
{
};

TEST_P (SaveUnderTheShownName, NeverReplacesAnotherPresetsFile)
{
    const auto& c = GetParam();
    // AB.xml is the file that A:B maps to once the colon is left out.
    addPreset ("AB.xml", "0.1");
    const auto other = ptest::presetRoot().getChildFile ("AB.xml");
    const auto original = ptest::readBytes (other);
    const auto shownFile = ptest::presetRoot().getChildFile ("A:B.xml");
    if (c.aFileNamedAsShown)
        addPreset ("A:B.xml", "0.2");
    // The preset line comes to name A:B either by a load from the folder or from a host's restored
    // state.
    if (c.loadIt)
    {
        ASSERT_TRUE (manager().loadPresetFromBank ({}, "A:B"));
    }
    else
    {
        restoreStateNaming ("A:B", {});
    }
    // Where A:B.xml existed, it is deleted after the line names it, so the name no longer has a
    // file of its own.
    if (c.aFileNamedAsShown)
    {
        ASSERT_TRUE (shownFile.deleteFile());
    }
    turn ("cutoff", 0.77f);

    // Saving under A:B would now reach AB.xml, and the save dialog must refuse it.
    saveAs ("A:B");
    EXPECT_EQ (dialogTitle(), "Save Preset");
    EXPECT_TRUE (dialogMessage().startsWith ("\"A:B\" would be stored as the file of \"AB\", which is another preset"))
        << dialogMessage();
    // Whichever dialog is open is closed: with Replace if a replace question shows, otherwise with
    // OK. The checks below then run on the folder as it was left.
    if (dialogTitle() == "Replace Preset")
        press ("Replace");
    else
        press ("OK");
    EXPECT_EQ (bar->activeDialog, nullptr);
    EXPECT_EQ (ptest::readBytes (other), original);
    EXPECT_EQ (ptest::entriesOf (ptest::presetRoot()), std::vector<std::string> { "AB.xml" });
    // The refused save leaves the sound modified.
    EXPECT_TRUE (manager().isDirty);
}

// Names each instance after its what text.
INSTANTIATE_TEST_SUITE_P (PresetBar, SaveUnderTheShownName,
    ::testing::Values (ShownNameCase { "RestoredFromAStateWithoutSuchAPreset", false, false },
        ShownNameCase { "RestoredFromAStateThenItsFileDeleted", true, false },
        ShownNameCase { "LoadedThenItsFileDeleted", true, true }),
    [] (const auto& paramInfo) { return std::string (paramInfo.param.what); });

//==============================================================================
TEST_F (PresetBar, RenameMovesTheBankAndFollowsTheCurrentBank)
{
    // Two presets in Pads and one in Bass; Warm is loaded and then changed.
    addPreset ("Pads/Warm.xml", "0.8");
    addPreset ("Pads/Cold.xml", "0.3");
    addPreset ("Bass/Sub.xml", "0.2");
    ASSERT_TRUE (manager().loadPresetFromBank ("Pads", "Warm"));
    turn ("cutoff", 0.5f);
    int changes = 0;
    const auto refresh = manager().onPresetStateChanged;
    // Counts notifications while still calling the bar's own refresh, so the line keeps updating.
    manager().onPresetStateChanged = [&changes, refresh] { ++changes; refresh(); };

    // The spaces around the new name are trimmed, and the rename sends one notification.
    renameBank ("Pads", "  Strings  ");
    EXPECT_EQ (changes, 1);
    EXPECT_EQ (ptest::entriesOf (ptest::presetRoot()), (std::vector<std::string> { "Bass", "Strings" }));
    EXPECT_EQ (ptest::entriesOf (ptest::presetRoot().getChildFile ("Strings")),
        (std::vector<std::string> { "Cold.xml", "Warm.xml" }));
    // The current bank, preset and file all follow the move, and the sound stays modified.
    EXPECT_EQ (manager().currentBankName, "Strings");
    EXPECT_EQ (manager().currentPresetName, "Warm");
    EXPECT_EQ (manager().currentPresetFile, ptest::presetRoot().getChildFile ("Strings/Warm.xml"));
    EXPECT_TRUE (manager().isDirty);
    // Next from Warm moves to Cold inside the renamed bank.
    bar->nextButton.triggerClick();
    runQueuedMessages();
    EXPECT_EQ (manager().currentPresetName, "Cold");
    EXPECT_EQ (manager().currentBankName, "Strings");

    // Another bank: the current bank name stays.
    const int before = changes;
    // Renaming a bank that is not current also notifies once but leaves the current bank and file
    // alone.
    renameBank ("Bass", "Low");
    EXPECT_EQ (changes, before + 1);
    EXPECT_EQ (manager().currentBankName, "Strings");
    EXPECT_EQ (manager().currentPresetFile, ptest::presetRoot().getChildFile ("Strings/Cold.xml"));
    EXPECT_TRUE (ptest::presetRoot().getChildFile ("Low/Sub.xml").existsAsFile());
}

TEST_F (PresetBar, RenameRefusesEveryUnsafeOrEmptyTarget)
{
    addPreset ("Pads/Warm.xml");
    addPreset ("Bass/Sub.xml");
    addPreset ("Solo.xml");
    // A plain file named notes sits in the preset folder, so a bank cannot take that name.
    ptest::writeBytes (ptest::presetRoot().getChildFile ("notes"), "a file of the user's");
    const auto outside = ptest::entriesOf (ptest::presetRoot().getParentDirectory());
    const auto before = ptest::entriesOf (ptest::presetRoot());

    const juce::String leaves = "cannot be used as a name: as a file name it would point at the preset folder itself or outside it. Please choose another name.";
    const juce::String taken = " already exists. Please choose another name.";
    struct Case
    {
        const char* name;
        juce::String message; // empty: the dialog ends quietly, as "Cancel" would
    };
    const std::vector<Case> cases {
        { "", {} },
        { "   ", {} },
        { "Pads", {} },
        { "Bass", "A bank or file named \"Bass\"" + taken },
        { "notes", "A bank or file named \"notes\"" + taken },
        { "Solo.xml", "A bank or file named \"Solo.xml\"" + taken },
        { "Bass/", "A bank or file named \"Bass\"" + taken },
        { "/Bass", "A bank or file named \"Bass\"" + taken },
        { "..", "\"..\" " + leaves },
        { ".", "\".\" " + leaves },
        { "???", "\"???\" " + leaves },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case renames Pads, which is still there because no case in the table succeeds.
        renameBank ("Pads", c.name);
        if (c.message.isEmpty())
        {
            EXPECT_EQ (bar->activeDialog, nullptr);
        }
        else
        {
            EXPECT_EQ (dialogTitle(), "Rename Bank");
            EXPECT_EQ (dialogMessage(), c.message);
            press ("OK");
        }
        // After each case, the folder's listing and Bass's contents are as before.
        EXPECT_EQ (ptest::entriesOf (ptest::presetRoot()), before);
        EXPECT_EQ (ptest::entriesOf (ptest::presetRoot().getChildFile ("Bass")), std::vector<std::string> { "Sub.xml" });
    }
    EXPECT_EQ (ptest::entriesOf (ptest::presetRoot().getParentDirectory()), outside);
    // The user's file keeps its bytes.
    EXPECT_EQ (ptest::readBytes (ptest::presetRoot().getChildFile ("notes")), "a file of the user's");

    // A path in the name stays a name inside the preset folder.
    renameBank ("Pads", "../Escaped");
    EXPECT_EQ (bar->activeDialog, nullptr);
    // The slash is dropped, so the bank becomes ..Escaped inside the preset folder.
    EXPECT_TRUE (ptest::presetRoot().getChildFile ("..Escaped/Warm.xml").existsAsFile());
    EXPECT_EQ (ptest::entriesOf (ptest::presetRoot().getParentDirectory()), outside);

    // A bank that has gone.
    ptest::presetRoot().getChildFile ("Bass").deleteRecursively();
    // Renaming a bank whose folder has gone is refused with a message, and no target folder
    // appears.
    renameBank ("Bass", "Low");
    EXPECT_EQ (dialogMessage(), "The bank \"Bass\" no longer exists.");
    press ("OK");
    EXPECT_FALSE (ptest::presetRoot().getChildFile ("Low").exists());
}

TEST_F (PresetBar, RenameToAnIllegalNameUsesTheLegalFolderName)
{
    addPreset ("Pads/Warm.xml");
    addPreset ("Pads/Cold.xml");
    ASSERT_TRUE (manager().loadPresetFromBank ("Pads", "Cold"));
    // The colon is left out of the folder name, Pads Soft, while the bank name keeps it.
    renameBank ("Pads", "Pads: Soft");
    EXPECT_TRUE (ptest::presetRoot().getChildFile ("Pads Soft").isDirectory());
    EXPECT_EQ (manager().currentBankName, "Pads: Soft");
    // The current bank's listing still works under the new folder: next from Cold goes to Warm.
    bar->nextButton.triggerClick();
    runQueuedMessages();
    EXPECT_EQ (manager().currentPresetName, "Warm");
}

//==============================================================================
namespace
{
// A name that is not UTF-8: a lone continuation byte, then letters. The
// framework sizes such a name by decoding it (the stray byte reads as the end)
// but copies all its bytes, so its own name functions write past the copy.
constexpr std::size_t kLettersAfterTheStrayByte = 32;
const std::string kStrayByteName = "\x80" + std::string (kLettersAfterTheStrayByte, 'A');
// How the listings show that name.
const juce::String kListedStrayByteName = utf8 (shown ("?") + std::string (kLettersAfterTheStrayByte, 'A'));

// Removes the preset folder as bytes when a test ends, also when an assertion
// ends it early: the fixture's own clean-up goes through the framework's
// listing, which misreads such names.
struct RemovedAsBytes
{
    fs::path folder;
    // The destructor removes the folder through std::filesystem, working on its bytes.
    ~RemovedAsBytes() { fs::remove_all (folder); }
};
} // namespace

// A preset file whose name is not UTF-8 is listed, and offered in the save
// dialog once loaded, as the listing shows it. Saving under that name is a
// save under the preset's own name: the dialog asks before replacing that very
// file and names it as listed, whether the preset was loaded or a host's state
// named it.
TEST_F (PresetBar, SaveUnderTheListedNameOfAFileNamedInOtherBytes)
{
    // Declared first so its destructor runs after everything else in the test, including when a
    // test ends early.
    const RemovedAsBytes cleanUp { pathOf (ptest::presetRoot()) };
    const auto file = cleanUp.folder / (kStrayByteName + ".xml");
    const auto original = ptest::presetText ({ { "cutoff", "0.2" } });
    const auto bytesOf = [&file] {
        std::ifstream in (file, std::ios::binary);
        return std::string (std::istreambuf_iterator<char> (in), {});
    };

    // The preset is named once by a host's state and once by a load. The file is rewritten each
    // time because the previous pass replaced it.
    for (const bool loadIt : { false, true })
    {
        SCOPED_TRACE (loadIt ? "loaded" : "named by a host's state");
        writeRaw (file, original);
        // Neither pass starts with a file recorded as loaded.
        manager().currentPresetFile = juce::File();
        if (loadIt)
        {
            ASSERT_TRUE (manager().loadPresetFromBank ({}, kListedStrayByteName));
        }
        else
        {
            restoreStateNaming (kListedStrayByteName, {});
        }
        turn ("cutoff", 0.77f);

        // The name the dialog offers, confirmed as it stands.
        bar->promptAndSave();
        ASSERT_EQ (dialogTitle(), "Save Preset");
        press ("Save");
        ASSERT_EQ (dialogTitle(), "Replace Preset") << dialogMessage();
        // The question names the file as it is listed, with the replacement character.
        EXPECT_EQ (dialogMessage(), "A preset file named \"" + kListedStrayByteName + ".xml\" already exists. Replace it?");
        press ("Replace");
        EXPECT_EQ (bar->activeDialog, nullptr);
        EXPECT_NE (bytesOf(), original);
        // There is still one file under its original bytes, with its content replaced.
        EXPECT_EQ (rawEntriesUnder (cleanUp.folder), std::vector<std::string> { kStrayByteName + ".xml" });
        EXPECT_EQ (manager().currentPresetName, kListedStrayByteName);
        EXPECT_FALSE (manager().isDirty);
    }
}

// A bank folder whose name is not UTF-8 takes its listed name: renaming another
// bank to it is refused with that name as the listing shows it.
TEST_F (PresetBar, RenameOntoTheListedNameOfAFolderNamedInOtherBytes)
{
    const RemovedAsBytes cleanUp { pathOf (ptest::presetRoot()) };
    writeRaw (cleanUp.folder / kStrayByteName / "One.xml", ptest::presetText ({ { "cutoff", "0.2" } }));
    addPreset ("Pads/Warm.xml");

    renameBank ("Pads", kListedStrayByteName);
    EXPECT_EQ (dialogTitle(), "Rename Bank");
    EXPECT_EQ (dialogMessage(), "A bank or file named \"" + kListedStrayByteName + "\" already exists. Please choose another name.");
    press ("OK");
    EXPECT_EQ (bar->activeDialog, nullptr);
    EXPECT_EQ (rawEntriesUnder (cleanUp.folder),
        (std::vector<std::string> { "Pads", "Pads/Warm.xml", kStrayByteName, kStrayByteName + "/One.xml" }));
}

//==============================================================================
namespace
{
// What refuses a save or a rename, made real around the attempt.
enum class DiskFault
{
    none,
    readOnlyFolder,
    diskFull
};

// A preset file is a few kilobytes: a disk with room for one kilobyte more of
// any file fills up part way through it.
constexpr rlim_t kRoomLeftOnDisk = 1024;

juce::String twoByteLetters (int count)
{
    // Builds count letters of two UTF-8 bytes each, so a name of count characters takes 2 x count
    // bytes.
    return juce::String::repeatedString (juce::String::fromUTF8 ("\xc3\xa9"), count);
}

// The longest file name the preset folder's file system takes, in bytes.
long fileNameLimit() { return ::pathconf (ptest::presetRoot().getFullPathName().toRawUTF8(), _PC_NAME_MAX); }
} // namespace

TEST_F (PresetBar, FailedSavesSayWhyKeepTheSoundModifiedAndLeaveNothingBehind)
{
    // 126 letters of two bytes each and ".xml" make 256 bytes, 125 make 254.
    if (fileNameLimit() != 255)
        GTEST_SKIP() << "the name lengths below are worked out for file names of at most 255 bytes; this file system allows "
                     << fileNameLimit();

    addPreset ("Lead.xml", "0.1");
    const auto leadFile = ptest::presetRoot().getChildFile ("Lead.xml");
    const auto original = ptest::readBytes (leadFile);
    // Lead is loaded and changed; the ticks let the readout end so the line shows Lead *.
    ASSERT_TRUE (manager().loadPresetFromBank ({}, "Lead"));
    turn ("cutoff", 0.77f);
    for (int i = 0; i < PresetDisplay::kReadoutTicks; ++i)
        PresetDisplayProbe::tick (*bar);
    ASSERT_EQ (line(), "Lead *");

    struct Case
    {
        const char* what;
        DiskFault fault;
        juce::String name;
        const char* reason;
    };
    // 126 two-byte letters plus .xml make 256 bytes, one over the limit. Each fault is tried both
    // for a new file and for a replacement of Lead.xml.
    const std::vector<Case> cases {
        { "a name too long for the file system", DiskFault::none, twoByteLetters (126),
            "The name is too long. Please choose a shorter name." },
        { "a full disk, new preset", DiskFault::diskFull, "Fresh", "The disk is full." },
        { "a full disk, replacing a preset", DiskFault::diskFull, "Lead", "The disk is full." },
        { "a read-only folder, new preset", DiskFault::readOnlyFolder, "Fresh", "The presets folder is read-only." },
        { "a read-only folder, replacing a preset", DiskFault::readOnlyFolder, "Lead", "The presets folder is read-only." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        juce::String title, message;
        {
            // Only the attempt runs under the fault: the test's own output may
            // go to a file, which the full disk would refuse too.
            std::optional<ReadOnlyFolder> readOnly;
            std::optional<DiskFullAfter> diskFull;
            // A read-only folder is set up only for its own cases, and the test skips when the
            // process can write there anyway.
            if (c.fault == DiskFault::readOnlyFolder)
            {
                readOnly.emplace (ptest::presetRoot());
                if (! readOnly->refusesWrites())
                    GTEST_SKIP() << "this system lets the test write into a folder of mode 0555 even without the "
                                    "right to override permissions; the read-only cases cannot be staged";
            }
            if (c.fault == DiskFault::diskFull)
                diskFull.emplace (kRoomLeftOnDisk);

            bar->promptAndSave();
            type (c.name);
            press ("Save");
            // Replacing Lead brings up the question first; it is answered with Replace so the
            // write is attempted.
            if (c.name == "Lead" && dialogTitle() == "Replace Preset")
                press ("Replace");
            title = dialogTitle();
            message = dialogMessage();
            if (diskFull.has_value())
            {
                // Confirms the fault was still in force when the save ran.
                ASSERT_TRUE (diskFull->isActive());
            }
        }
        // The title and message are read inside the block and checked after it, once the fault is
        // lifted.
        EXPECT_EQ (title, "Save Preset");
        EXPECT_EQ (message, "\"" + c.name + "\" could not be saved. " + c.reason);
        // The failure message is closed with OK if it is still open.
        if (bar->activeDialog != nullptr)
            press ("OK");
        EXPECT_EQ (bar->activeDialog, nullptr);
        // Nothing written, no temporary file left, the old preset whole.
        EXPECT_EQ (ptest::entriesOf (ptest::presetRoot()), std::vector<std::string> { "Lead.xml" });
        EXPECT_EQ (ptest::readBytes (leadFile), original);
        // The failed save keeps the sound modified and Lead current.
        EXPECT_TRUE (manager().isDirty);
        EXPECT_EQ (manager().currentPresetName, "Lead");
        EXPECT_EQ (line(), "Lead *");
    }

    // One letter fewer fits.
    saveAs (twoByteLetters (125));
    // 125 letters make 250 + 4 = 254 bytes, within 255, so the save succeeds and clears the
    // modified marker.
    EXPECT_EQ (bar->activeDialog, nullptr);
    EXPECT_TRUE (ptest::presetRoot().getChildFile (twoByteLetters (125) + ".xml").existsAsFile());
    EXPECT_FALSE (manager().isDirty);
    EXPECT_EQ (line(), twoByteLetters (125));
}

TEST_F (PresetBar, FailedRenamesSayWhyAndMoveNothing)
{
    if (fileNameLimit() != 255)
        GTEST_SKIP() << "the name length below is worked out for file names of at most 255 bytes; this file system allows "
                     << fileNameLimit();

    addPreset ("Pads/Warm.xml");
    ASSERT_TRUE (manager().loadPresetFromBank ("Pads", "Warm"));

    // 128 letters of two bytes: a legal name (128 characters) of 256 bytes.
    renameBank ("Pads", twoByteLetters (128));
    EXPECT_EQ (dialogTitle(), "Rename Bank");
    EXPECT_EQ (dialogMessage(), "The bank \"Pads\" could not be renamed. The name is too long. Please choose a shorter name.");
    press ("OK");
    // Nothing moved, and the current bank keeps its name.
    EXPECT_EQ (ptest::entriesOf (ptest::presetRoot()), std::vector<std::string> { "Pads" });
    EXPECT_EQ (manager().currentBankName, "Pads");

    {
        // The rename runs while the folder is read-only; the dialog is checked once the block ends
        // and the fault is gone.
        ReadOnlyFolder readOnly (ptest::presetRoot());
        if (! readOnly.refusesWrites())
            GTEST_SKIP() << "this system lets the test write into a folder of mode 0555 even without the right to "
                            "override permissions; the read-only case cannot be staged";
        renameBank ("Pads", "Strings");
    }
    EXPECT_EQ (dialogTitle(), "Rename Bank");
    EXPECT_EQ (dialogMessage(), "The bank \"Pads\" could not be renamed. The presets folder is read-only.");
    press ("OK");
    EXPECT_EQ (ptest::entriesOf (ptest::presetRoot()), std::vector<std::string> { "Pads" });
    // Pads still holds only Warm.xml.
    EXPECT_EQ (ptest::entriesOf (ptest::presetRoot().getChildFile ("Pads")), std::vector<std::string> { "Warm.xml" });
    EXPECT_EQ (manager().currentBankName, "Pads");
}

//==============================================================================
TEST_F (PresetBar, ImportOfASingleFile)
{
    const auto source = sourceFolder ("single");
    source.deleteRecursively();
    // A preset file with two values, next to a file that is not XML.
    ptest::writeBytes (source.getChildFile ("Fat Bass.xml"),
        ptest::presetText ({ { "cutoff", "0.4" }, { "volume", "0.1" } }));
    ptest::writeBytes (source.getChildFile ("junk.xml"), "not xml at all");

    // The current name differs from the imported one, to show that the import does not load it.
    manager().currentPresetName = "Mine";
    import (source.getChildFile ("Fat Bass.xml"));
    EXPECT_EQ (dialogTitle(), "Import Successful");
    EXPECT_EQ (dialogMessage(), "Imported \"Fat Bass\".");
    press ("OK");
    EXPECT_EQ (bar->activeDialog, nullptr);
    // The import copies the file into the preset folder under its own name.
    EXPECT_TRUE (ptest::presetRoot().getChildFile ("Fat Bass.xml").existsAsFile());
    // Importing never loads.
    EXPECT_EQ (manager().currentPresetName, "Mine");
    EXPECT_EQ (line(), "Mine");

    import (source.getChildFile ("junk.xml"));
    EXPECT_EQ (dialogTitle(), "Import Failed");
    // The failure message is the one importPresetFile gives for that file.
    EXPECT_EQ (dialogMessage(), manager().importPresetFile (source.getChildFile ("junk.xml")).message);
    press ("OK");

    // Cancelled: nothing shown, nothing written.
    const auto before = ptest::entriesOf (ptest::presetRoot());
    // Cancelling the chooser with result 0 shows no dialog and writes nothing.
    bar->promptAndImportPreset();
    auto* chooser = juce::Component::getCurrentlyModalComponent();
    ASSERT_NE (chooser, nullptr);
    chooser->exitModalState (0);
    runQueuedMessages();
    EXPECT_EQ (bar->activeDialog, nullptr);
    EXPECT_EQ (ptest::entriesOf (ptest::presetRoot()), before);
    // The source folder's parent, made per process, is removed.
    source.getParentDirectory().deleteRecursively();
}

TEST_F (PresetBar, ImportOfAFolderMakesABank)
{
    const auto source = sourceFolder ("My Sounds");
    source.deleteRecursively();
    // Eight entries: One.xml with a vxEnvLaw attribute, Two.XML with an upper-case extension,
    // .Hidden.xml, a file with another root tag, broken XML, a .h2p file without the expected
    // header, a .syx dump, and a preset in a subfolder. Three of them are imported.
    ptest::writeBytes (source.getChildFile ("One.xml"), ptest::presetText ({ { "cutoff", "0.1" }, { "volume", "0.2" } }, { { "vxEnvLaw", "1" } }));
    ptest::writeBytes (source.getChildFile ("Two.XML"), ptest::presetText ({ { "cutoff", "0.2" }, { "eco", "1" } }));
    ptest::writeBytes (source.getChildFile (".Hidden.xml"), ptest::presetText ({ { "cutoff", "0.3" } }));
    ptest::writeBytes (source.getChildFile ("foreign.xml"), ptest::presetText ({ { "cutoff", "0.3" } }, {}, "OTHER"));
    ptest::writeBytes (source.getChildFile ("broken.xml"), "<PARAMETERS><PARAM");
    ptest::writeBytes (source.getChildFile ("notes.h2p"), "no marker here");
    ptest::writeBytes (source.getChildFile ("dump.syx"), std::string ("\xF0\x01\xF7", 3));
    ptest::writeBytes (source.getChildFile ("Sub/Deep.xml"), ptest::presetText ({ { "cutoff", "0.3" } }));

    int changes = 0;
    const auto refresh = manager().onPresetStateChanged;
    // Counts notifications while keeping the bar's own refresh.
    manager().onPresetStateChanged = [&changes, refresh] { ++changes; refresh(); };

    import (source);
    EXPECT_EQ (dialogTitle(), "Import Successful");
    EXPECT_EQ (dialogMessage(), "Imported 3 preset(s) into the \"My Sounds\" bank.");
    press ("OK");
    // The whole bank sends one notification, not one per preset.
    EXPECT_EQ (changes, 1);
    const auto bank = ptest::presetRoot().getChildFile ("My Sounds");
    // Two.XML is stored as Two.xml, the hidden file is imported, and Deep.xml in the subfolder is
    // not.
    EXPECT_EQ (ptest::entriesOf (bank), (std::vector<std::string> { ".Hidden.xml", "One.xml", "Two.xml" }));
    for (const auto& name : { "One.xml", "Two.xml", ".Hidden.xml" })
    {
        const auto xml = juce::parseXML (bank.getChildFile (name));
        ASSERT_NE (xml, nullptr) << name;
        // Global parameters are stripped from each imported file.
        for (const auto* global : params::kGlobalIds)
            EXPECT_EQ (xml->getChildByAttribute ("id", global), nullptr) << name << " " << global;
    }
    // The vxEnvLaw attribute survives the import.
    EXPECT_EQ (juce::parseXML (bank.getChildFile ("One.xml"))->getStringAttribute ("vxEnvLaw"), "1");

    // The same folder again: a second bank beside the first.
    import (source);
    EXPECT_EQ (dialogMessage(), "Imported 3 preset(s) into the \"My Sounds (2)\" bank.");
    press ("OK");
    EXPECT_TRUE (ptest::presetRoot().getChildFile ("My Sounds (2)/One.xml").existsAsFile());
    source.getParentDirectory().deleteRecursively();
}

TEST_F (PresetBar, FolderWithNothingImportableLeavesNoBank)
{
    const auto source = sourceFolder ("Junk");
    source.deleteRecursively();
    ptest::writeBytes (source.getChildFile ("foreign.xml"), ptest::presetText ({ { "cutoff", "0.3" } }, {}, "OTHER"));
    ptest::writeBytes (source.getChildFile ("broken.xml"), "<PARAMETERS><PARAM");
    ptest::writeBytes (source.getChildFile ("notes.h2p"), "no marker here");

    import (source);
    EXPECT_EQ (dialogTitle(), "Import Failed");
    EXPECT_EQ (dialogMessage(), "No importable presets found in Junk.");
    press ("OK");
    EXPECT_EQ (ptest::entriesOf (ptest::presetRoot()), std::vector<std::string> {});
    source.getParentDirectory().deleteRecursively();
}

TEST_F (PresetBar, FolderImportNeverWritesIntoAnExistingFolder)
{
    // A folder whose legal name equals the source folder's name, but listed under
    // another bank name: the import takes a numbered bank of its own.
    const auto source = sourceFolder ("Keys?");
    source.deleteRecursively();
    ptest::writeBytes (source.getChildFile ("One.xml"), ptest::presetText ({ { "cutoff", "0.1" } }));
    addPreset ("Keys/One.xml", "0.9");
    const auto mine = ptest::readBytes (ptest::presetRoot().getChildFile ("Keys/One.xml"));

    import (source);
    EXPECT_EQ (dialogTitle(), "Import Successful");
    EXPECT_EQ (dialogMessage(), "Imported 1 preset(s) into the \"Keys? (2)\" bank.");
    press ("OK");
    // The existing Keys/One.xml keeps its bytes.
    EXPECT_EQ (ptest::readBytes (ptest::presetRoot().getChildFile ("Keys/One.xml")), mine);
    EXPECT_TRUE (ptest::presetRoot().getChildFile ("Keys (2)/One.xml").existsAsFile());

    // Called directly on a folder that does not exist, it returns a failure with a message.
    const auto gone = PresetDisplay::importFolderAsBank (manager(), sourceFolder ("missing"));
    EXPECT_FALSE (gone.ok);
    EXPECT_EQ (gone.message, "missing is not a folder.");
    source.getParentDirectory().deleteRecursively();
}

TEST_F (PresetBar, SecondImportRequestReplacesTheFirstChooser)
{
    addPreset ("Existing.xml");
    const auto source = sourceFolder ("twice");
    source.deleteRecursively();
    ptest::writeBytes (source.getChildFile ("Fresh.xml"), ptest::presetText ({ { "cutoff", "0.1" } }));

    // A first chooser is opened and left open, and import then opens a second one.
    bar->promptAndImportPreset();
    auto* first = juce::Component::getCurrentlyModalComponent();
    import (source.getChildFile ("Fresh.xml"));
    // After the import, the modal component is not the first chooser.
    EXPECT_NE (juce::Component::getCurrentlyModalComponent(), first);
    EXPECT_EQ (dialogMessage(), "Imported \"Fresh\".");
    press ("OK");
    runQueuedMessages();
    EXPECT_EQ (bar->activeDialog, nullptr);
    // Once the message is closed, no chooser or dialog is left modal.
    EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr);
    source.getParentDirectory().deleteRecursively();
}

// The import chooser starts in the user's home folder, then wherever the last
// import came from (the folder holding the chosen file or folder), and is
// drawn like the editor's own dialogs.
TEST_F (PresetBar, ImportChooserStartsAtHomeThenWhereTheLastImportCameFrom)
{
    const auto source = sourceFolder ("where");
    source.deleteRecursively();
    ptest::writeBytes (source.getChildFile ("Files/Lead.xml"), ptest::presetText ({ { "cutoff", "0.4" } }));
    ptest::writeBytes (source.getChildFile ("Banks/Pads/Pad.xml"), ptest::presetText ({ { "cutoff", "0.6" } }));

    // Opens the chooser and returns it, or null if the modal component is something else.
    const auto openChooser = [this] {
        bar->promptAndImportPreset();
        return dynamic_cast<juce::FileChooserDialogBox*> (juce::Component::getCurrentlyModalComponent());
    };
    const auto startFolder = [] (juce::FileChooserDialogBox& dialog) {
        auto* browser = findChild<juce::FileBrowserComponent> (dialog);
        // The browser's root is the folder the chooser starts in.
        return browser != nullptr ? browser->getRoot().getFullPathName() : juce::String();
    };
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getFullPathName();

    auto* dialog = openChooser();
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (startFolder (*dialog), home);
    // The dialog and its browser use the bar's look-and-feel, and the dialog's background matches
    // the look-and-feel's alert-window background.
    EXPECT_EQ (&dialog->getLookAndFeel(), &lookAndFeel);
    EXPECT_EQ (dialog->findColour (juce::ResizableWindow::backgroundColourId).toString(),
        lookAndFeel.findColour (juce::AlertWindow::backgroundColourId).toString());
    auto* browser = findChild<juce::FileBrowserComponent> (*dialog);
    ASSERT_NE (browser, nullptr);
    EXPECT_EQ (&browser->getLookAndFeel(), &lookAndFeel);
    // Closed with result 0, a cancel, so the next chooser starts from home again.
    dialog->exitModalState (0);
    runQueuedMessages();

    // A cancelled chooser changes nothing; a file's import starts the next one
    // in that file's folder, a folder's import in the folder holding it.
    dialog = openChooser();
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (startFolder (*dialog), home);
    // A file import sets the next start to that file's folder, Files.
    choose (source.getChildFile ("Files/Lead.xml"));
    press ("OK");
    dialog = openChooser();
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (startFolder (*dialog), source.getChildFile ("Files").getFullPathName());
    // A folder import sets it to the folder holding that folder, Banks.
    choose (source.getChildFile ("Banks/Pads"));
    press ("OK");
    dialog = openChooser();
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (startFolder (*dialog), source.getChildFile ("Banks").getFullPathName());
    dialog->exitModalState (0);
    runQueuedMessages();

    // A folder that has gone since: home again.
    source.getParentDirectory().deleteRecursively();
    // The remembered folder is gone, so the chooser starts at home.
    dialog = openChooser();
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (startFolder (*dialog), home);
    dialog->exitModalState (0);
    runQueuedMessages();
}

TEST_F (PresetBar, AnyClickOnThePresetLineOpensTheMenu)
{
    // Left button, right button and control-click each open the menu; dismissAllActiveMenus
    // returns true only when a menu was open.
    for (const auto& mods : { kLeftButton, kRightButton, kCtrlClick })
    {
        bar->presetLabel.mouseDown (mouseEvent (bar->presetLabel, { 10.0f, 10.0f }, mods, { 10.0f, 10.0f }));
        runQueuedMessages();
        EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus());
        runQueuedMessages();
    }
    // With no presets or banks, only the three action items are drawn bold.
    EXPECT_EQ (lookAndFeel.boldMenuItems,
        juce::StringArray ({ "Save Preset As...", "Import Preset or Bank...", "Reveal Presets Folder" }));
}

TEST_F (PresetBar, HoveringTheSameControlAgainChangesNothing)
{
    // The hover is set before the turn, so the resonance readout runs on top of it.
    bar->setHoveredParameter ("cutoff");
    turn ("resonance", 0.3f);
    ASSERT_TRUE (line().startsWith ("Resonance: "));
    // Hovering the control that is already hovered does not replace the running readout or stop
    // its timer.
    bar->setHoveredParameter ("cutoff");
    EXPECT_TRUE (line().startsWith ("Resonance: ")) << line();
    EXPECT_TRUE (PresetDisplayProbe::timerRunning (*bar));
}

//==============================================================================
// The bar in its place on the content panel.
TEST_F (PresetBar, OnThePanelItIsTheTopStripAndDrivesTheOverlays)
{
    // The fixture's bar is destroyed so that only the panel's own display is attached to the
    // manager.
    bar.reset();
    OndrixAudioProcessorEditor::ContentPanel panel (*processor);
    panel.setBounds (0, 0, OndrixAudioProcessorEditor::kCanvasWidth, OndrixAudioProcessorEditor::kCanvasHeight);
    auto& display = panel.presetDisplay;
    EXPECT_EQ (panel.getChildComponent (0), &display);
    // As wide as the five columns below it make it, laid out like the
    // full-width bar above.
    const auto& full = kBarLayouts[0];
    // The display is placed at (24, 7) on the panel at the first layout's size, so its parts sit
    // where that layout puts them.
    EXPECT_EQ (display.getBounds(), full.size.withPosition (24, 7));
    EXPECT_EQ (display.logoBounds, full.logo);
    EXPECT_EQ (display.titleLabel.getBounds(), full.title);
    EXPECT_EQ (display.gearButton.getBounds(), full.gear);
    EXPECT_EQ (display.fxButton.getBounds(), full.fx);
    EXPECT_EQ (display.prevButton.getBounds(), full.prev);
    EXPECT_EQ (display.presetLabel.getBounds(), full.line);
    EXPECT_EQ (display.nextButton.getBounds(), full.next);
    // The settings box hangs 8 px below the gear, right edges lined up.
    const auto gearCorner = display.getPosition() + display.gearButton.getBounds().getBottomRight();
    // The gear's bottom edge on the panel is at 7 + 6 + 44 = 57.
    EXPECT_EQ (gearCorner.y, 7 + 50);
    // The settings anchor is 8 px below the gear's bottom-right corner, so the box's top is at 65
    // and its right edge lines up with the gear's.
    EXPECT_EQ (panel.settingsPanel.anchor, gearCorner + juce::Point<int> (0, 8));
    EXPECT_EQ (panel.settingsPanel.box.getRight(), gearCorner.x);
    EXPECT_EQ (panel.settingsPanel.box.getY(), gearCorner.y + 8);

    // The FX button toggles the effects overlay on and off and keeps its toggle state in step.
    display.fxButton.triggerClick();
    runQueuedMessages();
    EXPECT_TRUE (panel.fxShown);
    EXPECT_TRUE (panel.effectsPanel->isVisible());
    EXPECT_TRUE (display.fxButton.getToggleState());
    display.fxButton.triggerClick();
    runQueuedMessages();
    EXPECT_FALSE (panel.fxShown);
    EXPECT_FALSE (panel.effectsPanel->isVisible());

    // The gear shows and hides the settings overlay.
    display.gearButton.triggerClick();
    runQueuedMessages();
    EXPECT_TRUE (panel.settingsPanel.isVisible());
    display.gearButton.triggerClick();
    runQueuedMessages();
    EXPECT_FALSE (panel.settingsPanel.isVisible());

    // The hover reaches the bar's readout.
    panel.setHoveredParameter ("cutoff");
    EXPECT_TRUE (display.presetLabel.getText().startsWith ("Cutoff: ")) << display.presetLabel.getText();
    panel.setHoveredParameter ({});
    EXPECT_EQ (display.presetLabel.getText(), "Init");

    // Learning shows the banner on the preset line until it ends.
    processor->midiLearn.arm ("cutoff");
    runQueuedMessages();
    EXPECT_EQ (display.presetLabel.getText(), "MIDI Learn: Cutoff - move a control");
    processor->midiLearn.arm ({});
    runQueuedMessages();
    EXPECT_EQ (display.presetLabel.getText(), "Init");
}

TEST_F (PresetBar, FolderImportConvertsReproPresetsAndKeepsOneFilePerName)
{
    const auto source = sourceFolder ("Mixed");
    source.deleteRecursively();
    // A .h2p file in the recognised text form, converted to an XML preset on import.
    ptest::writeBytes (source.getChildFile ("Repro.h2p"), "#AM=Repro-1\r\n#cm=Filter\r\nCutoff=70.00\r\n#cm=Amp\r\nVol=40\r\n$$$$\r\n");
    // One name twice: the file later in name order is the one kept.
    ptest::writeBytes (source.getChildFile ("Same.h2p"), "#AM=Repro-1\r\n#cm=Filter\r\nCutoff=10.00\r\n$$$$\r\n");
    // Same.h2p and Same.xml give the same preset name. Only one file per name is kept, here the
    // .xml one with cutoff 0.25.
    ptest::writeBytes (source.getChildFile ("Same.xml"), ptest::presetText ({ { "cutoff", "0.25" } }));

    import (source);
    EXPECT_EQ (dialogTitle(), "Import Successful");
    EXPECT_EQ (dialogMessage(), "Imported 2 preset(s) into the \"Mixed\" bank.");
    press ("OK");
    const auto bank = ptest::presetRoot().getChildFile ("Mixed");
    EXPECT_EQ (ptest::entriesOf (bank), (std::vector<std::string> { "Repro.xml", "Same.xml" }));
    const auto repro = juce::parseXML (bank.getChildFile ("Repro.xml"));
    ASSERT_NE (repro, nullptr);
    EXPECT_EQ (repro->getTagName(), "PARAMETERS");
    // The converted file has a cutoff element but none for volume.
    EXPECT_EQ (repro->getChildByAttribute ("id", "volume"), nullptr);
    EXPECT_NE (repro->getChildByAttribute ("id", "cutoff"), nullptr);
    const auto same = juce::parseXML (bank.getChildFile ("Same.xml"));
    ASSERT_NE (same, nullptr);
    EXPECT_EQ (same->getChildByAttribute ("id", "cutoff")->getStringAttribute ("value"), "0.25");
    source.getParentDirectory().deleteRecursively();
}

// Linux file names are bytes. A chosen folder whose name, and whose files'
// names, hold bytes that are not UTF-8 imports as the presets' own listing
// reads them: each file by its real extension, named with U+FFFD for each stray
// byte, into a bank whose folder name is UTF-8. Only regular files are read: a
// named pipe is never waited for and a link that leads nowhere is skipped.
TEST_F (PresetBar, FolderImportTakesNamesAsBytesAndReadsOnlyRegularFiles)
{
    const auto parent = sourceFolder ("bytes");
    fs::remove_all (pathOf (parent));
    // The bank folder's name ends in a byte that is not UTF-8; childOf builds it as bytes.
    const auto source = filein::childOf (parent, "Bank\xe9");
    const auto folder = pathOf (source);
    writeRaw (folder / "caf\xe9 lead.h2p", "#AM=Repro-1\r\n#cm=Filter\r\nCutoff=60\r\nEnvAmt=50\r\n$$$$\r\n");
    writeRaw (folder / "own\xe9.xml", ptest::presetText ({ { "cutoff", "0.25" } }));
    // A named pipe with a preset extension, which a read would wait on.
    ASSERT_EQ (::mkfifo ((folder / "x.h2p").c_str(), 0644), 0);
    // A link to a file that does not exist.
    fs::create_symlink ("nowhere.xml", folder / "gone.xml");

    const auto pipe = filein::childOf (source, "x.h2p");
    // Checks that the import returns without blocking on the pipe.
    EXPECT_TRUE (ptest::returnsWithoutWaiting ({ pipe }, [this, &source] { import (source); }));
    EXPECT_EQ (dialogTitle(), "Import Successful");
    // Two presets are imported; the pipe and the dangling link are skipped.
    EXPECT_EQ (dialogMessage(), utf8 (shown ("Imported 2 preset(s) into the \"Bank?\" bank.")));
    press ("OK");

    // The bank folder and both files carry names with U+FFFD in place of each stray byte, and each
    // file takes the .xml extension.
    EXPECT_EQ (rawEntriesUnder (pathOf (ptest::presetRoot())),
        (std::vector<std::string> { shown ("Bank?"), shown ("Bank?/caf? lead.xml"), shown ("Bank?/own?.xml") }));
    const auto bank = utf8 (shown ("Bank?"));
    EXPECT_EQ (toVector (manager().getAllBankNames()), std::vector<std::string> { shown ("Bank?") });
    EXPECT_EQ (toVector (manager().getPatchNamesInBank (bank)), (std::vector<std::string> { shown ("caf? lead"), shown ("own?") }));

    const struct
    {
        std::string name;
        float cutoff;
    } loads[] { { shown ("caf? lead"), 0.6f }, { shown ("own?"), 0.25f } };
    for (const auto& l : loads)
    {
        SCOPED_TRACE (l.name);
        // Cutoff is moved away before each load so the check shows the load's own value.
        setRaw ("cutoff", 0.9f);
        ASSERT_TRUE (manager().loadPresetFromBank (bank, utf8 (l.name)));
        EXPECT_NEAR (raw ("cutoff"), l.cutoff, 1e-6f);
    }

    // The chosen folder is as it was: the pipe still a pipe, the link still there.
    EXPECT_EQ (rawEntriesUnder (folder), (std::vector<std::string> { "caf\xe9 lead.h2p", "gone.xml", "own\xe9.xml", "x.h2p" }));
    // symlink_status reads the entry itself, so the check does not follow anything.
    EXPECT_TRUE (fs::is_fifo (fs::symlink_status (folder / "x.h2p")));
    fs::remove_all (pathOf (parent));
}

// Text pasted from another program may hold bytes that are not UTF-8 (the
// framework re-encodes what it decodes from them: a surrogate, a code point
// beyond U+10FFFF). A saved preset's or a renamed bank's name is still UTF-8,
// with U+FFFD for each such byte.
TEST_F (PresetBar, PastedNamesAreWrittenAsUtf8)
{
    bar->promptAndSave();
    // The three bytes between a and b each become one U+FFFD in the file name, the preset name and
    // the line.
    paste ("a\xed\xa0\x80"
           "b");
    press ("Save");
    EXPECT_EQ (bar->activeDialog, nullptr) << dialogMessage();
    EXPECT_EQ (rawEntriesUnder (pathOf (ptest::presetRoot())), std::vector<std::string> { shown ("a???b.xml") });
    EXPECT_EQ (manager().currentPresetName.toStdString(), shown ("a???b"));
    EXPECT_EQ (line().toStdString(), shown ("a???b"));

    addPreset ("Pads/One.xml");
    // Pads is made current so the rename carries the current bank to the new name.
    manager().currentBankName = "Pads";
    bar->promptAndRenameBank ("Pads");
    // The four bytes between c and d each become one U+FFFD in the bank folder and the current
    // bank name.
    paste ("c\xf7\xbf\xbf\xbf"
           "d");
    press ("Rename");
    EXPECT_EQ (bar->activeDialog, nullptr) << dialogMessage();
    EXPECT_EQ (rawEntriesUnder (pathOf (ptest::presetRoot())),
        (std::vector<std::string> { shown ("a???b.xml"), shown ("c????d"), shown ("c????d/One.xml") }));
    EXPECT_EQ (manager().currentBankName.toStdString(), shown ("c????d"));
}

// Pasted bytes are made UTF-8 before the name field's length limit counts
// them: the framework's limit walks them as UTF-8, reading past the end of text
// cut short inside a sequence, and counting a stray lead byte together with the
// letters after it as one character.
TEST_F (PresetBar, PastedBytesAreMadeUtf8BeforeTheLengthLimit)
{
    // The longest name the dialogs' field takes, in characters.
    constexpr std::size_t kFieldLimit = 200;
    // A lead byte with no continuation bytes after it in the cases below.
    const std::string lead = "\xf0";
    struct Case
    {
        const char* what;
        std::string offered;
        std::string expected;
    };
    // The third case offers 1 + 3 + 199 = 203 bytes, which become 203 characters once made UTF-8.
    // The field keeps the first 200: U+FFFD, abc, then 200 - 4 = 196 x letters.
    const std::vector<Case> cases {
        { "a sequence cut short at the end", "abcdefg" + lead, shown ("abcdefg?") },
        { "a lone continuation byte first", kStrayByteName, shown ("?") + std::string (kLettersAfterTheStrayByte, 'A') },
        { "a stray lead byte up to the limit", lead + "abc" + std::string (kFieldLimit - 1, 'x'),
            shown ("?abc") + std::string (kFieldLimit - 4, 'x') },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        bar->promptAndSave();
        paste (c.offered);
        auto* dialog = bar->activeDialog.getComponent();
        ASSERT_NE (dialog, nullptr);
        const auto text = dialog->getTextEditor ("name")->getText().toStdString();
        // The field's text is well-formed UTF-8 and equals the expected conversion.
        EXPECT_TRUE (utf8text::isWellFormed (text));
        EXPECT_EQ (text, c.expected);
        // Cancelled so that the next case opens a fresh dialog.
        press ("Cancel");
        EXPECT_EQ (bar->activeDialog, nullptr);
    }
}

TEST_F (PresetBar, ReturnSavesAndEscapeCancels)
{
    bar->promptAndSave();
    type ("By Key");
    auto* dialog = bar->activeDialog.getComponent();
    ASSERT_NE (dialog, nullptr);
    // Escape, sent straight to the dialog's key handler, closes it as Cancel would; the queue
    // passes let the closing finish.
    static_cast<juce::Component*> (dialog)->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    for (int i = 0; i < 4; ++i)
        runQueuedMessages();
    EXPECT_EQ (bar->activeDialog, nullptr);
    EXPECT_FALSE (ptest::presetRoot().getChildFile ("By Key.xml").exists());

    bar->promptAndSave();
    type ("By Key");
    dialog = bar->activeDialog.getComponent();
    ASSERT_NE (dialog, nullptr);
    // Return confirms as Save would: the file is written and the line shows the new name.
    static_cast<juce::Component*> (dialog)->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    for (int i = 0; i < 4; ++i)
        runQueuedMessages();
    EXPECT_EQ (bar->activeDialog, nullptr);
    EXPECT_TRUE (ptest::presetRoot().getChildFile ("By Key.xml").existsAsFile());
    EXPECT_EQ (line(), "By Key");
}
