#include "PresetDisplay.h"

#include "EditorDialogs.h"
#include "EditorMenus.h"
#include "FileInput.h"
#include "H2pImporter.h"
#include "PluginProcessor.h"
#include "SyncTables.h"
#include "XmlInput.h"

#include <BinaryData.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace
{
const juce::Identifier kParamType ("PARAM");
const juce::Identifier kValueProperty ("value");
const juce::Identifier kIdProperty ("id");

constexpr juce::uint32 kMenuTextColour = 0xffd8ecc8;
constexpr juce::uint32 kTitleColour = 0xffbacbab;
constexpr juce::uint32 kFallbackFill = 0xff10160f;
constexpr juce::uint32 kFallbackOutline = 0x30ffffff;
constexpr float kTitleHeight = 42.0f;

// The background image's own units, which the layout is expressed in.
constexpr double kArtWidth = 504.0;
constexpr float kArtHeight = 64.0f;
constexpr int kInset = 2;

constexpr int kTitleWidth = 320;
constexpr int kButtonWidth = 30;
constexpr int kGap = 6;
constexpr int kCentreWidth = 380;
constexpr int kLineWidth = 320;
constexpr int kControlTop = 6;

// Typed names longer than any file system keeps are cut while typing.
constexpr int kMaxTypedNameLength = 200;
// A folder import looks at no more files than this (the rest are skipped).
constexpr int kMaxFolderEntries = 4 * PresetManager::kMaxImportedPatches;
// A bank name is searched among this many numbered forms before giving up.
constexpr int kMaxBankNameTries = 1000;

constexpr const char* kSaveTitle = "Save Preset";
constexpr const char* kRenameTitle = "Rename Bank";
constexpr const char* kReplaceTitle = "Replace Preset";
constexpr const char* kFallbackBankName = "Imported Bank";
constexpr const char* kNameTooLong = "The name is too long. Please choose a shorter name.";

// Why a write or a move in the preset folder failed, for the user.
juce::String failureReason (int error)
{
    switch (error)
    {
        case EROFS:
        case EACCES:
        case EPERM:
            return "The presets folder is read-only.";
        case ENOSPC:
        case EDQUOT:
        case EFBIG:
            return "The disk is full.";
        case ENAMETOOLONG:
            return kNameTooLong;
        case ENOENT:
        case ENOTDIR:
            return "The presets folder cannot be found.";
        case EEXIST:
        case ENOTEMPTY:
            return "Something of that name has just appeared in the presets folder.";
        default:
            return "The system reported: " + juce::String (std::strerror (error)) + ".";
    }
}

void reportFailure (const char* what, const juce::File& file, int error)
{
    std::fprintf (stderr, "[PresetDisplay] could not %s %s: %s\n", what, file.getFullPathName().toRawUTF8(),
        std::strerror (error));
}

// Two decimals, "+" before a value that is not negative, no unit.
juce::String signedTwoDecimals (double value)
{
    auto x = static_cast<float> (value);
    if (x == 0.0f)
        x = 0.0f; // no "-0.00"
    char text[48];
    std::snprintf (text, sizeof (text), "%.2f", static_cast<double> (x));
    return (x >= 0.0f ? "+" : "") + juce::String (text);
}

// The typed name as valid UTF-8. Text pasted from another program reaches the
// field as the bytes it offered, which need not be UTF-8 (the framework even
// re-encodes a stray sequence as a surrogate or a code point past U+10FFFF);
// each byte that is not part of a well-formed sequence becomes U+FFFD, as in
// the names listed from disk.
juce::String nameFieldText (juce::AlertWindow& dialog)
{
    if (auto* field = dialog.getTextEditor ("name"))
        return filein::validText (field->getText().toStdString()).trim();
    return {};
}

// The name field's filter. Pasted text reaches it as the bytes offered,
// unchecked, and the framework's length limit walks them as UTF-8 (reading past
// the end of a sequence cut short), so they are made valid before it counts.
class NameFieldFilter : public juce::TextEditor::InputFilter
{
public:
    juce::String filterNewText (juce::TextEditor& field, const juce::String& newInput) override
    {
        // toRawUTF8 hands over the bytes as they are, without decoding them.
        return lengthLimit.filterNewText (field, filein::validText (newInput.toRawUTF8()));
    }

private:
    juce::TextEditor::LengthAndCharacterRestriction lengthLimit { kMaxTypedNameLength, {} };
};

// A dialog asking for one name: title, message, the field "name", the
// confirming button (Return) and "Cancel" (Escape).
editordialogs::Alert* nameDialog (const juce::String& title, const juce::String& message, const juce::String& initialText,
    const juce::String& confirmText, juce::Component& owner)
{
    auto* dialog = new editordialogs::Alert (title, message, juce::MessageBoxIconType::NoIcon, owner);
    dialog->addTextEditor ("name", initialText, {}, false);
    if (auto* field = dialog->getTextEditor ("name"))
        field->setInputFilter (new NameFieldFilter(), true);
    dialog->addButton (confirmText, 1, juce::KeyPress (juce::KeyPress::returnKey));
    dialog->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    return dialog;
}

// The preset files directly in a chosen folder, hidden ones included, in
// name order: our own ".xml" presets and Repro ".h2p" presets. Names are taken
// as bytes (they need not be UTF-8), and only entries that lead to a regular
// file count: a named pipe is never opened, a link that leads nowhere never read.
std::vector<filein::Entry> folderPresetEntries (const juce::File& folder)
{
    std::vector<filein::Entry> sources;
    for (auto& entry : filein::entriesOf (folder))
    {
        if (entry.kind != filein::Kind::regularFile
            || ! (filein::hasExtension (entry.name, ".xml") || filein::hasExtension (entry.name, ".h2p")))
            continue;
        sources.push_back (std::move (entry));
        if (sources.size() >= static_cast<std::size_t> (kMaxFolderEntries))
            break;
    }
    std::sort (sources.begin(), sources.end(), [] (const filein::Entry& a, const filein::Entry& b) { return a.name < b.name; });
    return sources;
}

// A preset document from one file of a chosen folder, or null when the file is
// not one: Repro ".h2p" presets converted, our own XML presets read through the
// checked reader.
std::unique_ptr<juce::XmlElement> folderPresetDocument (PresetManager& manager, const filein::Entry& entry)
{
    if (filein::hasExtension (entry.name, ".h2p"))
    {
        std::unique_ptr<juce::XmlElement> converted;
        const auto result = H2pImporter::convert (entry.file, manager.neutralImportBase(), converted);
        return result.ok ? std::move (converted) : nullptr;
    }
    return std::move (xmlin::readParameterFile (entry.file).document);
}
} // namespace

