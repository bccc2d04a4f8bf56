/*
 * Checks the preset menu in two stages: presetmenu::buildModel reads the preset folder through the
 * fixture's manager into a tree of items, and presetmenu::createPopupMenu turns that tree plus an
 * Actions set into a juce::PopupMenu. The describe helpers flatten a model and a popup into the
 * same indented text lines, so one expectation serves both and a popup can be compared with its
 * model line for line. The choose helper fires a popup item's action by its text. Each test fills
 * the folder with the PresetFolder fixture's helpers and then builds the model, which reflects the
 * folder at the moment it is built.
 */
#include "EditorTestSupport.h"
#include "PresetMenu.h"

#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace
{
using presetmenu::ItemKind;

// One line per entry, submenu entries indented: "text", then flags
// " [off]" (disabled), " [x]" (ticked), " {bank/preset}" for items that carry names.
void describe (const std::vector<presetmenu::Item>& items, const std::string& indent, std::vector<std::string>& out)
{
    // Depth first: an item's own line goes out before its sub-items, which get two more spaces, so
    // a bank header is followed by its indented entries and the next bank starts back at the outer
    // indent.
    for (const auto& item : items)
    {
        if (item.kind == ItemKind::separator)
        {
            // Separators carry no text or flags; a fixed "---" keeps the model and popup
            // descriptions comparable.
            out.push_back (indent + "---");
            continue;
        }
        auto line = indent + item.text.toStdString();
        // Flags are appended in a fixed order, disabled before ticked, so a disabled current
        // preset reads "Bell [off] [x]".
        if (! item.enabled)
            line += " [off]";
        if (item.ticked)
            line += " [x]";
        out.push_back (line);
        // An item without sub-items adds nothing here, so plain presets and actions end the
        // recursion.
        describe (item.subItems, indent + "  ", out);
    }
}

std::vector<std::string> describe (const presetmenu::Model& model)
{
    std::vector<std::string> out;
    describe (model.items, "", out);
    return out;
}

// The same description read back from a built popup menu.
void describe (const juce::PopupMenu& menu, const std::string& indent, std::vector<std::string>& out)
{
    // The iterator is built without its search-submenus flag, so it yields only this level; the
    // explicit recursion below walks submenus and adds the same indent the model description uses.
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        if (item.isSeparator)
        {
            out.push_back (indent + "---");
            continue;
        }
        auto line = indent + item.text.toStdString();
        if (! item.isEnabled)
            line += " [off]";
        if (item.isTicked)
            line += " [x]";
        out.push_back (line);
        if (item.subMenu != nullptr)
            describe (*item.subMenu, indent + "  ", out);
    }
}

std::vector<std::string> describe (const juce::PopupMenu& menu)
{
    std::vector<std::string> out;
    describe (menu, "", out);
    return out;
}

// Runs the action of the popup item with this text (searching submenus).
bool choose (const juce::PopupMenu& menu, const juce::String& text)
{
    // Here the iterator searches submenus too, so a preset inside a bank's submenu is found. The
    // first item with matching text and a set action runs; an item without an action is passed
    // over, so false means no runnable item had that text.
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
    {
        const auto& item = it.getItem();
        if (item.text == text && item.action != nullptr)
        {
            item.action();
            return true;
        }
    }
    return false;
}

class PresetMenu : public etest::PresetFolder
{
protected:
    // Rebuilt on every call, so each test sees the folder as it is at that moment.
    presetmenu::Model model() { return presetmenu::buildModel (manager()); }
};

// Loose presets come first, sorted without regard to letter case (Alpha before beta), then a
// separator, then one submenu per bank, also sorted without regard to case (bass before Pads). A
// bank header shows its preset count after two spaces, and its submenu opens with Rename Bank...
// and a separator.
TEST_F (PresetMenu, ListsLoosePresetsThenNonEmptyBanksThenActions)
{
    addPreset ("beta.xml");
    addPreset ("Alpha.xml");
    addPreset ("Pads/Warm.xml");
    addPreset ("Pads/air.xml");
    addPreset ("Pads/Glass.xml");
    addPreset ("bass/Sub.xml");
    // A subfolder holding only a non-.xml file, to show that it yields no bank entry.
    ASSERT_TRUE (ptest::presetRoot().getChildFile ("Empty").createDirectory());
    ptest::writeBytes (ptest::presetRoot().getChildFile ("Empty/notes.txt"), "not a preset");

    const std::vector<std::string> expected {
        "Alpha",
        "beta",
        "---",
        "bass  (1)",
        "  Rename Bank...",
        "  ---",
        "  Sub",
        "Pads  (3)",
        "  Rename Bank...",
        "  ---",
        "  air",
        "  Glass",
        "  Warm",
        "---",
        "Save Preset As...",
        "Import Preset or Bank...",
        "Reveal Presets Folder",
    };
    const auto built = model();
    EXPECT_EQ (describe (built), expected);
    // Six presets: two loose, three in Pads and one in bass.
    EXPECT_EQ (built.presetCount, 6);
    // Bank headers and the three actions are bold; presets are not.
    EXPECT_EQ (built.boldItems, juce::StringArray ({ "bass  (1)", "Pads  (3)", "Save Preset As...",
                                    "Import Preset or Bank...", "Reveal Presets Folder" }));
}

