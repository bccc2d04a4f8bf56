/*
 * Pins down how PresetManager maps names to files and folders under the preset root, and how it
 * lists and loads them. It also covers the one-time copy from a legacy folder. Most tests derive
 * from CleanFolders, which starts with no preset root, create files and folders, symbolic links,
 * named pipes or files a fresh StoreProcessor's manager should see, and then check listings, loads
 * or stderr. The same legal-file-name rule governs both presetFile and getBankFolder. Listings,
 * however, report names as they are on disk. The legacy copy is tested directly with folders the
 * test chooses. It is also tested through the first getPresetDirectory call, in a child process of
 * its own.
 */
#include "PresetTestSupport.h"
#include "RawNames.h"

#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

namespace
{
using ptest::presetRoot;
using testing_support::toVector;

// Creates any missing parent folders, which the nested paths below such as "Zeta/x.xml" rely on.
void touch (const juce::File& file, const std::string& bytes = "x")
{
    ptest::writeBytes (file, bytes);
}

// Only renames CleanFolders; the first test confirms it starts each test with no preset root.
class PresetFolder : public ptest::CleanFolders
{
};

//==============================================================================
TEST_F (PresetFolder, LivesUnderTheApplicationDataFolderAndIsCreatedWhenMissing)
{
    // getPresetDirectory both returns the root and creates it.
    ASSERT_FALSE (presetRoot().exists());
    EXPECT_EQ (PresetManager::getPresetDirectory(), presetRoot());
    EXPECT_TRUE (presetRoot().isDirectory());

    // Any operation that needs the folder brings it back.
    presetRoot().deleteRecursively();
    // presetFile creates the folder again after it has been removed.
    EXPECT_EQ (PresetManager::presetFile ("Lead").getParentDirectory(), presetRoot());
    EXPECT_TRUE (presetRoot().isDirectory());
}

TEST_F (PresetFolder, AFolderThatCannotBeCreatedIsReportedAndStillReturned)
{
    // A file where the parent folder should be: nothing can be created below it.
    touch (presetRoot().getParentDirectory());
    testing::internal::CaptureStderr();
    const auto root = PresetManager::getPresetDirectory();
    PresetManager::getPresetDirectory(); // tried again, reported again
    const auto err = testing::internal::GetCapturedStderr();
    EXPECT_EQ (root, presetRoot());
    // The expected stderr is this exact line twice, and the path comes back even though it does
    // not exist.
    const auto line = "[PresetManager] could not create " + presetRoot().getFullPathName().toStdString() + "\n";
    EXPECT_EQ (err, line + line);
    // Removes the blocking file so the clean-up and later tests can create the folder.
    presetRoot().getParentDirectory().deleteFile();
}

//==============================================================================
struct FileNameCase
{
    const char* name;
    std::string fileName; // of the preset file; the bank folder has no ".xml"
};

// gtest names a failing case by its quoted name alone.
void PrintTo (const FileNameCase& c, std::ostream* os) { *os << '"' << c.name << '"'; }

class PresetNames : public ptest::CleanFolders, public testing::WithParamInterface<FileNameCase>
{
};

TEST_P (PresetNames, MapToLegalFileNamesInsideTheFolder)
{
    const auto& c = GetParam();
    const auto file = PresetManager::presetFile (c.name);
    EXPECT_EQ (file.getParentDirectory(), presetRoot());
    EXPECT_EQ (file.getFileName().toStdString(), c.fileName + ".xml");

    const auto bank = PresetManager::getBankFolder (c.name);
    EXPECT_EQ (bank.getParentDirectory(), presetRoot());
    EXPECT_EQ (bank.getFileName().toStdString(), c.fileName);
}

INSTANTIATE_TEST_SUITE_P (Presets, PresetNames,
    testing::Values (FileNameCase { "Lead", "Lead" },
        FileNameCase { "A/B:C", "ABC" },
        FileNameCase { "\"#@,;:<>*^|?\\/Bass", "Bass" },
        FileNameCase { "  Pad  ", "  Pad  " },
        FileNameCase { "...", "..." },
        FileNameCase { "../..", "...." },
        // Not the home folder: a leading "~" is just a character.
        FileNameCase { "~", "~" },
        FileNameCase { "~root", "~root" },
        FileNameCase { ".hidden", ".hidden" }));

TEST_F (PresetFolder, LongNamesAreCutTo128Characters)
{
    const juce::String name = juce::String::repeatedString ("a", 140);
    // 140 characters become 128 plus ".xml", so the cut is made on the stem before the extension
    // is added.
    EXPECT_EQ (PresetManager::presetFile (name).getFileName(), juce::String::repeatedString ("a", 128) + ".xml");
}

TEST_F (PresetFolder, AnEmptyBankIsThePresetFolderItself)
{
    // An empty bank name resolves to the root itself, so loose presets list under bank {}.
    EXPECT_EQ (PresetManager::getBankFolder ({}), presetRoot());
    touch (presetRoot().getChildFile ("Loose.xml"));
    ptest::StoreProcessor store;
    EXPECT_EQ (toVector (store.manager.getPatchNamesInBank ({})), std::vector<std::string> { "Loose" });
}

// Names whose legal file name is "", "." or ".." would point at the preset
// folder itself or its parent: they name no bank at all.
TEST_F (PresetFolder, NamesThatWouldLeaveTheFolderNameNoBank)
{
    // Files sit in both the parent and the root, so a bank name that escaped to either folder
    // would find something to load.
    touch (presetRoot().getParentDirectory().getChildFile ("Outside.xml"));
    touch (presetRoot().getChildFile ("Loose.xml"));
    ptest::StoreProcessor store;

    // Each name's legal form is empty, "." or "..": "/" and "?" strip to nothing, ":..:" and "\.."
    // to "..", and "\"." to ".".
    for (const char* name : { "..", ".", "/", "?", ":..:", "\\..", "\"." })
    {
        SCOPED_TRACE (name);
        // Such names resolve to a default juce::File rather than a path. Listing them is empty,
        // loading fails, and the current preset stays "Init".
        EXPECT_EQ (PresetManager::getBankFolder (name), juce::File());
        EXPECT_TRUE (store.manager.getPatchNamesInBank (name).isEmpty());
        EXPECT_FALSE (store.manager.loadPresetFromBank (name, "Outside"));
        EXPECT_FALSE (store.manager.loadPresetFromBank (name, "Loose"));
        EXPECT_EQ (store.manager.currentPresetName, "Init");
    }
}

TEST_F (PresetFolder, NameProblemsRefuseOnlyNamesWithoutAFileOfTheirOwn)
{
    // nameProblem rejects empty and blank names and those whose legal form is empty, "." or "..".
    // Names that still map to a usable file pass, including "A/B", whose file is "AB".
    for (const char* bad : { "", "   ", ".", "..", "/", "?*", ":..:" })
        EXPECT_TRUE (PresetManager::nameProblem (bad).isNotEmpty()) << '"' << bad << '"';
    for (const char* good : { "Lead", "...", "~", "A/B", ".hidden", "11 BRASS" })
        EXPECT_TRUE (PresetManager::nameProblem (good).isEmpty()) << '"' << good << '"';
    // The message quotes the offending name.
    EXPECT_TRUE (PresetManager::nameProblem ("..").contains ("\"..\""));
}

TEST_F (PresetFolder, PresetFileFindsTheExtensionInAnyCase)
{
    // An existing file's stem must match exactly, but its extension may be in any case, and the
    // file name is returned as it is on disk.
    touch (presetRoot().getChildFile ("Upper.XML"));
    touch (presetRoot().getChildFile ("Mixed.Xml"));
    EXPECT_EQ (PresetManager::presetFile ("Upper").getFileName(), "Upper.XML");
    EXPECT_EQ (PresetManager::presetFile ("Mixed").getFileName(), "Mixed.Xml");
    // The stem itself is compared exactly, and a new name gets ".xml".
    EXPECT_EQ (PresetManager::presetFile ("upper").getFileName(), "upper.xml");
    EXPECT_EQ (PresetManager::presetFile ("New").getFileName(), "New.xml");
}

//==============================================================================
TEST_F (PresetFolder, ListingsTakeXmlFilesAndFoldersOneLevelDeepSortedIgnoringCase)
{
    for (const char* name : { "b.xml", "A.xml", "c.XML", ".hidden.xml", "notes.txt", "xml", "MIDI Learn.csv",
             ".factory-seeded", "Zeta/x.xml", "Zeta/W.Xml", "Zeta/readme.txt",
             "Zeta/Deep/y.xml", "alpha/z.xml", ".git/config" })
        touch (presetRoot().getChildFile (name));
    ASSERT_TRUE (presetRoot().getChildFile ("Empty").createDirectory().wasOk());
    ASSERT_TRUE (presetRoot().getChildFile ("folder.xml").createDirectory().wasOk());

    ptest::StoreProcessor store;
    const auto& manager = store.manager;
    // Loose presets are regular files ending in .xml in any case, hidden ones included. "xml" with
    // no extension, other file types and the folder "folder.xml" are left out.
    EXPECT_EQ (toVector (manager.getAllPresetNames()), (std::vector<std::string> { ".hidden", "A", "b", "c" }));
    // Every top-level folder is a bank, hidden or oddly named, and sorting ignores case, so
    // "alpha" comes before "Empty" and "Zeta".
    EXPECT_EQ (toVector (manager.getAllBankNames()),
        (std::vector<std::string> { ".git", "alpha", "Empty", "folder.xml", "Zeta" }));
    // A bank lists only its own .xml files, so Zeta/Deep/y.xml is not listed.
    EXPECT_EQ (toVector (manager.getPatchNamesInBank ("Zeta")), (std::vector<std::string> { "W", "x" }));
    EXPECT_TRUE (manager.getPatchNamesInBank ("Empty").isEmpty());
    EXPECT_TRUE (manager.getPatchNamesInBank ("Missing").isEmpty());
}

//==============================================================================
// A preset is an entry that leads to a regular file: a link to one counts, a
// link that leads nowhere (dangling, or a loop) or a named pipe does not, and
// loading one fails at once. A bank is an entry that leads to a folder.
TEST_F (PresetFolder, OnlyEntriesThatLeadToRegularFilesArePresets)
{
    // The two presets carry different cutoffs, so the value loaded shows which file was read.
    touch (presetRoot().getChildFile ("real.xml"), ptest::presetText ({ { "cutoff", "0.25" } }));
    touch (presetRoot().getParentDirectory().getChildFile ("elsewhere.xml"), ptest::presetText ({ { "cutoff", "0.75" } }));
    ASSERT_TRUE (presetRoot().getChildFile ("Bank").createDirectory().wasOk());
    const struct
    {
        const char* link;
        const char* target;
    } links[] {
        { "linked.xml", "../elsewhere.xml" },
        { "dangling.xml", "missing.xml" },
        { "a.xml", "b.xml" },
        { "b.xml", "a.xml" },
        { "Bank/gone.XML", "nowhere.xml" },
        { "Linked Bank", "Bank" },
        { "Gone Bank", "missing-folder" },
    };
    for (const auto& l : links)
        ASSERT_EQ (::symlink (l.target, presetRoot().getChildFile (l.link).getFullPathName().toRawUTF8()), 0) << l.link;
    ptest::makePipe (presetRoot().getChildFile ("pipe.xml"));

    ptest::StoreProcessor store;
    auto& manager = store.manager;
    // Only the regular file and the link that reaches one are listed. Dangling links, looping
    // links and the pipe are not, and "Gone Bank", which leads nowhere, is no bank.
    EXPECT_EQ (toVector (manager.getAllPresetNames()), (std::vector<std::string> { "linked", "real" }));
    EXPECT_EQ (toVector (manager.getAllBankNames()), (std::vector<std::string> { "Bank", "Linked Bank" }));
    EXPECT_TRUE (manager.getPatchNamesInBank ("Bank").isEmpty());

    for (const char* name : { "dangling", "a", "b" })
        EXPECT_FALSE (manager.loadPresetFromBank ({}, name)) << name;
    EXPECT_FALSE (manager.loadPresetFromBank ("Bank", "gone"));
    // Loading through the link reads the target's cutoff of 0.75.
    EXPECT_TRUE (manager.loadPresetFromBank ({}, "linked"));
    EXPECT_FLOAT_EQ (store.apvts.getRawParameterValue ("cutoff")->load(), 0.75f);
}

//==============================================================================
struct UniqueCase
{
    std::vector<const char*> taken;
    const char* base;
    const char* expected;
};

TEST (UniqueName, FirstFreeNumberFromTwoComparedExactly)
{
    const UniqueCase cases[] {
        { { "Lead", "Lead (2)" }, "Lead", "Lead (3)" },
        { { "Lead" }, "lead", "lead" },
        { {}, "Lead", "Lead" },
        { { "Lead", "Lead (3)" }, "Lead", "Lead (2)" },
        { { "Lead", "Lead (2)", "Lead (3)", "Lead (4)" }, "Lead", "Lead (5)" },
        { { "Lead (2)" }, "Lead", "Lead" },
        { { "" }, "", " (2)" },
    };
    // The base comes back as it is when free, even if "(2)" is taken. Otherwise the first free
    // number from 2 is appended, so a gap at 2 is filled before 4 or 5. "lead" counts as free
    // beside "Lead", and an empty base gives " (2)".
    for (const auto& c : cases)
    {
        juce::StringArray taken;
        for (const auto* name : c.taken)
            taken.add (name);
        EXPECT_EQ (uniqueNameAgainst (taken, c.base), juce::String (c.expected)) << c.base;
    }
}

TEST_F (PresetFolder, UniquePresetAndBankNamesUseTheirOwnListing)
{
    // A loose preset "Pad" and a bank "Bass" exist. Each name check looks only at its own listing,
    // so "Bass" is free as a preset and "Pad" is free as a bank.
    touch (presetRoot().getChildFile ("Pad.xml"));
    touch (presetRoot().getChildFile ("Bass/Pad.xml"));
    ptest::StoreProcessor store;
    EXPECT_EQ (store.manager.uniquePresetName ("Pad"), "Pad (2)");
    EXPECT_EQ (store.manager.uniquePresetName ("Bass"), "Bass");
    EXPECT_EQ (store.manager.uniqueBankName ("Bass"), "Bass (2)");
    EXPECT_EQ (store.manager.uniqueBankName ("Pad"), "Pad");
}

//==============================================================================
// The copy step with folders of the test's own choosing.
class LegacyCopy : public ptest::CleanFolders
{
protected:
    // Private folders under home, passed to copyLegacyPresets directly instead of the real legacy
    // and preset roots.
    juce::File legacy = ptest::home().getChildFile ("legacy");
    juce::File root = ptest::home().getChildFile ("root");