//==============================================================================
PresetDisplay::ClickableLabel::ClickableLabel() : juce::Label ({}, {})
{
    setInterceptsMouseClicks (true, false);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

PresetDisplay::ClickableLabel::~ClickableLabel() = default;

void PresetDisplay::ClickableLabel::mouseDown (const juce::MouseEvent&)
{
    if (onClick)
        onClick();
}

//==============================================================================
PresetDisplay::GearButton::GearButton() : juce::Button ("settings") {}

PresetDisplay::GearButton::~GearButton() = default;

void PresetDisplay::GearButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto c = getLocalBounds().toFloat().getCentre();
    const float r = 0.3f * static_cast<float> (juce::jmin (getWidth(), getHeight()));

    juce::Path ring;
    ring.setUsingNonZeroWinding (false);
    ring.addEllipse (c.x - r, c.y - r, 2.0f * r, 2.0f * r);
    const float hole = 0.45f * r;
    ring.addEllipse (c.x - hole, c.y - hole, 2.0f * hole, 2.0f * hole);

    juce::Path teeth;
    constexpr int kTeeth = 8;
    for (int k = 0; k < kTeeth; ++k)
    {
        juce::Path tooth;
        tooth.addRoundedRectangle (-0.17f * r, -1.34f * r, 0.34f * r, 0.55f * r, 0.1f * r);
        tooth.applyTransform (juce::AffineTransform::rotation (juce::MathConstants<float>::pi * 0.25f
                                                               * static_cast<float> (k))
                                  .translated (c.x, c.y));
        teeth.addPath (tooth);
    }

    const float alpha = down ? 0.55f : (highlighted ? 1.0f : 0.85f);
    g.setColour (juce::Colour (kMenuTextColour).withAlpha (alpha));
    g.fillPath (ring);
    g.fillPath (teeth);
}

