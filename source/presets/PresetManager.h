#pragma once

#include "FileInput.h"
#include "SafeFile.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

// Connects preset files with the parameter store. Presets live in one folder per
// user: a preset file directly in it is a preset without a bank, every
// sub-folder is a bank holding its presets (banks do not nest). The folder also
// holds the factory marker and the MIDI-learn file, which listings skip because
// they only take ".xml" files.
//
// A preset file is the parameter state tree as XML without the six global
// parameters (params::kGlobalIds: they belong to the instance, not to the
// sound, and loading puts their current values back in that list's order):
// root "PARAMETERS" with the optional attribute "vxEnvLaw" (the VX ENV setting
// it was saved under) and one "PARAM" child with "id" and "value" per
// parameter, written in JUCE's default XML text form (declaration, two-space
// indent, line wrap 60, CR LF).
//
// Message thread only. The manager watches the store's state tree to know when
// the sound no longer matches the loaded or saved preset.
class PresetManager : private juce::ValueTree::Listener
{
public:
    static constexpr const char* kMarkerFileName = ".factory-seeded";
    static constexpr const char* kMarkerText = "Tarnwell wrote its starting presets here once.\n"
                                               "Delete this file to have them written again.\n";
    // What the preset line shows while no preset is loaded.
    static constexpr const char* kNoPresetName = "Init";
    // Root properties of the state tree that belong to the instance, not to the
    // sound, as the global parameters do: the editor's window scale. A preset
    // load keeps the current ones (whatever the file holds), and changing one
    // does not mark the sound modified. A host state restore sets them.
    static constexpr std::array<const char*, 1> kInstanceProperties { "uiScale" };

    // Names "Init" and no bank, not modified; makes sure the preset folder exists
    // (which may copy the legacy folder in) and starts watching the state tree.
    explicit PresetManager (juce::AudioProcessorValueTreeState& parameterStore);
    ~PresetManager() override;

    //==========================================================================
    // Folder and listing.

    // The preset folder (application data / Audio / Presets / Brannick /
    // Tarnwell), created when missing. The first call in the process that finds
    // the folder present also copies the legacy folder in, once, when the preset
    // folder is entirely empty.
    static juce::File getPresetDirectory();

    // Copies every regular file of legacyFolder (recursively, links not
    // followed, up to kMaxImportFileBytes each) to the same relative path under
    // root, its name made UTF-8, but only when legacyFolder is a folder other
    // than root and root is an existing, entirely empty folder. Returns the
    // number of files copied and reports a non-zero count on stderr. The copy
    // step of getPresetDirectory.
    static int copyLegacyPresets (const juce::File& legacyFolder, const juce::File& root);

    // The file of the preset without a bank of that name: the listed preset of
    // that name (whatever bytes its file name holds), else the existing preset
    // file whose name is the legal file name of `name` with an ".xml" extension
    // in any letter case, else that name with ".xml". Need not exist.
    static juce::File presetFile (const juce::String& name);

    // The file a save under `name` (no bank) writes: presetFile (name), except
    // where several listed presets share that shown name: then the current
    // preset's file when it is one of them, else an empty File (no guess at
    // which of them is meant).
    juce::File saveTarget (const juce::String& name) const;

    // The bank's folder (never created): the listed bank of that name, else the
    // legal file name. An empty name means "no bank" and gives the preset folder
    // itself. A name whose legal file name would point at the
    // preset folder or outside it (such as "..") names no bank: the result is an
    // empty File, which lists nothing and loads nothing.
    static juce::File getBankFolder (const juce::String& bank);

    // Why a name cannot be given to a new preset or bank (a message for the user),
    // or an empty string when it can. Refused: empty or blank names, and names
    // whose legal file name is empty, "." or "..".
    static juce::String nameProblem (const juce::String& name);

    // Presets without a bank, banks, and the presets of a bank, each sorted
    // ignoring case; ".xml" is matched in any letter case. Only what leads to a
    // regular file is a preset, and to a folder a bank (a link that leads
    // nowhere, a named pipe or a device is neither). A name that is not UTF-8
    // is listed with U+FFFD for each stray byte, and loads under that name.
    // Empty for a missing folder.
    juce::StringArray getAllPresetNames() const;
    juce::StringArray getAllBankNames() const;
    juce::StringArray getPatchNamesInBank (const juce::String& bank) const;

    // A preset as its folder holds it: the name listings show and its file.
    struct ListedPreset
    {
        juce::String name;
        juce::File file;
    };
    // The presets of a bank (empty: none), one per file, in the order of the
    // name lists; presets whose names differ only in bytes shown alike (so are
    // listed alike) follow the order of those bytes.
    std::vector<ListedPreset> listPresets (const juce::String& bank) const;

    juce::String uniquePresetName (const juce::String& base) const;
    juce::String uniqueBankName (const juce::String& base) const;

    //==========================================================================
    // Loading and saving.