// The separator between loose presets and banks appears only when both exist; with neither, a
// disabled (no presets) placeholder takes their place. The separator before the actions is there
// in every case.
TEST_F (PresetMenu, SeparatorsFollowWhatIsListed)
{
    struct Case
    {
        std::vector<const char*> presets;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases {
        { {}, { "(no presets) [off]", "---", "Save Preset As...", "Import Preset or Bank...", "Reveal Presets Folder" } },
        { { "Only.xml" }, { "Only", "---", "Save Preset As...", "Import Preset or Bank...", "Reveal Presets Folder" } },
        { { "B/One.xml" },
            { "B  (1)", "  Rename Bank...", "  ---", "  One", "---", "Save Preset As...", "Import Preset or Bank...",
                "Reveal Presets Folder" } },
    };
    for (const auto& c : cases)
    {
        // Empties the folder so presets from an earlier case do not carry over.
        clean();
        for (const auto* path : c.presets)
            addPreset (path);
        // The streamed text names the case that failed.
        EXPECT_EQ (describe (model()), c.expected) << (c.presets.empty() ? "empty folder" : c.presets.front());
    }

    // A bank folder with no preset counts as nothing: "(no presets)" still comes first.
    clean();
    ASSERT_TRUE (ptest::presetRoot().getChildFile ("Hollow").createDirectory());
    const auto hollow = model();
    // A directory without presets yields no bank, so only the placeholder precedes the separator
    // and actions, and only the actions are bold.
    EXPECT_EQ (describe (hollow).front(), "(no presets) [off]");
    EXPECT_EQ (hollow.boldItems,
        juce::StringArray ({ "Save Preset As...", "Import Preset or Bank...", "Reveal Presets Folder" }));
}

// A tick needs both bank and name to match exactly: the same name loose or in another bank stays
// unticked, and a bank or name differing only in letter case ticks nothing.
TEST_F (PresetMenu, TicksOnlyTheCurrentPresetInItsOwnBank)
{
    addPreset ("Lead.xml");
    addPreset ("A/Lead.xml");
    addPreset ("B/Lead.xml");

    struct Case
    {
        const char* bank;
        const char* name;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases {
        { "A", "Lead", { "Lead", "---", "A  (1)", "  Rename Bank...", "  ---", "  Lead [x]", "B  (1)", "  Rename Bank...", "  ---", "  Lead" } },
        { "", "Lead", { "Lead [x]", "---", "A  (1)", "  Rename Bank...", "  ---", "  Lead", "B  (1)", "  Rename Bank...", "  ---", "  Lead" } },
        // Letter case counts, in the name and in the bank.
        { "", "lead", { "Lead", "---", "A  (1)", "  Rename Bank...", "  ---", "  Lead", "B  (1)", "  Rename Bank...", "  ---", "  Lead" } },
        { "a", "Lead", { "Lead", "---", "A  (1)", "  Rename Bank...", "  ---", "  Lead", "B  (1)", "  Rename Bank...", "  ---", "  Lead" } },
    };
    for (const auto& c : cases)
    {
        setCurrent (c.bank, c.name);
        auto lines = describe (model());
        // With ten expected lines, the separator and three action lines that follow are cut off
        // before comparing.
        lines.resize (c.expected.size()); // the action items are the same every time
        EXPECT_EQ (lines, c.expected) << "bank \"" << c.bank << "\", name \"" << c.name << "\"";
    }
}

// An item whose action is not set in the given Actions is disabled in the popup; bank headers and
// separators stay as the model has them, and ticks come from the model whatever the actions.
TEST_F (PresetMenu, PopupMenuMirrorsTheModelAndDisablesUnconnectedActions)
{
    addPreset ("Keys.xml");
    addPreset ("Bank/Bell.xml");
    setCurrent ("Bank", "Bell");

    const auto built = model();
    // Nothing connected: every entry that would act is disabled, ticks stay.
    const std::vector<std::string> unconnected {
        "Keys [off]",
        "---",
        "Bank  (1)",
        "  Rename Bank... [off]",
        "  ---",
        "  Bell [off] [x]",
        "---",
        "Save Preset As... [off]",
        "Import Preset or Bank... [off]",
        "Reveal Presets Folder [off]",
    };
    // An empty Actions set: every preset, Rename Bank... and all three actions show [off], while
    // Bell keeps its tick.
    EXPECT_EQ (describe (presetmenu::createPopupMenu (built, {}, nullptr)), unconnected);

    // Connected as the manager connects them: loading and the folder, not the dialogs.
    const std::vector<std::string> managed {
        "Keys",
        "---",
        "Bank  (1)",
        "  Rename Bank... [off]",
        "  ---",
        "  Bell [x]",
        "---",
        "Save Preset As... [off]",
        "Import Preset or Bank... [off]",
        "Reveal Presets Folder",
    };
    // Going by this expectation, managerActions sets preset loading and folder revealing only;
    // Rename, Save and Import stay off.
    EXPECT_EQ (describe (presetmenu::createPopupMenu (built, presetmenu::managerActions (manager()), nullptr)), managed);

    // All connected: the model's own flags.
    presetmenu::Actions all;
    all.loadPreset = [] (const juce::String&, const juce::String&) {};
    all.renameBank = [] (const juce::String&) {};
    all.savePresetAs = [] {};
    all.importPreset = [] {};
    all.revealFolder = [] {};
    // With every action set, the popup's lines equal the model's, flags included.
    EXPECT_EQ (describe (presetmenu::createPopupMenu (built, all, nullptr)), describe (built));
}

// Each item calls its action with the names it was built from; a loose preset passes an empty
// bank, hence "load /Keys".
TEST_F (PresetMenu, ItemsHandTheirNamesToTheActions)
{
    addPreset ("Keys.xml");
    addPreset ("Bank/Bell.xml");

    std::vector<std::string> calls;
    presetmenu::Actions actions;
    actions.loadPreset = [&] (const juce::String& bank, const juce::String& name) {
        calls.push_back ("load " + bank.toStdString() + "/" + name.toStdString());
    };
    actions.renameBank = [&] (const juce::String& bank) { calls.push_back ("rename " + bank.toStdString()); };
    actions.savePresetAs = [&] { calls.push_back ("save"); };
    actions.importPreset = [&] { calls.push_back ("import"); };
    actions.revealFolder = [&] { calls.push_back ("reveal"); };

    const auto menu = presetmenu::createPopupMenu (model(), actions, nullptr);
    for (const auto* text : { "Keys", "Bell", "Rename Bank...", "Save Preset As...", "Import Preset or Bank...",
             "Reveal Presets Folder" })
        EXPECT_TRUE (choose (menu, text)) << text;
    // With presets present there is no placeholder item, so nothing runs.
    EXPECT_FALSE (choose (menu, "(no presets)"));

    // Calls arrive in the order the items were chosen.
    EXPECT_EQ (calls, (std::vector<std::string> { "load /Keys", "load Bank/Bell", "rename Bank", "save", "import", "reveal" }));
}

TEST_F (PresetMenu, ChoosingAPresetLoadsItAndAVanishedOneChangesNothing)
{
    // The second argument sets the preset's cutoff, which is read back after each load.
    addPreset ("Keys.xml", "0.25");
    addPreset ("Bank/Bell.xml", "0.75");
    addPreset ("Bank/Gone.xml", "0.1");
    // Marked modified so the load can be seen clearing the mark.
    manager().isDirty = true;

    const auto menu = presetmenu::createPopupMenu (model(), presetmenu::managerActions (manager()), nullptr);

    ASSERT_TRUE (choose (menu, "Bell"));
    EXPECT_FLOAT_EQ (cutoff(), 0.75f);
    EXPECT_EQ (manager().currentBankName, "Bank");
    EXPECT_EQ (manager().currentPresetName, "Bell");
    // Loading a preset clears the modified mark.
    EXPECT_FALSE (manager().isDirty);

    ASSERT_TRUE (choose (menu, "Keys"));
    EXPECT_FLOAT_EQ (cutoff(), 0.25f);
    EXPECT_EQ (manager().currentBankName, "");
    EXPECT_EQ (manager().currentPresetName, "Keys");

    // Deleted after the menu opened: sound, names and mark stay.
    ASSERT_TRUE (ptest::presetRoot().getChildFile ("Bank/Gone.xml").deleteFile());
    store->set ("cutoff", 0.4f);
    manager().isDirty = true; // the store marks the change only on its next flush
    const int changesBefore = stateChanges;
    ASSERT_TRUE (choose (menu, "Gone"));
    EXPECT_FLOAT_EQ (cutoff(), 0.4f);
    EXPECT_EQ (manager().currentPresetName, "Keys");
    EXPECT_TRUE (manager().isDirty);
    // A failed load sends no state-change notification.
    EXPECT_EQ (stateChanges, changesBefore);
}

// A preset file that does not parse stays listed, disabled and marked "(could not be loaded)", and
// still counts towards presetCount and its bank's count; the current preset keeps its tick even
// when its file has gone bad.
TEST_F (PresetMenu, APresetThatCannotBeLoadedSaysSoAndIsNotOffered)
{
    addPreset ("1 ok.xml");
    // Cut off mid-element, so it does not parse.
    ptest::writeBytes (ptest::presetRoot().getChildFile ("2 bad.xml"), "<PARAMETERS><PARAM");
    addPreset ("Bank/Bell.xml");
    // Well-formed XML, but not a preset document.
    ptest::writeBytes (ptest::presetRoot().getChildFile ("Bank/Cracked.xml"), "<OTHER/>");
    // The current preset whose file has gone bad since it was loaded.
    setCurrent ("Bank", "Cracked");

    std::vector<std::string> expected {
        "1 ok",
        "2 bad  (could not be loaded) [off]",
        "---",
        "Bank  (2)",
        "  Rename Bank...",
        "  ---",
        "  Bell",
        "  Cracked  (could not be loaded) [off] [x]",
    };
    auto lines = describe (model());
    // Keeps the entries above the final separator and actions.
    lines.resize (expected.size());
    EXPECT_EQ (lines, expected);
    // All four files count, loadable or not.
    EXPECT_EQ (model().presetCount, 4);
}

TEST_F (PresetMenu, ReadsTheFolderAfreshEveryTime)
{
    addPreset ("One.xml");
    EXPECT_EQ (model().presetCount, 1);
    addPreset ("New/Two.xml");
    addPreset ("New/Three.xml");
    const auto again = model();
    EXPECT_EQ (again.presetCount, 3);
    // The first bold item is the only bank header, counting the two presets just added.
    EXPECT_EQ (again.boldItems[0], "New  (2)");
}

// Opening the menu checks whether each preset loads; a file is read for that
// again only when it changed (another time or size), so a large library costs
// a few look-ups per file, not a parse.
TEST_F (PresetMenu, ALoadCheckIsRedoneOnlyForAChangedFile)
{
    // Steady starts out loadable and Turns does not.
    const auto steady = ptest::presetRoot().getChildFile ("Steady.xml");
    const auto turns = ptest::presetRoot().getChildFile ("Turns.xml");
    const auto good = ptest::presetText ({ { "cutoff", "0.5" } });
    ptest::writeBytes (steady, good);
    ptest::writeBytes (turns, "<PARAMETERS><PARAM");
    // The first two lines are the two loose presets, in name order.
    const auto states = [this] {
        const auto lines = describe (model());
        return std::vector<std::string> (lines.begin(), lines.begin() + 2);
    };
    EXPECT_EQ (states(), (std::vector<std::string> { "Steady", "Turns  (could not be loaded) [off]" }));

    // Bad to good.
    ptest::writeBytes (turns, good);
    // Turns changed, so it is checked again and is now enabled.
    EXPECT_EQ (states(), (std::vector<std::string> { "Steady", "Turns" }));

    // Rewritten in place with bytes that do not load, as many as before, and
    // its time put back: to every check it is the file it was, and it is not read.
    struct stat before
    {};
    const auto path = steady.getFullPathName().toStdString();
    // The times saved here are written back after the rewrite.
    ASSERT_EQ (::stat (path.c_str(), &before), 0);
    {
        std::ofstream out (path, std::ios::binary | std::ios::trunc);
        // Same byte count as the good text, so the size matches the earlier check.
        out << std::string (good.size(), 'x');
    }
    const timespec times[2] { before.st_atim, before.st_mtim };
    // Restores the access and modification times, so time and size both match the earlier check
    // and Steady is still shown as loadable although its bytes no longer parse.
    ASSERT_EQ (::utimensat (AT_FDCWD, path.c_str(), times, 0), 0);
    EXPECT_EQ (states(), (std::vector<std::string> { "Steady", "Turns" }));

    // Good to bad, once its time says it changed.
    timespec later[2] { before.st_atim, before.st_mtim };
    // One second later is enough for the check to see a change and read the file again, which now
    // fails; loading it directly fails as well.
    later[1].tv_sec += 1;
    ASSERT_EQ (::utimensat (AT_FDCWD, path.c_str(), later, 0), 0);
    EXPECT_EQ (states(), (std::vector<std::string> { "Steady  (could not be loaded) [off]", "Turns" }));
    // And loading it says the same.
    EXPECT_FALSE (manager().loadPresetFromBank ({}, "Steady"));
}
} // namespace