//==============================================================================
PresetDisplay::PresetDisplay (OndrixAudioProcessor& p, OndrixLookAndFeel& lnf)
    : processor (p),
      lookAndFeel (lnf),
      background (juce::ImageCache::getFromMemory (BinaryData::menu_back_png, BinaryData::menu_back_pngSize))
{
    presetLabel.setJustificationType (juce::Justification::centred);
    presetLabel.setFont (lookAndFeel.sectionHeaderFont());
    presetLabel.setColour (juce::Label::textColourId, juce::Colour (kMenuTextColour));
    addAndMakeVisible (presetLabel);

    logo = juce::ImageCache::getFromMemory (BinaryData::brannick_logo_knockout_png,
        BinaryData::brannick_logo_knockout_pngSize);

    titleLabel.setText ("tarnwell", juce::dontSendNotification);
    titleLabel.setJustificationType (juce::Justification::centredLeft);
    titleLabel.setFont (lookAndFeel.titleTypeface != nullptr ? juce::Font (lookAndFeel.titleTypeface).withHeight (kTitleHeight)
                                                             : juce::Font (kTitleHeight));
    titleLabel.setColour (juce::Label::textColourId, juce::Colour (kTitleColour));
    addAndMakeVisible (titleLabel);

    prevButton.setButtonText ("<");
    nextButton.setButtonText (">");
    for (auto* button : { &prevButton, &nextButton, &fxButton })
    {
        button->setLookAndFeel (&lookAndFeel);
        OndrixLookAndFeel::markAsFlatButton (*button);
        addAndMakeVisible (*button);
    }

    prevButton.onClick = [this] { stepPreset (presetnav::Direction::previous); };
    nextButton.onClick = [this] { stepPreset (presetnav::Direction::next); };
    presetLabel.onClick = [this] { showPresetMenu(); };
    fxButton.setClickingTogglesState (true);
    fxButton.onClick = [this] {
        if (onFx)
            onFx (fxButton.getToggleState());
    };
    addAndMakeVisible (gearButton);
    gearButton.onClick = [this] {
        if (onSettings)
            onSettings();
    };

    presets().onPresetStateChanged = [this] { presetStateChanged(); };
    refreshPresetLabel();
    processor.apvts.state.addListener (this);
}

PresetDisplay::~PresetDisplay()
{
    editormenus::closeMenusWithin (*this);
    closeDialogs();
    processor.apvts.state.removeListener (this);
    presets().onPresetStateChanged = nullptr;
    for (auto* button : { &prevButton, &nextButton, &fxButton })
        button->setLookAndFeel (nullptr);
}

PresetManager& PresetDisplay::presets() { return processor.presetManager; }

//==============================================================================
void PresetDisplay::paint (juce::Graphics& g)
{
    const juce::Rectangle<float> inner (2.0f, 2.0f, static_cast<float> (juce::jmax (0, getWidth() - 4)),
        static_cast<float> (juce::jmax (0, getHeight() - 4)));
    if (background.isValid())
    {
        g.drawImage (background, inner, juce::RectanglePlacement::stretchToFit);
    }
    else
    {
        g.setColour (juce::Colour (kFallbackFill));
        g.fillRoundedRectangle (inner, 6.0f);
        g.setColour (juce::Colour (kFallbackOutline));
        g.drawRoundedRectangle (inner, 6.0f, 1.2f);
    }

    if (logo.isValid() && logoBounds.getWidth() > 0 && logoBounds.getHeight() > 0)
        g.drawImage (logo, logoBounds.toFloat(),
            juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize);
}

