/*
 * Builds the preset menu in two passes. buildModel reads the manager's listing into a plain tree
 * of Items: presets without a bank first, then one submenu per non-empty bank, then the save,
 * import and reveal actions. createPopupMenu walks that tree and binds each Item to the matching
 * Actions function. managerActions fills only the load and reveal functions, and any function the
 * caller leaves empty yields a disabled entry.
 */
#include "PresetMenu.h"

namespace presetmenu
{
namespace
{
// A default Item is already a separator, so an empty brace list is enough.
Item separator() { return {}; }

// Action items carry no bank, preset or file, start enabled and are never ticked.
Item actionItem (ItemKind kind, const char* text) { return { kind, text, {}, {}, {}, true, false, {} }; }

Item presetItem (const PresetManager& manager, const juce::String& bank, const PresetManager::ListedPreset& preset)
{
    // Choosing a preset that cannot be loaded would do nothing: it says so instead.
    const auto& [name, file] = preset;
    // The file is read on every build, so a preset that stops reading as a preset shows up
    // disabled the next time the menu opens.
    const bool loadable = manager.canLoadPresetFile (file);
    // Where the current preset's file is known, only that file is ticked.
    const bool ticked = bank == manager.currentBankName && name == manager.currentPresetName
                        && (manager.currentPresetFile == juce::File() || manager.currentPresetFile == file);
    // A preset that cannot be loaded keeps its place but gets the suffix and is disabled, so
    // choosing it cannot silently do nothing.
    return { ItemKind::preset, loadable ? name : name + kCannotBeLoadedText, bank, name, file, loadable, ticked, {} };
}

// Never a separator first, never two in a row (the popup menu's own rule).
void addSeparator (std::vector<Item>& items)
{
    if (! items.empty() && items.back().kind != ItemKind::separator)
        items.push_back (separator());
}
} // namespace

Model buildModel (const PresetManager& manager)
{
    Model model;
    for (const auto& preset : manager.listPresets ({}))
    {
        model.items.push_back (presetItem (manager, {}, preset));
        ++model.presetCount;
    }

    const auto banks = manager.getAllBankNames();
    // The separator goes in only if some bank exists. Banks that all turn out empty leave it
    // trailing, and the later addSeparator calls then add no second one.
    if (! banks.isEmpty())
        addSeparator (model.items);

    for (const auto& bank : banks)
    {
        const auto presets = manager.listPresets (bank);
        // A bank without presets is left out altogether.
        if (presets.empty())
            continue;

        const auto count = static_cast<int> (presets.size());
        // The title carries the listed count, e.g. bank "Pads" with 3 presets gives "Pads  (3)".
        Item submenu { ItemKind::bank, bank + "  (" + juce::String (count) + ")", bank, {}, {}, true, false, {} };
        submenu.subItems.push_back ({ ItemKind::renameBank, kRenameBankText, bank, {}, {}, true, false, {} });
        submenu.subItems.push_back (separator());
        for (const auto& preset : presets)
            submenu.subItems.push_back (presetItem (manager, bank, preset));

        // The bold list stores the full title including the count, because the look and feel
        // matches on item text.
        model.boldItems.add (submenu.text);
        model.items.push_back (std::move (submenu));
        model.presetCount += count;
    }

    // Counts only presets actually listed. A folder whose banks are all empty still gets the "(no
    // presets)" entry.
    if (model.presetCount == 0)
    {
        addSeparator (model.items);
        model.items.push_back ({ ItemKind::noPresets, kNoPresetsText, {}, {}, {}, false, false, {} });
    }

    addSeparator (model.items);
    model.items.push_back (actionItem (ItemKind::savePresetAs, kSavePresetAsText));
    model.items.push_back (actionItem (ItemKind::importPreset, kImportText));
    model.items.push_back (actionItem (ItemKind::revealFolder, kRevealFolderText));
    model.boldItems.addArray ({ kSavePresetAsText, kImportText, kRevealFolderText });
    return model;
}

Actions managerActions (PresetManager& manager)
{
    Actions actions;
    // The manager outlives the editor and its menus: it belongs to the processor.
    actions.loadPreset = [&manager] (const juce::String& bank, const juce::String& name) { manager.loadPresetFromBank (bank, name); };
    actions.loadListedPreset = [&manager] (const juce::String& bank, const PresetManager::ListedPreset& preset) {
        manager.loadListedPreset (bank, preset);
    };
    // Reveals the folder through the static directory, so this action does not depend on the
    // manager.
    actions.revealFolder = [] { PresetManager::getPresetDirectory().revealToUser(); };
    return actions;
}

namespace
{
void addItems (juce::PopupMenu& menu, const std::vector<Item>& items, const Actions& actions,
    juce::LookAndFeel* lookAndFeel)
{
    for (const auto& item : items)
    {
        std::function<void()> action;
        switch (item.kind)
        {
            case ItemKind::separator:
                menu.addSeparator();
                // continue skips the shared addItem below, so separators, submenus and the
                // placeholder are added only once.
                continue;
            case ItemKind::bank:
            {
                juce::PopupMenu submenu;
                submenu.setLookAndFeel (lookAndFeel);
                // Recurses for the bank's items. buildModel puts no bank inside a bank, so this
                // goes one level deep.
                addItems (submenu, item.subItems, actions, lookAndFeel);
                menu.addSubMenu (item.text, submenu, item.enabled);
                continue;
            }
            case ItemKind::noPresets:
                menu.addItem (item.text, false, false, std::function<void()> {});
                continue;
            case ItemKind::preset:
                // The file-based loader is used only when the item knows its file. Otherwise
                // loading falls back to bank and name.
                if (actions.loadListedPreset && item.file != juce::File())
                    action = [load = actions.loadListedPreset, bank = item.bank, preset = PresetManager::ListedPreset { item.preset, item.file }] {
                        load (bank, preset);
                    };
                else if (actions.loadPreset)
                    action = [load = actions.loadPreset, bank = item.bank, name = item.preset] { load (bank, name); };
                break;
            case ItemKind::renameBank:
                if (actions.renameBank)
                    action = [rename = actions.renameBank, bank = item.bank] { rename (bank); };
                break;
            case ItemKind::savePresetAs: action = actions.savePresetAs; break;
            case ItemKind::importPreset: action = actions.importPreset; break;
            case ItemKind::revealFolder: action = actions.revealFolder; break;
        }
        const bool connected = static_cast<bool> (action);
        // An item is enabled only if the model enables it and an action is connected, so unset
        // actions grey out their entries.
        menu.addItem (item.text, item.enabled && connected, item.ticked, std::move (action));
    }
}
} // namespace

juce::PopupMenu createPopupMenu (const Model& model, const Actions& actions, juce::LookAndFeel* lookAndFeel)
{
    juce::PopupMenu menu;
    // The look and feel may be null; it is passed on unchanged to every bank submenu.
    menu.setLookAndFeel (lookAndFeel);
    addItems (menu, model.items, actions, lookAndFeel);
    return menu;
}
} // namespace presetmenu
