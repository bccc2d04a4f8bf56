/*
 * Checks preset stepping: presetnav::stepTarget picks the index to move to in a list of names, and
 * presetnav::step uses the manager's current bank and preset to load the next or previous preset
 * of that bank, passing over files that do not load. The step result converts to a truth value and
 * also reports loaded and the names skipped on the way. PresetSteps adds a helper that steps and
 * reads back "bank/name", and TwinNames runs stepping and menu loading with two files whose names
 * are not UTF-8, once loose and once in a bank.
 */
#include "EditorTestSupport.h"
#include "PresetMenu.h"
#include "PresetNavigation.h"
#include "RawNames.h"

#include <filesystem>
#include <string>
#include <vector>

namespace
{
using presetnav::Direction;

// Matching is exact and case-sensitive. A found index moves by one and wraps: "Warm" at 2 going
// next gives 3, wrapped to 0; "air" at 0 going previous gives -1, wrapped to 2. An unknown name
// gives 0 in both directions, an empty list -1.
TEST (PresetStepTarget, WrapsAtBothEndsAndStartsOverForAnUnknownName)
{
    const juce::StringArray names { "air", "Glass", "Warm" };
    struct Case
    {
        const char* current;
        Direction direction;
        int expected;
    };
    const std::vector<Case> cases {
        { "air", Direction::next, 1 },
        { "Glass", Direction::next, 2 },
        { "Warm", Direction::next, 0 },
        { "air", Direction::previous, 2 },
        { "Glass", Direction::previous, 0 },
        { "Warm", Direction::previous, 1 },
        { "Init", Direction::next, 0 },
        { "Init", Direction::previous, 0 },
        { "glass", Direction::next, 0 },
        { "GLASS", Direction::previous, 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (presetnav::stepTarget (names, c.current, c.direction), c.expected)
            << c.current << (c.direction == Direction::next ? " next" : " previous");

    // With one name, either direction wraps back to it.
    EXPECT_EQ (presetnav::stepTarget ({ "Solo" }, "Solo", Direction::next), 0);
    EXPECT_EQ (presetnav::stepTarget ({ "Solo" }, "Solo", Direction::previous), 0);
    EXPECT_EQ (presetnav::stepTarget ({}, "Init", Direction::next), -1);
}

class PresetSteps : public etest::PresetFolder
{
protected:
    // Expects the step to succeed, then returns the new current names; a loose preset has an empty
    // bank and reads "/Alpha".
    std::string stepAndName (Direction direction)
    {
        EXPECT_TRUE (presetnav::step (manager(), direction));
        return (manager().currentBankName + "/" + manager().currentPresetName).toStdString();
    }
};

// Pads lists air, Glass, Warm regardless of letter case. From Glass, next gives Warm and later
// wraps to air; Loose and Other are never reached. After both loops the current preset is Warm,
// whose cutoff is 0.3.
TEST_F (PresetSteps, StepsWithinTheCurrentBankAndWraps)
{
    addPreset ("Loose.xml", "0.9");
    addPreset ("Pads/Warm.xml", "0.3");
    addPreset ("Pads/air.xml", "0.1");
    addPreset ("Pads/Glass.xml", "0.2");
    addPreset ("Other/Zed.xml", "0.8");
    ASSERT_TRUE (manager().loadPresetFromBank ("Pads", "Glass"));

    std::vector<std::string> forward;
    for (int i = 0; i < 4; ++i)
        forward.push_back (stepAndName (Direction::next));
    EXPECT_EQ (forward, (std::vector<std::string> { "Pads/Warm", "Pads/air", "Pads/Glass", "Pads/Warm" }));
    EXPECT_FLOAT_EQ (cutoff(), 0.3f);

    std::vector<std::string> back;
    for (int i = 0; i < 3; ++i)
        back.push_back (stepAndName (Direction::previous));
    EXPECT_EQ (back, (std::vector<std::string> { "Pads/Glass", "Pads/air", "Pads/Warm" }));
    EXPECT_FLOAT_EQ (cutoff(), 0.3f);
}

TEST_F (PresetSteps, WithoutABankStepsAmongLoosePresetsFromTheFirst)
{
    addPreset ("beta.xml", "0.2");
    addPreset ("Alpha.xml", "0.1");
    addPreset ("Bank/Aardvark.xml", "0.7");
    // Init is not a file in the folder, so the first step starts from index 0.
    ASSERT_EQ (manager().currentPresetName, "Init");

    // From an unknown name, previous also goes to the first loose preset rather than the last;
    // presets in Bank are not candidates because the current bank is empty.
    EXPECT_EQ (stepAndName (Direction::previous), "/Alpha");
    EXPECT_FLOAT_EQ (cutoff(), 0.1f);
    // From Alpha, previous wraps to beta.
    EXPECT_EQ (stepAndName (Direction::previous), "/beta");
    EXPECT_EQ (stepAndName (Direction::next), "/Alpha");

    // A name differing only in letter case is not found: back to the first.
    setCurrent ("", "BETA");
    // BETA matches no name exactly, so the step starts over at Alpha.
    EXPECT_EQ (stepAndName (Direction::next), "/Alpha");
}

// With only one preset, stepping reloads it: the edited cutoff returns to the file's 0.6, the mark
// clears and a state change is sent.
TEST_F (PresetSteps, ASinglePresetReloadsAndClearsTheModifiedMark)
{
    addPreset ("Solo.xml", "0.6");
    ASSERT_TRUE (manager().loadPresetFromBank ("", "Solo"));
    store->set ("cutoff", 0.2f);
    manager().isDirty = true; // the store marks the change only on its next flush
    const int changesBefore = stateChanges;

    EXPECT_EQ (stepAndName (Direction::next), "/Solo");
    EXPECT_FLOAT_EQ (cutoff(), 0.6f);
    EXPECT_FALSE (manager().isDirty);
    EXPECT_GT (stateChanges, changesBefore);
}

TEST_F (PresetSteps, NothingToStepToChangesNothing)
{
    addPreset ("Bank/Only.xml", "0.7");
    store->set ("cutoff", 0.4f);
    // No current bank and no loose presets: Bank/Only is out of reach, so both directions fail and
    // nothing changes.
    EXPECT_FALSE (presetnav::step (manager(), Direction::next));
    EXPECT_FALSE (presetnav::step (manager(), Direction::previous));
    EXPECT_EQ (manager().currentPresetName, "Init");
    EXPECT_FLOAT_EQ (cutoff(), 0.4f);

    // A target that fails to load (not a preset document) leaves everything as it was.
    ptest::writeBytes (ptest::presetRoot().getChildFile ("Broken.xml"), "<notAPreset/>");
    const int changesBefore = stateChanges;
    // The only loose file is not a preset document, so the single candidate fails to load.
    EXPECT_FALSE (presetnav::step (manager(), Direction::next));
    EXPECT_EQ (manager().currentPresetName, "Init");
    EXPECT_FLOAT_EQ (cutoff(), 0.4f);
    // A failed step sends no state-change notification.
    EXPECT_EQ (stateChanges, changesBefore);
}

TEST_F (PresetSteps, StepsOverPresetsThatCannotBeLoaded)
{
    // Loose presets and a bank alike; "bad" files do not parse.
    for (const juce::String bank : { "", "Pads" })
    {
        // Runs once for loose presets and once for the Pads bank; the name ends up in any failure
        // message.
        SCOPED_TRACE (bank.toStdString());
        const auto folder = bank.isEmpty() ? ptest::presetRoot() : ptest::presetRoot().getChildFile (bank);
        // Starts the folder empty so files from the previous pass add no candidates.
        folder.deleteRecursively();
        ptest::writeBytes (folder.getChildFile ("1 ok.xml"), ptest::presetText ({ { "cutoff", "0.1" } }));
        ptest::writeBytes (folder.getChildFile ("2 bad.xml"), "<PARAMETERS><PARAM");
        ptest::writeBytes (folder.getChildFile ("3 ok.xml"), ptest::presetText ({ { "cutoff", "0.3" } }));
        ptest::writeBytes (folder.getChildFile ("4 bad.xml"), "not a preset at all");
        // Starting point: 1 ok, cutoff 0.1.
        ASSERT_TRUE (manager().loadPresetFromBank (bank, "1 ok"));

        struct Case
        {
            Direction direction;
            const char* loaded;
            std::vector<juce::String> skipped;
        };
        // The cases chain, each starting where the one before stopped. Next from 1 ok skips 2 bad;
        // next from 3 ok skips 4 bad and wraps to 1 ok; previous from 1 ok wraps, skips 4 bad and
        // lands on 3 ok; previous from 3 ok skips 2 bad.
        const std::vector<Case> cases {
            { Direction::next, "3 ok", { "2 bad" } },
            { Direction::next, "1 ok", { "4 bad" } },
            { Direction::previous, "3 ok", { "4 bad" } },
            { Direction::previous, "1 ok", { "2 bad" } },
        };
        for (const auto& c : cases)
        {
            const auto result = presetnav::step (manager(), c.direction);
            EXPECT_TRUE (result.loaded);
            EXPECT_EQ (std::vector<juce::String> (result.skipped.begin(), result.skipped.end()), c.skipped);
            EXPECT_EQ (manager().currentBankName, bank);
            EXPECT_EQ (manager().currentPresetName, c.loaded);
        }
        // The round ends on 1 ok, so its cutoff is the one loaded.
        EXPECT_FLOAT_EQ (cutoff(), 0.1f);
    }
}

// When every other file fails, the search wraps back to the current preset and reloads it; loaded
// is true and both bad names are in skipped.
TEST_F (PresetSteps, WhenNoOtherPresetLoadsTheStepStaysOnTheCurrentOne)
{
    addPreset ("1 ok.xml", "0.1");
    ptest::writeBytes (ptest::presetRoot().getChildFile ("2 bad.xml"), "<PARAMETERS><PARAM");
    ptest::writeBytes (ptest::presetRoot().getChildFile ("3 bad.xml"), "<OTHER/>");
    ASSERT_TRUE (manager().loadPresetFromBank ({}, "1 ok"));

    for (const auto direction : { Direction::next, Direction::previous })
    {
        const auto result = presetnav::step (manager(), direction);
        EXPECT_TRUE (result.loaded);
        EXPECT_EQ (result.skipped.size(), 2);
        EXPECT_TRUE (result.skipped.contains ("2 bad") && result.skipped.contains ("3 bad"));
        EXPECT_EQ (manager().currentPresetName, "1 ok");
    }

    // The current preset has gone bad too: nothing loads and nothing changes.
    ptest::writeBytes (ptest::presetRoot().getChildFile ("1 ok.xml"), "<PARAMETERS>");
    store->set ("cutoff", 0.4f);
    const auto result = presetnav::step (manager(), Direction::next);
    EXPECT_FALSE (result.loaded);
    // Skipped names come in visit order from the current preset: 2 bad, 3 bad, then 1 ok itself
    // after wrapping.
    EXPECT_EQ (result.skipped, juce::StringArray ({ "2 bad", "3 bad", "1 ok" }));
    EXPECT_EQ (manager().currentPresetName, "1 ok");
    // The failed step leaves the edited cutoff in place.
    EXPECT_FLOAT_EQ (cutoff(), 0.4f);
}

//==============================================================================
// "caf\xe9" and "caf\xe8" are not UTF-8: both are listed as "caf\uFFFD".
// Stepping and loading go by their files, so each is reached and loads.
class TwinNames : public PresetSteps, public ::testing::WithParamInterface<const char*>
{
protected:
    // Writes four files by raw bytes into the root or into the parameter's bank folder, each with
    // its own cutoff, then loads aaa as the starting point; an empty parameter appends nothing to
    // the root path, so those files are loose.
    void SetUp() override
    {
        PresetSteps::SetUp();
        folder = std::filesystem::path (ptest::presetRoot().getFullPathName().toStdString()) / GetParam();
        // Twins listed by their bytes: "\xe8" before "\xe9".
        for (const auto& [name, value] : { std::pair { "aaa", "0.1" }, { "caf\xe9", "0.3" }, { "caf\xe8", "0.2" }, { "zzz", "0.4" } })
            testing_support::writeRaw (folder / (std::string (name) + ".xml"), ptest::presetText ({ { "cutoff", value } }));
        ASSERT_TRUE (manager().loadPresetFromBank (GetParam(), "aaa"));
    }

    // The framework's delete reads these names as UTF-8: removed as bytes.
    void TearDown() override
    {
        // Removes the whole preset root, byte-named files included, before the base teardown.
        std::filesystem::remove_all (std::filesystem::path (ptest::presetRoot().getFullPathName().toStdString()));
        PresetSteps::TearDown();
    }

    std::filesystem::path folder;
};

// From aaa, next reaches the \xe8 file (0.2), the \xe9 file (0.3), zzz and aaa again; previous
// runs the same files in reverse. Both twins report the same name, so only the cutoffs tell them
// apart and show that each is visited exactly once per round.
TEST_P (TwinNames, ArrowsReachEveryFileOncePerRound)
{
    // The name each twin is reported under, as the expected name lists show.
    const auto twin = testing_support::utf8 (testing_support::shown ("caf?"));
    const struct
    {
        Direction direction;
        std::vector<float> cutoffs;
        std::vector<juce::String> names;
    } rounds[] {
        { Direction::next, { 0.2f, 0.3f, 0.4f, 0.1f }, { twin, twin, "zzz", "aaa" } },
        { Direction::previous, { 0.4f, 0.3f, 0.2f, 0.1f }, { "zzz", twin, twin, "aaa" } },
    };
    for (const auto& round : rounds)
    {
        std::vector<float> cutoffs;
        std::vector<juce::String> names;
        for (std::size_t i = 0; i < round.cutoffs.size(); ++i)
        {
            EXPECT_TRUE (presetnav::step (manager(), round.direction));
            cutoffs.push_back (cutoff());
            names.push_back (manager().currentPresetName);
            EXPECT_EQ (manager().currentBankName, GetParam());
        }
        EXPECT_EQ (cutoffs, round.cutoffs);
        EXPECT_EQ (names, round.names);
    }
}

TEST_P (TwinNames, EachTwinLoadsFromTheMenu)
{
    // Searched into the bank's submenu too.
    const auto menu = presetmenu::createPopupMenu (presetmenu::buildModel (manager()), presetmenu::managerActions (manager()), nullptr);
    std::vector<float> cutoffs;
    std::vector<bool> ticked;
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        if (const auto& item = it.getItem(); item.action && item.text.startsWith ("caf"))
        {
            ticked.push_back (item.isTicked);
            item.action();
            cutoffs.push_back (cutoff());
        }
    EXPECT_EQ (cutoffs, (std::vector<float> { 0.2f, 0.3f }));
    EXPECT_EQ (ticked, (std::vector<bool> { false, false }));

    // Only the loaded twin is ticked.
    ticked.clear();
    // Rebuilt with no actions only to read ticks: the second twin, loaded last, is the only one
    // ticked, though both show the same text.
    const auto after = presetmenu::createPopupMenu (presetmenu::buildModel (manager()), {}, nullptr);
    for (juce::PopupMenu::MenuItemIterator it (after, true); it.next();)
        if (it.getItem().text.startsWith ("caf"))
            ticked.push_back (it.getItem().isTicked);
    EXPECT_EQ (ticked, (std::vector<bool> { false, true }));
}

// Runs every TwinNames test with loose presets and again inside the Pads bank.
INSTANTIATE_TEST_SUITE_P (LooseAndInABank, TwinNames, ::testing::Values ("", "Pads"));
} // namespace