void PresetDisplay::resized()
{
    const int w = getWidth();
    const int h = getHeight();

    const int k = juce::roundToInt ((w - 2 * kInset) / (kArtWidth / 6.0));
    int left = k + kInset;
    int W = juce::jmax (0, w - 2 * k - 2 * kInset);

    if (logo.isValid())
    {
        const float sx = static_cast<float> (w - 2 * kInset) / static_cast<float> (kArtWidth);
        const float sy = static_cast<float> (h - 2 * kInset) / kArtHeight;
        const int top = juce::roundToInt (6.0f * sy);
        const int bottom = juce::roundToInt (57.0f * sy);
        const int logoHeight = juce::jmax (1, bottom - top);
        const int right = juce::roundToInt (497.8f * sx);
        const int logoWidth = juce::roundToInt (static_cast<double> (logo.getWidth()) * logoHeight
                                                / juce::jmax (1, logo.getHeight()));
        logoBounds = { right - logoWidth + kInset, top + kInset, logoWidth, logoHeight };
        const int limit = right - logoWidth - 12;
        left = juce::jmin (left, limit);
        W = limit - left;
    }

    const int controlHeight = juce::jmax (0, h - 12);
    const int titleWidth = juce::jmin (kTitleWidth, W);
    titleLabel.setBounds (left, 0, titleWidth, controlHeight);

    const int x0 = left + titleWidth;
    int R = W - titleWidth;

    const int g = juce::jmin (kButtonWidth, R);
    gearButton.setBounds (left + W - g, kControlTop, g, controlHeight);
    R -= g;
    R -= juce::jmin (kGap, R);

    const int f = juce::jmin (kButtonWidth, R);
    fxButton.setBounds (x0 + R - f, kControlTop, f, controlHeight);
    R -= f;
    R -= juce::jmin (kGap, R);

    int C = juce::jmin (kCentreWidth, R);
    int x = x0 + (R - C) / 2;
    const int prevWidth = juce::jmin (kButtonWidth, C);
    prevButton.setBounds (x, kControlTop, prevWidth, controlHeight);
    x += prevWidth;
    C -= prevWidth;
    const int lineWidth = juce::jmin (kLineWidth, C);
    presetLabel.setBounds (x, kControlTop, lineWidth, controlHeight);
    x += lineWidth;
    C -= lineWidth;
    nextButton.setBounds (x, kControlTop, juce::jmin (kButtonWidth, C), controlHeight);
}

//==============================================================================
juce::String PresetDisplay::readoutValueText (juce::AudioProcessorValueTreeState& store, const juce::String& paramId)
{
    auto* parameter = store.getParameter (paramId);
    if (parameter == nullptr)
        return {};

    const auto raw = [&store] (const char* id) {
        const auto* value = store.getRawParameterValue (id);
        return value != nullptr ? value->load() : 0.0f;
    };

    if (paramId == "oscAFreq")
    {
        constexpr int kSyncWide = 0;
        constexpr int kSyncOff = 2;
        double f = raw ("oscAFreq");
        const int mode = static_cast<int> (raw ("syncMode"));
        if (mode >= kSyncOff)
            f = std::round (f);
        // Wide sync stretches the two-octave range over a third more.
        const double x = mode == kSyncWide ? (f + 24.0) * 4.0 / 3.0 - 24.0 : f;
        return signedTwoDecimals (x);
    }

    const bool synced = raw ("lfoBpmSync") > 0.5f;
    if (synced && (paramId == "lfoFreq" || paramId == "dlyTime"))
    {
        const double v = juce::jlimit (0.0, 1.0, static_cast<double> (parameter->getValue()));
        constexpr int kFirstDelayDivision = 2;
        constexpr int kDelayDivisions = 7;
        const int index = paramId == "lfoFreq"
                              ? tzsync::divisionIndexFor (v)
                              : kFirstDelayDivision + juce::jmin (kDelayDivisions - 1, static_cast<int> (std::floor (kDelayDivisions * v)));
        return tzsync::kDivisionLabels[static_cast<std::size_t> (index)];
    }

    if (paramId == "filtEnvAmt" && raw ("vxEnv") > 0.5f)
        return signedTwoDecimals ((2.0 * static_cast<double> (parameter->getValue()) - 1.0) * 100.0);

    return parameter->getCurrentValueAsText();
}

bool PresetDisplay::showParam (const juce::String& paramId)
{
    auto* parameter = processor.apvts.getParameter (paramId);
    if (parameter == nullptr)
        return false;
    if (midiLearnBanner.isNotEmpty())
        return true;

    presetLabel.setText (parameter->getName (32) + ": " + readoutValueText (processor.apvts, paramId),
        juce::dontSendNotification);
    return true;
}

void PresetDisplay::refreshPresetLabel()
{
    if (midiLearnBanner.isNotEmpty())
    {
        presetLabel.setText (midiLearnBanner, juce::dontSendNotification);
        return;
    }
    presetLabel.setText (presets().currentPresetName + (presets().isDirty ? " *" : ""), juce::dontSendNotification);
}

void PresetDisplay::setHoveredParameter (const juce::String& paramId)
{
    if (midiLearnBanner.isNotEmpty())
    {
        hoveredParam = paramId;
        return;
    }
    if (paramId == hoveredParam)
        return;

    hoveredParam = paramId;
    if (hoveredParam.isNotEmpty())
    {
        if (showParam (hoveredParam))
        {
            stopTimer();
            readoutTicks = 0;
            return;
        }
        hoveredParam.clear();
    }

    if (! isTimerRunning())
        refreshPresetLabel();
}