    // Replaces the store's state with the preset in `file`, keeping the global
    // parameters and remapping "filtEnvAmt" when the file's envelope law differs
    // from the current VX ENV setting; tells the host the program changed. False
    // (and nothing changed) for an empty path, a missing file, a folder,
    // unparsable XML or a root other than "PARAMETERS" (ignoring case). Leaves the
    // preset names to the caller.
    bool applyPresetFile (const juce::File& file);

    // Hands a parameter tree to the store as a whole (a preset or the host's
    // saved state): parameters the tree does not mention, or holds no finite
    // value for, keep their values; what the store adjusts while taking the
    // values does not mark the sound modified. The replacement clears the mark.
    void replaceStoreState (juce::ValueTree tree);

    // Sets a root property of the state tree that records how the sound is shown,
    // not the sound itself (the editor's scale as the host first sizes its
    // window), without marking the sound modified.
    void setViewProperty (const juce::Identifier& name, const juce::var& value);

    // Loads a preset by bank (empty: none) and name; on success takes over the
    // names and the file (currentPresetFile), clears the modified mark and calls
    // onPresetStateChanged.
    bool loadPresetFromBank (const juce::String& bank, const juce::String& name);
    // The same for one listed preset's file: the way to load each of the
    // presets that share a shown name.
    bool loadListedPreset (const juce::String& bank, const ListedPreset& preset);

    // Whether loadPresetFromBank would load that preset: its file is there and
    // reads as a preset. Changes nothing. The answer is kept per file and its
    // version (inode, size, modification time): a file is read again only when
    // it changed, so listing a large library in a menu costs a look-up per file.
    bool canLoadPreset (const juce::String& bank, const juce::String& name) const;
    bool canLoadPresetFile (const juce::File& file) const;

    // The preset the line names, as a saved host state carries it: the root
    // attributes "presetName", "presetBank" and "presetModified" ("1" or "0").
    // Only the saved state has them; the state tree and preset files never do.
    struct ShownPreset
    {
        juce::String name { kNoPresetName };
        juce::String bank;
        bool modified = false;
    };

    // Writes the current names and modified mark into a state's root.
    void writeShownPreset (juce::XmlElement& state) const;
    // Takes those attributes out of a document. Without a name it names no
    // preset: kNoPresetName, no bank, not modified (a state saved before they
    // were written shows its sound as unnamed).
    static ShownPreset takeShownPreset (juce::XmlElement& document);
    // Takes over the names and the mark when they name a listed preset (the
    // name exactly as listed) in a listed bank or among the presets without a
    // bank; otherwise names no preset (kNoPresetName, no bank, not modified),
    // so the line never names a preset that is not there, nor another of that
    // name. Names no current file either: a shown name never lets a save
    // replace a file. Then calls onPresetStateChanged.
    void showPreset (const ShownPreset& shown);

    // Removes every "PARAM" child (tag in any case) whose id is a global parameter.
    static void stripGlobalParams (juce::XmlElement& root);

    // The current sound as a preset document: the state tree with its root
    // properties, without the global parameters, "vxEnvLaw" from the VX ENV switch.
    std::unique_ptr<juce::XmlElement> createPresetDocument() const;

    // Writes a preset document in the preset file's text form, through a
    // temporary file moved over the target; on failure the target is as it was
    // and the outcome holds the system's reason.
    static safefile::Outcome writePresetFile (const juce::XmlElement& document, const juce::File& file);

    //==========================================================================
    // Import.

    // The record of one import.
    struct ImportResult
    {
        bool ok = false;       // at least one preset file was written
        juce::String message;  // for the user: why nothing was written, or how much of a bank was
        juce::String bankName; // the bank made for a file of several patches; empty for a single preset
        int count = 0;         // preset files written
        int total = 0;         // patches found in the file
    };

    // The parameters a converted preset starts from at their defaults, whatever
    // the current sound holds: the modulation routing, the arpeggiator settings,
    // most effect settings and a few others the foreign formats do not describe.
    static constexpr std::array<const char*, 44> kImportNeutralIds {
        "masterTune", "modWheel", "oscATri", "oscBLo",
        "mmFilEnvAmt", "mmFilEnvRoute", "mmOscBAmt", "mmOscBRoute", "mmLfoAmt", "mmLfoRoute", "mmToOscAFreq",
        "mmToOscAPw", "mmToOscBFreq", "mmToOscBPw", "mmToFilter",
        "arpDirection", "arpOctaves", "arpClockDiv",
        "dlySpread", "dlyTime", "dlyRegen", "dlyMix", "dlyMod",
        "revPre", "revDecay", "revFocus", "revMix",
        "resqBassF", "resqBassA", "resqMidF", "resqMidA", "resqHighF", "resqHighA",
        "distType", "distAmt", "distTone", "distRate", "distCrush",
        "procWidth", "procTrans", "analogMode", "analogDrive",
        "ensRate", "ensDepth"
    };

