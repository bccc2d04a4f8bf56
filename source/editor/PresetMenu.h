#pragma once

#include "PresetManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

// The preset menu: every preset of the preset folder, grouped by bank, the
// current one ticked, followed by the actions on presets. Built afresh from the
// folder on every click (nothing is cached), first as a plain item model that
// tests can walk, then turned into the popup menu the preset bar shows.
namespace presetmenu
{
inline constexpr const char* kRenameBankText = "Rename Bank...";
inline constexpr const char* kNoPresetsText = "(no presets)";
inline constexpr const char* kSavePresetAsText = "Save Preset As...";
inline constexpr const char* kImportText = "Import Preset or Bank...";
inline constexpr const char* kRevealFolderText = "Reveal Presets Folder";
// After the name of a preset whose file does not read as a preset; the item is
// shown disabled.
inline constexpr const char* kCannotBeLoadedText = "  (could not be loaded)";

enum class ItemKind
{
    preset, // a preset without a bank, or inside a bank's submenu
    bank,   // a bank's submenu, titled "<bank>  (<count>)"
    renameBank,
    noPresets, // disabled, shown when the folder holds no preset at all
    savePresetAs,
    importPreset,
    revealFolder,
    separator
};

struct Item
{
    ItemKind kind = ItemKind::separator;
    juce::String text;
    juce::String bank;   // the bank of a bank, its rename item and its presets; empty otherwise
    juce::String preset; // the preset's name, for preset items
    juce::File file;     // the preset's file, for preset items
    bool enabled = true;
    bool ticked = false;
    std::vector<Item> subItems; // a bank's items
};

struct Model
{
    std::vector<Item> items;
    // Texts the look and feel draws bold: the bank titles in menu order, then
    // the three action items.
    juce::StringArray boldItems;
    int presetCount = 0; // presets listed, without a bank and in the banks shown
};

// Reads the preset folder through the manager; the current preset (names as
// the manager holds them, letter case counting) is ticked, and every preset
// file is read to mark the ones that cannot be loaded.
Model buildModel (const PresetManager& manager);

// What the items do. Empty functions are not connected yet: their items are
// shown disabled rather than doing nothing when chosen.
struct Actions
{
    std::function<void (const juce::String& bank, const juce::String& name)> loadPreset; // bank empty: no bank
    // Loads the item's own file, which tells apart presets whose names are
    // shown alike; preferred to loadPreset when set.
    std::function<void (const juce::String& bank, const PresetManager::ListedPreset& preset)> loadListedPreset;
    std::function<void (const juce::String& bank)> renameBank;
    std::function<void()> savePresetAs;
    std::function<void()> importPreset;
    std::function<void()> revealFolder;
};

// The actions that need no dialog, working directly on the manager: loading
// (a preset that fails to load changes nothing) and showing the folder in the
// system's file browser. Save, rename and import are left empty for the
// preset bar, which owns the dialogs.
Actions managerActions (PresetManager& manager);

// The popup menu of a model; `lookAndFeel` (may be null) is given to the menu
// and to every bank submenu.
juce::PopupMenu createPopupMenu (const Model& model, const Actions& actions, juce::LookAndFeel* lookAndFeel);
} // namespace presetmenu