void PresetDisplay::setMidiLearnBanner (const juce::String& text)
{
    midiLearnBanner = text;
    if (midiLearnBanner.isNotEmpty())
    {
        stopTimer();
        readoutTicks = 0;
        presetLabel.setText (midiLearnBanner, juce::dontSendNotification);
        return;
    }
    if (hoveredParam.isNotEmpty() && showParam (hoveredParam))
        return;
    refreshPresetLabel();
}

void PresetDisplay::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    if (property != kValueProperty || ! tree.hasType (kParamType))
        return;
    if (! showParam (tree.getProperty (kIdProperty).toString()))
        return;
    readoutTicks = kReadoutTicks;
    if (! isTimerRunning())
        startTimer (kReadoutPeriodMs);
}

void PresetDisplay::valueTreeRedirected (juce::ValueTree&) { presetStateChanged(); }

void PresetDisplay::timerCallback()
{
    if (readoutTicks-- > 1)
        return;
    stopTimer();
    if (hoveredParam.isNotEmpty() && showParam (hoveredParam))
        return;
    refreshPresetLabel();
}

void PresetDisplay::presetStateChanged()
{
    // The first change after a load marks the sound modified in the same
    // notification that shows its readout: that readout stays, and the mark
    // appears when its countdown ends.
    if (presets().isDirty && isTimerRunning())
        return;
    stopTimer();
    refreshPresetLabel();
}

//==============================================================================
presetmenu::Actions PresetDisplay::menuActions()
{
    const juce::Component::SafePointer<PresetDisplay> bar (this);
    presetmenu::Actions actions;
    actions.loadPreset = [bar] (const juce::String& bank, const juce::String& name) {
        // A preset that fails to load changes nothing.
        if (bar != nullptr)
            bar->presets().loadPresetFromBank (bank, name);
    };
    actions.loadListedPreset = [bar] (const juce::String& bank, const PresetManager::ListedPreset& preset) {
        if (bar != nullptr)
            bar->presets().loadListedPreset (bank, preset);
    };
    // The dialogs open one message-loop pass later, after the menu has gone.
    actions.renameBank = [bar] (const juce::String& bank) {
        juce::MessageManager::callAsync ([bar, bank] {
            if (bar != nullptr)
                bar->promptAndRenameBank (bank);
        });
    };
    actions.savePresetAs = [bar] {
        juce::MessageManager::callAsync ([bar] {
            if (bar != nullptr)
                bar->promptAndSave();
        });
    };
    actions.importPreset = [bar] {
        juce::MessageManager::callAsync ([bar] {
            if (bar != nullptr)
                bar->promptAndImportPreset();
        });
    };
    actions.revealFolder = [reveal = revealPresetsFolder] {
        if (reveal)
            reveal (PresetManager::getPresetDirectory());
    };
    return actions;
}

juce::PopupMenu PresetDisplay::buildPresetMenu()
{
    const auto model = presetmenu::buildModel (presets());
    lookAndFeel.boldMenuItems = model.boldItems;
    return presetmenu::createPopupMenu (model, menuActions(), &lookAndFeel);
}

void PresetDisplay::showPresetMenu()
{
    // The items' actions do the work; the menu closes with the bar.
    editormenus::show (buildPresetMenu(), presetLabel);
}

void PresetDisplay::stepPreset (presetnav::Direction direction)
{
    const auto result = presetnav::step (presets(), direction);
    if (! result.skipped.isEmpty())
        showNotice ("Skipped \"" + result.skipped.joinIntoString ("\", \"") + "\" (could not be loaded)");
}

void PresetDisplay::showNotice (const juce::String& text)
{
    if (midiLearnBanner.isNotEmpty())
        return;
    presetLabel.setText (text, juce::dontSendNotification);
    readoutTicks = kReadoutTicks;
    if (! isTimerRunning())
        startTimer (kReadoutPeriodMs);
}

