#include "PresetMenu.h"

namespace presetmenu
{
namespace
{
Item separator() { return {}; }

Item actionItem (ItemKind kind, const char* text) { return { kind, text, {}, {}, true, false, {} }; }

Item presetItem (const PresetManager& manager, const juce::String& bank, const juce::String& name, bool ticked)
{
    // Choosing a preset that cannot be loaded would do nothing: it says so instead.
    const bool loadable = manager.canLoadPreset (bank, name);
    return { ItemKind::preset, loadable ? name : name + kCannotBeLoadedText, bank, name, loadable, ticked, {} };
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
    const auto current = manager.currentPresetName;
    const auto currentBank = manager.currentBankName;

    Model model;
    for (const auto& name : manager.getAllPresetNames())
    {
        model.items.push_back (presetItem (manager, {}, name, currentBank.isEmpty() && name == current));
        ++model.presetCount;
    }

    const auto banks = manager.getAllBankNames();
    if (! banks.isEmpty())
        addSeparator (model.items);

    for (const auto& bank : banks)
    {
        const auto names = manager.getPatchNamesInBank (bank);
        // A bank without presets is left out altogether.
        if (names.isEmpty())
            continue;

        Item submenu { ItemKind::bank, bank + "  (" + juce::String (names.size()) + ")", bank, {}, true, false, {} };
        submenu.subItems.push_back ({ ItemKind::renameBank, kRenameBankText, bank, {}, true, false, {} });
        submenu.subItems.push_back (separator());
        for (const auto& name : names)
            submenu.subItems.push_back (presetItem (manager, bank, name, bank == currentBank && name == current));

        model.boldItems.add (submenu.text);
        model.items.push_back (std::move (submenu));
        model.presetCount += names.size();
    }

    if (model.presetCount == 0)
    {
        addSeparator (model.items);
        model.items.push_back ({ ItemKind::noPresets, kNoPresetsText, {}, {}, false, false, {} });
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
                continue;
            case ItemKind::bank:
            {
                juce::PopupMenu submenu;
                submenu.setLookAndFeel (lookAndFeel);
                addItems (submenu, item.subItems, actions, lookAndFeel);
                menu.addSubMenu (item.text, submenu, item.enabled);
                continue;
            }
            case ItemKind::noPresets:
                menu.addItem (item.text, false, false, std::function<void()> {});
                continue;
            case ItemKind::preset:
                if (actions.loadPreset)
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
        menu.addItem (item.text, item.enabled && connected, item.ticked, std::move (action));
    }
}
} // namespace

juce::PopupMenu createPopupMenu (const Model& model, const Actions& actions, juce::LookAndFeel* lookAndFeel)
{
    juce::PopupMenu menu;
    menu.setLookAndFeel (lookAndFeel);
    addItems (menu, model.items, actions, lookAndFeel);
    return menu;
}
} // namespace presetmenu