    void SetUp() override
    {
        ptest::CleanFolders::SetUp();
        // Both folders are removed first in case an earlier run left them behind. The root then
        // starts empty, which the copy requires.
        legacy.deleteRecursively();
        root.deleteRecursively();
        ASSERT_TRUE (root.createDirectory().wasOk());
        touch (legacy.getChildFile ("Top.xml"), "top");
        touch (legacy.getChildFile ("Bank/Inner.xml"), "inner");
    }

    void TearDown() override
    {
        legacy.deleteRecursively();
        root.deleteRecursively();
        ptest::CleanFolders::TearDown();
    }
};

TEST_F (LegacyCopy, EveryFileLandsAtItsRelativePathAndTheCountIsReported)
{
    // A hidden file is copied like any other, which makes three.
    touch (legacy.getChildFile (".hidden"), "h");
    testing::internal::CaptureStderr();
    EXPECT_EQ (PresetManager::copyLegacyPresets (legacy, root), 3);
    EXPECT_EQ (testing::internal::GetCapturedStderr(),
        "[PresetManager] copied 3 preset file(s) from " + legacy.getFullPathName().toStdString() + "\n");
    EXPECT_EQ (ptest::readBytes (root.getChildFile ("Top.xml")), "top");
    EXPECT_EQ (ptest::readBytes (root.getChildFile ("Bank/Inner.xml")), "inner");
    EXPECT_EQ (ptest::readBytes (root.getChildFile (".hidden")), "h");
    // The source file is left in place with its contents.
    EXPECT_EQ (ptest::readBytes (legacy.getChildFile ("Top.xml")), "top"); // only read
}

TEST_F (LegacyCopy, NothingIsCopiedIntoAFolderThatHoldsAnyEntry)
{
    // Any single entry in the root blocks the copy without a message, hidden or not, and the root
    // keeps only that entry.
    for (const char* entry : { ".factory-seeded", "MIDI Learn.csv", ".hidden" })
    {
        touch (root.getChildFile (entry));
        testing::internal::CaptureStderr();
        EXPECT_EQ (PresetManager::copyLegacyPresets (legacy, root), 0) << entry;
        EXPECT_EQ (testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ (root.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1) << entry;
        root.getChildFile (entry).deleteFile();
    }
    // An empty subfolder counts as an entry too.
    ASSERT_TRUE (root.getChildFile ("Empty").createDirectory().wasOk());
    EXPECT_EQ (PresetManager::copyLegacyPresets (legacy, root), 0);
}

TEST_F (LegacyCopy, AMissingLegacyFolderOrTheRootItselfIsSkippedSilently)
{
    testing::internal::CaptureStderr();
    // Three cases that do nothing: a missing source, a source equal to the root, and a missing
    // root, which is not created.
    EXPECT_EQ (PresetManager::copyLegacyPresets (legacy.getChildFile ("missing"), root), 0);
    EXPECT_EQ (PresetManager::copyLegacyPresets (root, root), 0);
    EXPECT_EQ (PresetManager::copyLegacyPresets (legacy, root.getChildFile ("missing")), 0);
    EXPECT_EQ (testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE (root.getChildFile ("missing").exists());
}

// Symbolic links are not followed: a link to the folder itself once made 40
// nested copies, and a link to a file would copy another file's contents in.
TEST_F (LegacyCopy, SymbolicLinksAreNotFollowed)
{
    const auto outside = ptest::home().getChildFile ("outside.txt");
    touch (outside, "private");
    // A link inside Bank points back at the legacy folder, and Linked.xml points at a file outside
    // it. Only Top.xml and Bank/Inner.xml are copied, which gives 2.
    ASSERT_TRUE (legacy.createSymbolicLink (legacy.getChildFile ("Bank/loop"), true));
    ASSERT_TRUE (outside.createSymbolicLink (legacy.getChildFile ("Linked.xml"), true));

    testing::internal::CaptureStderr();
    EXPECT_EQ (PresetManager::copyLegacyPresets (legacy, root), 2);
    // The message is captured only to keep it out of the output; the count and the files are what
    // is checked.
    testing::internal::GetCapturedStderr();
    EXPECT_EQ (ptest::readBytes (root.getChildFile ("Top.xml")), "top");
    EXPECT_EQ (ptest::readBytes (root.getChildFile ("Bank/Inner.xml")), "inner");
    EXPECT_FALSE (root.getChildFile ("Bank/loop").exists());
    EXPECT_FALSE (root.getChildFile ("Linked.xml").exists());
    outside.deleteFile();
}

// Only regular files are read: a named pipe in the legacy folder would hold up
// the first instance for ever. Names that are not UTF-8 arrive as UTF-8.
TEST_F (LegacyCopy, PipesAreSkippedAndNamesArriveAsUtf8)
{
    // One pipe at top level and one inside a bank.
    const std::vector<juce::File> pipes { legacy.getChildFile ("Pipe.xml"), legacy.getChildFile ("Bank/Pipe.h2p") };
    for (const auto& pipe : pipes)
        ptest::makePipe (pipe);
    // Names written as bytes, past the framework.
    const auto legacyPath = legacy.getFullPathName().toStdString();
    // mkdir and fopen take raw bytes, so these names are not valid UTF-8.
    ASSERT_EQ (::mkdir ((legacyPath + "/Caf\xe9").c_str(), 0755), 0);
    std::FILE* raw = std::fopen ((legacyPath + "/Caf\xe9/Lead\xff.xml").c_str(), "wb");
    ASSERT_NE (raw, nullptr);
    std::fputs ("lead", raw);
    std::fclose (raw);

    int copied = 0;
    testing::internal::CaptureStderr();
    // The copy runs under returnsWithoutWaiting with the pipes passed in, because opening a pipe
    // for reading waits for a writer.
    EXPECT_TRUE (ptest::returnsWithoutWaiting (pipes, [this, &copied] { copied = PresetManager::copyLegacyPresets (legacy, root); }));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ (copied, 3);
    EXPECT_EQ (ptest::readBytes (root.getChildFile ("Top.xml")), "top");
    EXPECT_EQ (ptest::readBytes (root.getChildFile ("Bank/Inner.xml")), "inner");
    // Each byte that is not valid UTF-8 arrives as the replacement character U+FFFD, encoded EF BF
    // BD.
    EXPECT_EQ (ptest::readBytes (root.getChildFile (juce::CharPointer_UTF8 ("Caf\xef\xbf\xbd/Lead\xef\xbf\xbd.xml"))), "lead");
    EXPECT_FALSE (root.getChildFile ("Pipe.xml").exists());
    EXPECT_FALSE (root.getChildFile ("Bank/Pipe.h2p").exists());
    for (const auto& pipe : pipes)
        EXPECT_TRUE (ptest::isPipe (pipe));
}

// The first resolution of the folder in a process copies the legacy folder in;
// a later one never does, even into a folder emptied again. Run in a process of
// its own, since the copy happens at most once per process.
TEST (LegacyMigration, HappensOnceAtTheFirstResolutionInAProcess)
{
    // The threadsafe style runs the child by starting the test program again, so the child begins
    // in a process where the folder has not yet been resolved.
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    // The child seeds two legacy files, resolves once and expects the copy. It then empties the
    // root, resolves again and expects an empty folder. _Exit skips destructors and the
    // framework's clean-up, so home is removed by hand and stderr is flushed for the parent's
    // pattern, which wants a count of 2.
    EXPECT_EXIT (
        {
            ptest::legacyRoot().deleteRecursively();
            presetRoot().deleteRecursively();
            touch (ptest::legacyRoot().getChildFile ("Top.xml"), "top");
            touch (ptest::legacyRoot().getChildFile ("Sub/Inner.xml"), "inner");

            const auto root = PresetManager::getPresetDirectory();
            bool ok = root.getChildFile ("Top.xml").existsAsFile() && root.getChildFile ("Sub/Inner.xml").existsAsFile();

            root.deleteRecursively();
            PresetManager::getPresetDirectory();
            ok = ok && root.isDirectory() && root.getNumberOfChildFiles (juce::File::findFilesAndDirectories) == 0;

            // This process ends here, without the test program's clean-up.
            ptest::home().deleteRecursively();
            std::fflush (stderr);
            std::_Exit (ok ? 0 : 1);
        },
        testing::ExitedWithCode (0), "copied 2 preset file\\(s\\) from .*/OndrixClone/Presets");
}
//==============================================================================
// Names whose characters the legal-file-name rule removes: what is listed loads.
TEST_F (PresetFolder, ListedNamesLoadWhateverTheirFileNamesHold)
{
    // These file names hold commas, a semicolon and "#", which presetFile would strip. The manager
    // still lists them as they are on disk and loads them by those names.
    ptest::writeBytes (presetRoot().getChildFile ("Bass, Fat.xml"), ptest::presetText ({ { "cutoff", "0.11" } }));
    ptest::writeBytes (presetRoot().getChildFile ("Pads, Vol 1/Warm; Pad #2.xml"), ptest::presetText ({ { "cutoff", "0.22" } }));
    ptest::writeBytes (presetRoot().getChildFile ("Pads, Vol 1/Plain.xml"), ptest::presetText ({ { "cutoff", "0.33" } }));
    ptest::StoreProcessor store;

    const auto loose = store.manager.getAllPresetNames();
    ASSERT_EQ (toVector (loose), std::vector<std::string> { "Bass, Fat" });
    EXPECT_TRUE (store.manager.loadPresetFromBank ({}, loose[0]));
    EXPECT_FLOAT_EQ (store.raw ("cutoff"), 0.11f);

    const auto banks = store.manager.getAllBankNames();
    ASSERT_EQ (toVector (banks), std::vector<std::string> { "Pads, Vol 1" });
    const auto names = store.manager.getPatchNamesInBank (banks[0]);
    ASSERT_EQ (toVector (names), (std::vector<std::string> { "Plain", "Warm; Pad #2" }));
    // In the order of the sorted listing: "Plain", then "Warm; Pad #2".
    const float expected[] { 0.33f, 0.22f };
    for (int i = 0; i < names.size(); ++i)
    {
        SCOPED_TRACE (names[i]);
        EXPECT_TRUE (store.manager.loadPresetFromBank (banks[0], names[i]));
        EXPECT_FLOAT_EQ (store.raw ("cutoff"), expected[i]);
        EXPECT_EQ (store.manager.currentBankName, banks[0]);
    }

    // A name typed for a new preset still maps to its legal file name.
    EXPECT_EQ (PresetManager::presetFile ("New: One").getFileName(), "New One.xml");
}

// A folder holding only such a bank holds presets: nothing is unpacked beside it.
TEST_F (PresetFolder, ABankWithRemovedCharactersCountsAsPresets)
{
    ptest::writeBytes (presetRoot().getChildFile ("Pads, Vol 1/Warm.xml"), ptest::presetText ({ { "cutoff", "0.22" } }));
    ptest::StoreProcessor store;
    // The existing bank counts as presets, so seeding unpacks nothing and the bank list stays at
    // one. The marker file is still written.
    store.manager.seedFactoryPresets();
    EXPECT_EQ (toVector (store.manager.getAllBankNames()), std::vector<std::string> { "Pads, Vol 1" });
    EXPECT_TRUE (presetRoot().getChildFile (PresetManager::kMarkerFileName).existsAsFile());
}
} // namespace