//==============================================================================
void PresetDisplay::spawnDialog (editordialogs::Alert* window,
    std::function<void (PresetDisplay&, juce::AlertWindow&)> onResult)
{
    window->setLookAndFeel (&lookAndFeel);
    activeDialog = window;

    const juce::Component::SafePointer<PresetDisplay> bar (this);
    const juce::Component::SafePointer<juce::AlertWindow> dialog (window);
    auto* callback = juce::ModalCallbackFunction::create ([bar, dialog, onResult = std::move (onResult)] (int result) {
        // The bar's destructor deleted the window: nothing is left to do.
        if (dialog == nullptr)
            return;
        if (bar != nullptr && result == 1)
            onResult (*bar, *dialog);
        dialog->setLookAndFeel (nullptr);
        if (bar != nullptr && bar->activeDialog.getComponent() == dialog.getComponent())
            bar->activeDialog = nullptr;
        delete dialog.getComponent();
    });
    window->show (callback);
}

void PresetDisplay::closeDialogs()
{
    // Deleted before its modal callback runs, the dialog's answer is never
    // acted on: nothing is saved, renamed or imported.
    if (auto* dialog = activeDialog.getComponent())
    {
        dialog->setLookAndFeel (nullptr);
        delete dialog;
    }
    fileChooser.reset();
}

void PresetDisplay::showMessage (const juce::String& title, const juce::String& message)
{
    auto* dialog = new editordialogs::Alert (title, message, juce::MessageBoxIconType::WarningIcon, *this);
    dialog->setLookAndFeel (&lookAndFeel);
    dialog->addButton ("OK", 1, juce::KeyPress (juce::KeyPress::returnKey));
    spawnDialog (dialog, [] (PresetDisplay&, juce::AlertWindow&) {});
}

void PresetDisplay::promptAndSave()
{
    auto* dialog = nameDialog (kSaveTitle, "Enter a name for this preset:", presets().currentPresetName, "Save", *this);
    dialog->setLookAndFeel (&lookAndFeel);
    spawnDialog (dialog, [] (PresetDisplay& bar, juce::AlertWindow& window) { bar.saveAs (nameFieldText (window)); });
}

void PresetDisplay::saveAs (const juce::String& name)
{
    // An empty field ends the dialog quietly, as "Cancel" would.
    if (name.isEmpty())
        return;
    if (const auto problem = PresetManager::nameProblem (name); problem.isNotEmpty())
    {
        showMessage (kSaveTitle, problem);
        return;
    }

    const auto file = presets().saveTarget (name);
    if (file == juce::File())
    {
        showMessage (kSaveTitle, "\"" + name + "\" cannot be used as a preset name. Please choose another name.");
        return;
    }
    // The file may be a listed one whose name is not UTF-8: its name is taken
    // as bytes, and shown and compared as the listing shows it.
    if (! safefile::nameFits (file.getParentDirectory(), filein::nameBytes (file)))
    {
        showMessage (kSaveTitle, "\"" + name + "\" could not be saved. " + kNameTooLong);
        return;
    }
    if (! file.exists() && ! file.isSymbolicLink())
    {
        writePreset (name, file, false);
        return;
    }

    // The file belongs to a preset of this very name, or is the file the
    // current preset was loaded from or saved to: the user may replace it after
    // confirming. Any other preset whose file name happens to be the same is
    // never written over, whatever name the preset line shows (a host's state
    // may carry any name).
    const auto& manager = presets();
    const bool sameName = filein::fileNameWithoutExtension (file) == name || file == manager.currentPresetFile;
    if (! sameName || ! file.existsAsFile())
    {
        showMessage (kSaveTitle, "\"" + name + "\" would be stored as the file of \""
                                     + filein::fileNameWithoutExtension (file)
                                     + "\", which is another preset. Please choose another name.");
        return;
    }

    auto* confirm = new editordialogs::Alert (kReplaceTitle,
        "A preset file named \"" + filein::fileName (file) + "\" already exists. Replace it?",
        juce::MessageBoxIconType::WarningIcon, *this);
    confirm->setLookAndFeel (&lookAndFeel);
    confirm->addButton ("Replace", 1, juce::KeyPress (juce::KeyPress::returnKey));
    confirm->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    spawnDialog (confirm, [name, file] (PresetDisplay& bar, juce::AlertWindow&) { bar.writePreset (name, file, true); });
}