    // Far above any real preset or dump: bigger files are refused unread.
    static constexpr juce::int64 kMaxImportFileBytes = 16 * 1024 * 1024;
    // Far above any real bank dump: an import writes at most this many presets,
    // so a file of tiny messages cannot keep the host busy writing for minutes.
    static constexpr int kMaxImportedPatches = 4096;

    // Turns one chosen file into new presets: our own preset files (any
    // extension), Repro-1 and Repro-5 text presets (".h2p"), Access Virus single
    // dumps and Prophet-5 program dumps (".syx"). One patch becomes a preset without a bank, several a new bank.
    // Only ever creates files and folders: never replaces or deletes anything it
    // did not create, never changes the sound, the names or the modified mark.
    // Calls onPresetStateChanged once when it wrote something.
    ImportResult importPresetFile (const juce::File& file);

    // The current state with the kImportNeutralIds parameters at their defaults:
    // what every conversion starts from.
    juce::ValueTree neutralImportBase() const;

    // What the import dialog says about a result: "Imported "<file name>"."
    // after a complete success, otherwise the result's message.
    static juce::String importOutcomeText (const juce::File& file, const ImportResult& result);

    // Writes a preset document into a file that does not exist yet, through a
    // temporary file moved into place; fails (EEXIST when the file exists,
    // nothing left behind) rather than replace anything. Imports leave the
    // bytes to the system's cache; the editor's save waits for the disk.
    static safefile::Outcome writeNewPresetFile (const juce::XmlElement& document, const juce::File& file,
        safefile::Durability durability = safefile::Durability::cached);

    //==========================================================================
    // Factory presets.

    // Unpacks the embedded factory archive into the preset folder when the folder
    // holds no preset and carries no marker; a folder that already holds presets
    // only gets the marker. Existing files are never overwritten. Each preset is
    // written whole or not at all. A note in the folder (".factory-seeding")
    // records which presets are still to be written while any are: a preset the
    // disk did not take is tried again at the next call, while one written once,
    // or one that can never be written (a user's file where its bank folder
    // goes, an entry leading outside the folder), is never written again, so the
    // presets the user deletes stay deleted. The note records each preset as
    // soon as it is written, so this holds however a start ends; a preset the
    // note does not take is removed again and left to the next start. A note
    // that is a link of any kind is never written into: the unpacking goes on
    // without one. Starts that run at the same moment share the note. The
    // marker comes once nothing is left to write. Each cause of failure is
    // reported on one stderr line naming the first preset it hit, then one line
    // says how many of those attempted failed.
    void seedFactoryPresets();
    // The same with the given zip archive (read in place).
    void seedFactoryPresets (const void* zipData, std::size_t zipSize);

    //==========================================================================
    // Called on the message thread when the sound becomes modified, whenever the
    // store's state is replaced, and after a preset is loaded, saved or imported.
    std::function<void()> onPresetStateChanged;

private:
    juce::AudioProcessorValueTreeState& store;

public:
    juce::String currentPresetName { kNoPresetName };
    juce::String currentBankName;
    bool isDirty = false;
    // The file the current preset was loaded from or saved to, or an empty File
    // (no preset loaded, or names taken from a host's state): the only file a
    // save under the shown name may replace without it bearing that name.
    juce::File currentPresetFile;

private:
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override {}
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override {}
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override {}
    void valueTreeParentChanged (juce::ValueTree&) override {}
    void valueTreeRedirected (juce::ValueTree&) override;

    void notifyStateChanged();

    bool applyingPreset = false;

    // canLoadPreset's answers by path bytes, with the version they hold for.
    struct LoadCheck
    {
        filein::Version version;
        bool loadable = false;
    };
    mutable std::unordered_map<std::string, LoadCheck> loadChecks;
    // Far above any library: past this many files the answers are dropped and
    // gathered again.
    static constexpr std::size_t kMaxLoadChecks = 1 << 16;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetManager)
};

// `base` when no entry of `taken` equals it exactly, else withNumberSuffix (base,
// n) with the first n from 2 upward that is not taken.
juce::String uniqueNameAgainst (const juce::StringArray& taken, const juce::String& base);

// base + " (n)", base cut first where needed so that the whole stays within the
// 128 characters a legal file name keeps: long names stay apart on disk.
juce::String withNumberSuffix (const juce::String& base, int n);

// Sets a parameter's "value" in a detached state tree, appending its "PARAM"
// child when there is none.
void bakeParamIntoTree (juce::ValueTree& tree, const juce::String& id, float value);

// Makes a parameter tree safe to hand to the store: a parameter the tree does not
// mention, or whose stored value is not a finite number, gets its current value
// (the store would give a missing one its default, and a NaN would reach the
// sound). A child without a value keeps its meaning: the default.
void keepCurrentValuesWhereUnset (juce::ValueTree& tree, juce::AudioProcessorValueTreeState& store);