void PresetDisplay::writePreset (const juce::String& name, const juce::File& file, bool replacing)
{
    auto& manager = presets();
    const auto document = manager.createPresetDocument();
    if (document == nullptr)
        return;
    // A new name never replaces a file that appeared since the check.
    const auto written = replacing ? PresetManager::writePresetFile (*document, file)
                                   : PresetManager::writeNewPresetFile (*document, file, safefile::Durability::onDisk);
    if (! written)
    {
        // The sound stays as it was: not saved, still marked modified.
        reportFailure ("write", file, written.error);
        showMessage (kSaveTitle, "\"" + name + "\" could not be saved. " + failureReason (written.error));
        return;
    }

    manager.currentPresetName = name;
    manager.currentBankName.clear();
    manager.currentPresetFile = file;
    manager.isDirty = false;
    if (manager.onPresetStateChanged)
        manager.onPresetStateChanged();
}

void PresetDisplay::promptAndRenameBank (const juce::String& bank)
{
    auto* dialog = nameDialog (kRenameTitle, "Enter a new name for this bank:", bank, "Rename", *this);
    dialog->setLookAndFeel (&lookAndFeel);
    spawnDialog (dialog, [bank] (PresetDisplay& bar, juce::AlertWindow& window) { bar.renameBank (bank, nameFieldText (window)); });
}

void PresetDisplay::renameBank (const juce::String& oldName, const juce::String& newName)
{
    // An empty or unchanged name ends the dialog quietly, as "Cancel" would.
    if (newName.isEmpty() || newName == oldName || oldName.isEmpty())
        return;
    if (const auto problem = PresetManager::nameProblem (newName); problem.isNotEmpty())
    {
        showMessage (kRenameTitle, problem);
        return;
    }

    // Both are direct children of the preset folder or empty (a name such as
    // ".." names no bank), so a move never leaves the folder.
    const auto from = PresetManager::getBankFolder (oldName);
    const auto to = PresetManager::getBankFolder (newName);
    const auto root = PresetManager::getPresetDirectory();
    if (from == juce::File() || from == root || from.getParentDirectory() != root || ! from.isDirectory())
    {
        showMessage (kRenameTitle, "The bank \"" + oldName + "\" no longer exists.");
        return;
    }
    if (to == juce::File() || to == root || to.getParentDirectory() != root)
    {
        showMessage (kRenameTitle, "\"" + newName + "\" cannot be used as a bank name. Please choose another name.");
        return;
    }
    // An existing bank is its listed folder, whose name need not be UTF-8.
    if (to.exists() || to.isSymbolicLink())
    {
        showMessage (kRenameTitle, "A bank or file named \"" + filein::fileName (to) + "\" already exists. Please choose another name.");
        return;
    }
    const juce::String failed = "The bank \"" + oldName + "\" could not be renamed. ";
    if (! safefile::nameFits (root, filein::nameBytes (to)))
    {
        showMessage (kRenameTitle, failed + kNameTooLong);
        return;
    }
    if (const auto moved = safefile::moveWithoutReplacing (from, to); ! moved)
    {
        reportFailure ("move", from, moved.error);
        showMessage (kRenameTitle, failed + failureReason (moved.error));
        return;
    }

    auto& manager = presets();
    if (manager.currentBankName == oldName)
        manager.currentBankName = newName;
    // The current preset's file moved with its bank.
    if (const auto folder = filein::pathBytes (from) + "/"; filein::pathBytes (manager.currentPresetFile).rfind (folder, 0) == 0)
        manager.currentPresetFile = filein::childOf (to, filein::nameBytes (manager.currentPresetFile));
    if (manager.onPresetStateChanged)
        manager.onPresetStateChanged();
}

//==============================================================================
void PresetDisplay::promptAndImportPreset()
{
    // Where the last import came from, else the user's home folder (never the
    // host's working folder, which is where the chooser would start).
    const auto start = lastImportFolder.isDirectory() ? lastImportFolder
                                                      : juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    // The framework's own browser: the desktop's native chooser offers files
    // or folders, never both.
    constexpr int chooserFlags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles
                                 | juce::FileBrowserComponent::canSelectDirectories;
    // A chooser still open is replaced, and never answers.
    fileChooser.reset();
    fileChooser = std::make_unique<editordialogs::FileChooser> ("Import Preset or Folder of Presets", start,
        "*.xml;*.h2p;*.syx", chooserFlags, *this, lookAndFeel);
    // The bar owns the chooser, and a destroyed chooser never answers.
    fileChooser->launch ([this] (const juce::File& chosen) { importChosen (chosen); });
}

void PresetDisplay::importChosen (const juce::File& chosen)
{
    if (chosen == juce::File())
        return;
    if (chosen.exists())
        lastImportFolder = chosen.getParentDirectory();

    PresetManager::ImportResult result;
    juce::String message;
    if (chosen.isDirectory())
    {
        result = importFolderAsBank (presets(), chosen);
        message = result.ok ? "Imported " + juce::String (result.count) + " preset(s) into the \"" + result.bankName
                                  + "\" bank."
                            : result.message;
    }
    else if (chosen.existsAsFile())
    {
        result = presets().importPresetFile (chosen);
        message = PresetManager::importOutcomeText (chosen, result);
    }
    else
    {
        return;
    }
    showImportResult (result.ok, result.ok ? "Import Successful" : "Import Failed", message);
}

void PresetDisplay::showImportResult (bool ok, const juce::String& title, const juce::String& message)
{
    auto* dialog = new editordialogs::Alert (title, message,
        ok ? juce::MessageBoxIconType::InfoIcon : juce::MessageBoxIconType::WarningIcon, *this);
    dialog->setLookAndFeel (&lookAndFeel);
    dialog->addButton ("OK", 1, juce::KeyPress (juce::KeyPress::returnKey));
    spawnDialog (dialog, [] (PresetDisplay&, juce::AlertWindow&) {});
}

PresetManager::ImportResult PresetDisplay::importFolderAsBank (PresetManager& manager, const juce::File& folder)
{
    PresetManager::ImportResult result;
    // The folder's name as UTF-8 (U+FFFD for each byte that is not), for
    // messages and the bank's name.
    const auto folderName = filein::fileName (folder);
    if (filein::kindOf (folder) != filein::Kind::folder)
    {
        result.message = folderName + " is not a folder.";
        return result;
    }

    // The bank gets a folder of its own that did not exist before, so no file
    // of the user's is ever written over: the folder's name, else numbered.
    const auto root = PresetManager::getPresetDirectory();
    auto base = folderName;
    if (juce::File::createLegalFileName (base).trim().isEmpty())
        base = kFallbackBankName;
    auto taken = manager.getAllBankNames();
    juce::String bank;
    juce::File bankFolder;
    for (int attempt = 0; attempt < kMaxBankNameTries && bank.isEmpty(); ++attempt)
    {
        const auto candidate = uniqueNameAgainst (taken, base);
        const auto candidateFolder = PresetManager::getBankFolder (candidate);
        if (candidateFolder != juce::File() && candidateFolder != root && candidateFolder.getParentDirectory() == root
            && ! filein::anythingAt (candidateFolder))
        {
            bank = candidate;
            bankFolder = candidateFolder;
        }
        taken.add (candidate);
    }
    if (bank.isEmpty() || ! bankFolder.createDirectory().wasOk() || filein::kindOf (bankFolder) != filein::Kind::folder)
    {
        result.message = "Could not create a bank folder for " + folderName + ".";
        return result;
    }
    result.bankName = bank;

    const auto sources = folderPresetEntries (folder);
    std::set<std::string> written;
    for (const auto& source : sources)
    {
        if (static_cast<int> (written.size()) >= PresetManager::kMaxImportedPatches)
            break;
        auto document = folderPresetDocument (manager, source);
        if (document == nullptr)
            continue;
        PresetManager::stripGlobalParams (*document);
        // Named as the presets' listing shows the source: valid UTF-8.
        const auto fileName = juce::File::createLegalFileName (filein::fileNameWithoutExtension (source.name)) + ".xml";
        const auto target = filein::childOf (bankFolder, fileName.toStdString());
        if (target == juce::File())
            continue;
        // Two sources of one name (an ".xml" and an ".h2p", or names that
        // differ only in bytes shown alike): the later one replaces the
        // earlier one, which this import wrote itself.
        const auto key = filein::nameBytes (target);
        const bool ours = written.count (key) > 0;
        if (ours ? PresetManager::writePresetFile (*document, target)
                 : PresetManager::writeNewPresetFile (*document, target))
            written.insert (key);
    }

    result.count = static_cast<int> (written.size());
    result.total = static_cast<int> (sources.size());
    result.ok = result.count > 0;
    if (result.ok)
    {
        if (manager.onPresetStateChanged)
            manager.onPresetStateChanged();
        return result;
    }

    result.message = "No importable presets found in " + folderName + ".";
    // The folder was made here; it goes only while empty.
    if (filein::entriesOf (bankFolder).empty())
        bankFolder.deleteFile();
    return result;
}
