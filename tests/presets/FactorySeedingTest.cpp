#include "FileFaults.h"
#include "PresetTestSupport.h"

#include <BinaryData.h>

#include <algorithm>
#include <cstddef>
#include <limits>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace
{
using ptest::presetRoot;
using ptest::presetText;

const std::string kMarkerBytes = "Tarnwell wrote its starting presets here once.\r\n"
                                 "Delete this file to have them written again.\r\n";

std::map<std::string, std::string> factoryEntries() { return ptest::factoryArchiveEntries(); }

juce::MemoryBlock factoryZip()
{
    return { BinaryData::FactoryPresets_zip, static_cast<std::size_t> (BinaryData::FactoryPresets_zipSize) };
}

juce::File marker() { return presetRoot().getChildFile (".factory-seeded"); }
// The note an unfinished unpacking keeps of the presets it has still to write.
juce::File note() { return presetRoot().getChildFile (".factory-seeding"); }

// The factory preset names in the archive's order, which is the order they are
// unpacked and reported in.
std::vector<std::string> factoryNamesInArchiveOrder()
{
    juce::MemoryInputStream stream (BinaryData::FactoryPresets_zip,
        static_cast<std::size_t> (BinaryData::FactoryPresets_zipSize), false);
    juce::ZipFile zip (stream);
    std::vector<std::string> names;
    for (int i = 0; i < zip.getNumEntries(); ++i)
        if (const auto name = zip.getEntry (i)->filename; ! name.endsWithChar ('/'))
            names.push_back (name.toStdString());
    return names;
}

// What a pass that attempted `attempted` presets reports when those in
// `failed` (archive order) failed for one cause.
std::string failureReport (const std::vector<std::string>& failed, std::size_t attempted, const std::string& why)
{
    if (failed.empty())
        return "";
    std::string report = "[PresetManager] could not unpack \"" + failed.front() + "\"";
    if (failed.size() > 1)
        report += " and " + std::to_string (failed.size() - 1) + " more";
    return report + ": " + why + "\n[PresetManager] " + std::to_string (failed.size()) + " of " + std::to_string (attempted)
           + " factory presets failed to unpack\n";
}

const std::string kTriedAgain = "; tried again at the next start";

void touch (const char* relativePath, const std::string& bytes = "x")
{
    ptest::writeBytes (presetRoot().getChildFile (relativePath), bytes);
}

class FactorySeeding : public ptest::CleanFolders
{
protected:
    // A fresh manager each time, as a new instance would have.
    void seed()
    {
        ptest::StoreProcessor store;
        store.manager.seedFactoryPresets();
    }

    std::string seedFrom (const juce::MemoryBlock& zip)
    {
        ptest::StoreProcessor store;
        testing::internal::CaptureStderr();
        store.manager.seedFactoryPresets (zip.getData(), zip.getSize());
        return testing::internal::GetCapturedStderr();
    }

    // Every factory preset on disk with the archive's bytes.
    void expectAllFactoryPresets()
    {
        for (const auto& [name, bytes] : factoryEntries())
            EXPECT_EQ (ptest::readBytes (presetRoot().getChildFile (name)), bytes) << name;
    }
};

//==============================================================================
TEST (FactoryArchive, HoldsFolderEntriesAndBankPresetsIncludingTheStartingSound)
{
    juce::MemoryInputStream stream (BinaryData::FactoryPresets_zip,
        static_cast<std::size_t> (BinaryData::FactoryPresets_zipSize), false);
    juce::ZipFile zip (stream);
    std::vector<std::string> folders, presets;
    for (int i = 0; i < zip.getNumEntries(); ++i)
    {
        const auto name = zip.getEntry (i)->filename;
        (name.endsWithChar ('/') ? folders : presets).push_back (name.toStdString());
        if (! name.endsWithChar ('/'))
        {
            // "<Bank>/<name>.xml", one level deep, the bank among the folder entries.
            EXPECT_EQ (name.indexOfChar ('/'), name.lastIndexOfChar ('/')) << name;
            EXPECT_TRUE (name.endsWith (".xml")) << name;
        }
    }
    EXPECT_NE (std::find (folders.begin(), folders.end(), "Classic/"), folders.end());
    for (const auto& preset : presets)
    {
        const auto bank = preset.substr (0, preset.find ('/') + 1);
        EXPECT_NE (std::find (folders.begin(), folders.end(), bank), folders.end()) << preset;
    }
    EXPECT_NE (std::find (presets.begin(), presets.end(), "Classic/11 BRASS.xml"), presets.end());
    EXPECT_GE (presets.size(), 10u);
}

TEST_F (FactorySeeding, AnEmptyFolderIsFilledOnceAndMarked)
{
    seed();
    expectAllFactoryPresets();
    EXPECT_EQ (ptest::readBytes (marker()), kMarkerBytes);

    // Presets the user deletes stay deleted while the marker is there.
    const auto brass = presetRoot().getChildFile ("Classic/11 BRASS.xml");
    ASSERT_TRUE (brass.deleteFile());
    ptest::writeBytes (presetRoot().getChildFile ("Classic/01 FAT BASS.xml"), "edited");
    seed();
    EXPECT_FALSE (brass.exists());
    EXPECT_EQ (ptest::readBytes (presetRoot().getChildFile ("Classic/01 FAT BASS.xml")), "edited");
}

TEST_F (FactorySeeding, WithoutTheMarkerAFolderHoldingPresetsIsOnlyMarked)
{
    seed();
    ASSERT_TRUE (marker().deleteFile());
    ASSERT_TRUE (presetRoot().getChildFile ("Classic/11 BRASS.xml").deleteFile());
    seed();
    EXPECT_FALSE (presetRoot().getChildFile ("Classic/11 BRASS.xml").exists());
    EXPECT_EQ (ptest::readBytes (marker()), kMarkerBytes);

    // Deleting the marker and every preset brings them back.
    ASSERT_TRUE (presetRoot().deleteRecursively());
    seed();
    expectAllFactoryPresets();
}

// What the folder holds before the first seeding, and whether that counts as
// holding presets.
struct LayoutCase
{
    const char* description;
    std::vector<const char*> files;
    bool holdsPresets;
};

void PrintTo (const LayoutCase& c, std::ostream* os) { *os << c.description; }

class FolderLayout : public FactorySeeding, public testing::WithParamInterface<LayoutCase>
{
};

TEST_P (FolderLayout, OnlyXmlFilesAtTheTopOrInABankCountAsPresets)
{
    const auto& c = GetParam();
    ASSERT_TRUE (presetRoot().createDirectory().wasOk());
    for (const auto* path : c.files)
    {
        if (juce::String (path).endsWithChar ('/'))
            ASSERT_TRUE (presetRoot().getChildFile (path).createDirectory().wasOk());
        else
            touch (path, "user");
    }

    seed();

    EXPECT_EQ (presetRoot().getChildFile ("Classic/01 FAT BASS.xml").existsAsFile(), ! c.holdsPresets);
    EXPECT_EQ (ptest::readBytes (marker()), kMarkerBytes);
    for (const auto* path : c.files)
    {
        if (! juce::String (path).endsWithChar ('/'))
        {
            EXPECT_EQ (ptest::readBytes (presetRoot().getChildFile (path)), "user") << path;
        }
    }
}

INSTANTIATE_TEST_SUITE_P (
    Presets, FolderLayout,
    testing::Values (LayoutCase { "nothing", {}, false },
        LayoutCase { "MIDI learn file", { "MIDI Learn.csv" }, false },
        LayoutCase { "other files and folders",
            { "MIDI Learn.csv", "notes.txt", "Empty/", "Docs/readme.txt", "Bank/Sub/deep.xml",
                ".factory-seeded/" },
            false },
        LayoutCase { "loose preset", { "Mine.xml" }, true },
        LayoutCase { "loose preset, capital extension", { "Mine.XML" }, true },
        LayoutCase { "preset in a bank", { "Bank/Mine.xml" }, true },
        LayoutCase { "user file at a factory path", { "Classic/11 BRASS.xml" }, true }),
    [] (const auto& paramInfo) {
        auto name = juce::String (paramInfo.param.description).retainCharacters ("abcdefghijklmnopqrstuvwxyz ");
        return name.replaceCharacter (' ', '_').toStdString();
    });

// Links that lead nowhere are no presets: a folder holding only such links is
// seeded, and the links stay as they were.
struct LinkCase
{
    const char* description;
    std::vector<std::pair<const char*, const char*>> links; // path, target
};

void PrintTo (const LinkCase& c, std::ostream* os) { *os << c.description; }

class LinkLayout : public FactorySeeding, public testing::WithParamInterface<LinkCase>
{
};

TEST_P (LinkLayout, LinksThatLeadNowhereDoNotCountAsPresets)
{
    ASSERT_TRUE (presetRoot().getChildFile ("Bank").createDirectory().wasOk());
    for (const auto& [path, target] : GetParam().links)
        ASSERT_EQ (::symlink (target, presetRoot().getChildFile (path).getFullPathName().toRawUTF8()), 0) << path;

    seed();

    EXPECT_TRUE (presetRoot().getChildFile ("Classic/01 FAT BASS.xml").existsAsFile());
    EXPECT_EQ (ptest::readBytes (marker()), kMarkerBytes);
    for (const auto& [path, target] : GetParam().links)
        EXPECT_EQ (presetRoot().getChildFile (path).getNativeLinkedTarget(), target) << path;
}

INSTANTIATE_TEST_SUITE_P (
    Presets, LinkLayout,
    testing::Values (LinkCase { "dangling", { { "dangling.xml", "missing.xml" } } },
        LinkCase { "loop", { { "a.xml", "b.xml" }, { "b.xml", "a.xml" } } },
        LinkCase { "dangling in a bank", { { "Bank/gone.xml", "nowhere.xml" } } }),
    [] (const auto& paramInfo) {
        auto name = juce::String (paramInfo.param.description).retainCharacters ("abcdefghijklmnopqrstuvwxyz ");
        return name.replaceCharacter (' ', '_').toStdString();
    });

TEST_F (FactorySeeding, AnEntryWhosePathIsTakenIsLeftAlone)
{
    // A folder where a factory preset would go is not a preset, so the folder
    // is seeded; the folder stays what it is and counts as unpacked.
    ASSERT_TRUE (presetRoot().getChildFile ("Classic/11 BRASS.xml").createDirectory().wasOk());
    testing::internal::CaptureStderr();
    seed();
    EXPECT_EQ (testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE (presetRoot().getChildFile ("Classic/11 BRASS.xml").isDirectory());
    EXPECT_TRUE (presetRoot().getChildFile ("Classic/01 FAT BASS.xml").existsAsFile());
    EXPECT_TRUE (marker().existsAsFile());
}

//==============================================================================
TEST_F (FactorySeeding, AnEmptyArchiveSeedsNothingAndLeavesNoMarker)
{
    for (const auto& zip : { ptest::zipOf ({}), juce::MemoryBlock ("not a zip", 9) })
    {
        EXPECT_EQ (seedFrom (zip), "[PresetManager] factory preset zip is empty -- nothing seeded\n");
        EXPECT_FALSE (marker().exists());
        EXPECT_EQ (presetRoot().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    }
}

TEST_F (FactorySeeding, OnlyXmlFileEntriesAreUnpacked)
{
    const auto preset = presetText ({ { "cutoff", "0.5" } });
    const auto err = seedFrom (ptest::zipOf ({ { "Bank/", "" },
        { "Bank/A.xml", preset },
        { "Bank/B.XML", preset },
        { "Bank/readme.txt", "text" },
        { "Loose.xml", preset },
        { "Other/", "" } }));
    EXPECT_EQ (err, "");
    EXPECT_EQ (ptest::readBytes (presetRoot().getChildFile ("Bank/A.xml")), preset);
    EXPECT_TRUE (presetRoot().getChildFile ("Bank/B.XML").existsAsFile());
    EXPECT_TRUE (presetRoot().getChildFile ("Loose.xml").existsAsFile());
    EXPECT_FALSE (presetRoot().getChildFile ("Bank/readme.txt").exists());
    EXPECT_FALSE (presetRoot().getChildFile ("Other").exists());
    EXPECT_TRUE (marker().existsAsFile());
}

TEST_F (FactorySeeding, FailedEntriesAreCountedAndNeverLeaveTheFolder)
{
    const auto preset = presetText ({ { "cutoff", "0.5" } });
    const auto outside = presetRoot().getParentDirectory().getChildFile ("Escaped.xml");

    const std::string why = "its name leads outside the preset folder";
    auto err = seedFrom (ptest::zipOf ({ { "../Escaped.xml", preset }, { "Bank/A.xml", preset } }));
    EXPECT_EQ (err, failureReport ({ "../Escaped.xml" }, 2, why));
    EXPECT_FALSE (outside.exists());
    EXPECT_TRUE (presetRoot().getChildFile ("Bank/A.xml").existsAsFile());
    EXPECT_TRUE (marker().existsAsFile());

    // Nothing unpacked: no marker, so the next instance tries again.
    ptest::CleanFolders::clean();
    err = seedFrom (ptest::zipOf ({ { "../Escaped.xml", preset } }));
    EXPECT_EQ (err, failureReport ({ "../Escaped.xml" }, 1, why));
    EXPECT_FALSE (outside.exists());
    EXPECT_FALSE (marker().exists());
    EXPECT_FALSE (note().exists());
}
//==============================================================================
// Every file under the preset folder, hidden ones included, by its path inside it.
std::vector<std::string> filesUnderRoot()
{
    std::vector<std::string> files;
    for (const auto& entry : juce::RangedDirectoryIterator (presetRoot(), true, "*", juce::File::findFiles))
        files.push_back (entry.getFile().getRelativePathFrom (presetRoot()).toStdString());
    std::sort (files.begin(), files.end());
    return files;
}

TEST_F (FactorySeeding, ADiskThatFillsUpLeavesWholePresetsOnlyAndALaterStartUnpacksTheRest)
{
    const auto entries = factoryEntries();
    std::vector<std::size_t> sizes;
    for (const auto& [name, bytes] : entries)
        sizes.push_back (bytes.size());
    std::sort (sizes.begin(), sizes.end());
    // Room for the smaller half of the presets only, as on a disk that fills up
    // part way through.
    const auto room = sizes[sizes.size() / 2];
    const auto fitting = static_cast<std::size_t> (std::count_if (sizes.begin(), sizes.end(), [room] (std::size_t s) { return s <= room; }));
    ASSERT_LT (fitting, sizes.size());

    std::string err;
    {
        testing_support::DiskFullAfter diskFull (room);
        ASSERT_TRUE (diskFull.isActive());
        err = seedFrom (factoryZip());
    }

    // Each preset whole or not there at all; reported once; no marker.
    std::size_t whole = 0;
    for (const auto& [name, bytes] : entries)
    {
        const auto file = presetRoot().getChildFile (name);
        if (bytes.size() <= room)
        {
            EXPECT_EQ (ptest::readBytes (file), bytes) << name;
            whole += file.existsAsFile() ? 1 : 0;
        }
        else
            EXPECT_FALSE (file.exists()) << name << " (" << file.getSize() << " bytes)";
    }
    EXPECT_EQ (whole, fitting);
    std::vector<std::string> tooLarge;
    for (const auto& name : factoryNamesInArchiveOrder())
        if (entries.at (name).size() > room)
            tooLarge.push_back (name);
    EXPECT_EQ (err, failureReport (tooLarge, entries.size(), "File too large" + kTriedAgain));
    EXPECT_FALSE (marker().exists());
    for (const auto& path : filesUnderRoot())
        EXPECT_FALSE (juce::String (path).endsWith (".tmp")) << path;

    // Meanwhile the user saves a preset where a missing factory one would go,
    // and one of their own.
    const auto missing = std::find_if (entries.begin(), entries.end(), [room] (const auto& e) { return e.second.size() > room; });
    ASSERT_NE (missing, entries.end());
    touch (missing->first.c_str(), "mine");
    touch ("Mine.xml", "mine too");

    // With room again, the next instance unpacks what is missing, and only that.
    EXPECT_EQ (seedFrom (factoryZip()), "");
    for (const auto& [name, bytes] : entries)
        EXPECT_EQ (ptest::readBytes (presetRoot().getChildFile (name)), name == missing->first ? "mine" : bytes) << name;
    EXPECT_EQ (ptest::readBytes (presetRoot().getChildFile ("Mine.xml")), "mine too");
    EXPECT_EQ (ptest::readBytes (marker()), kMarkerBytes);
    // Nothing else is left in the folder.
    EXPECT_EQ (filesUnderRoot().size(), entries.size() + 2);
}

TEST_F (FactorySeeding, ADiskThatTakesNothingLeavesNothingAndNoMarker)
{
    const auto entries = factoryEntries();
    const auto total = entries.size();
    // Room for the note and the captured report, none for a preset.
    constexpr rlim_t kRoomForTheNoteAndReport = 512;
    for (const auto& [name, bytes] : entries)
        ASSERT_GT (bytes.size(), kRoomForTheNoteAndReport) << name;
    std::string err;
    {
        testing_support::DiskFullAfter diskFull (kRoomForTheNoteAndReport);
        ASSERT_TRUE (diskFull.isActive());
        err = seedFrom (factoryZip());
    }
    EXPECT_EQ (err, failureReport (factoryNamesInArchiveOrder(), total, "File too large" + kTriedAgain));
    EXPECT_FALSE (marker().exists());
    EXPECT_TRUE (note().existsAsFile());
    EXPECT_EQ (presetRoot().getChildFile ("Classic").getNumberOfChildFiles (juce::File::findFiles), 0);

    // The next instance with room unpacks everything.
    seed();
    expectAllFactoryPresets();
    EXPECT_EQ (ptest::readBytes (marker()), kMarkerBytes);
    EXPECT_EQ (filesUnderRoot().size(), total + 1);
}
//==============================================================================
// What is at a path, links not followed: "nothing", "file", "folder", "link" or "other".
std::string whatIsAt (const juce::File& file)
{
    struct stat info
    {};
    if (::lstat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return "nothing";
    if (S_ISLNK (info.st_mode))
        return "link";
    if (S_ISDIR (info.st_mode))
        return "folder";
    return S_ISREG (info.st_mode) ? "file" : "other";
}

// The factory presets on disk, each checked to hold the archive's bytes.
std::set<std::string> factoryPresetsOnDisk()
{
    std::set<std::string> names;
    for (const auto& [name, bytes] : factoryEntries())
    {
        const auto file = presetRoot().getChildFile (name);
        if (file.exists())
        {
            EXPECT_EQ (ptest::readBytes (file), bytes) << name;
            names.insert (name);
        }
    }
    return names;
}

// What goes wrong at the first start, besides what the folder holds.
enum class FirstStartFault
{
    none,
    diskFillsUp,        // files take only as many bytes as the median preset has
    classicRefusesFiles // the Classic bank's folder is there but read-only
};

// A first start that cannot do all it is asked, and the starts after it, at
// each of which the user has deleted three of the presets written.
struct RestartCase
{
    const char* description;
    void (*prepare)();       // the preset folder before the first start
    FirstStartFault fault;   // what the first start meets besides
    const char* blockedBank; // a bank whose folder cannot be made, or nullptr
    const char* noteProblem; // why the first start can keep no note, or nullptr
    const char* markerAfter; // what is at the marker's path in the end (whatIsAt)
    const char* noteAfter;   // what is at the note's path in the end
};

void PrintTo (const RestartCase& c, std::ostream* os) { *os << c.description; }

class Restarts : public FactorySeeding, public testing::WithParamInterface<RestartCase>
{
};

TEST_P (Restarts, WriteOnlyWhatWasNeverWrittenAndReportEachCauseOnce)
{
    const auto& c = GetParam();
    ASSERT_TRUE (presetRoot().createDirectory().wasOk());
    c.prepare();

    const auto entries = factoryEntries();
    const auto names = factoryNamesInArchiveOrder();
    std::vector<std::size_t> sizes;
    for (const auto& [name, bytes] : entries)
        sizes.push_back (bytes.size());
    std::sort (sizes.begin(), sizes.end());
    const auto room = c.fault == FirstStartFault::diskFillsUp ? sizes[sizes.size() / 2] : std::numeric_limits<std::size_t>::max();
    const auto inBank = [] (const std::string& name, const char* bank) { return bank != nullptr && name.rfind (std::string (bank) + "/", 0) == 0; };

    // What the first start can write, and what fails (in archive order).
    std::set<std::string> unpackable, firstWritten;
    std::vector<std::string> firstFailed;
    for (const auto& name : names)
    {
        if (inBank (name, c.blockedBank))
        {
            firstFailed.push_back (name);
            continue;
        }
        unpackable.insert (name);
        const bool refused = entries.at (name).size() > room
                             || (c.fault == FirstStartFault::classicRefusesFiles && inBank (name, "Classic"));
        if (refused)
            firstFailed.push_back (name);
        else
            firstWritten.insert (name);
    }
    std::string why;
    if (c.blockedBank != nullptr)
        why = presetRoot().getChildFile (c.blockedBank).getFullPathName().toStdString() + " is not a folder";
    else if (c.fault == FirstStartFault::diskFillsUp)
        why = "File too large" + kTriedAgain;
    else if (c.fault == FirstStartFault::classicRefusesFiles)
        why = "Permission denied" + kTriedAgain;
    std::string expected;
    if (c.noteProblem != nullptr)
        expected = "[PresetManager] could not write the unpacking note " + note().getFullPathName().toStdString() + ": "
                   + c.noteProblem + "; unpacking without it\n";
    expected += failureReport (firstFailed, names.size(), why);

    std::string err;
    {
        std::optional<testing_support::DiskFullAfter> diskFull;
        std::optional<testing_support::ReadOnlyFolder> readOnly;
        if (c.fault == FirstStartFault::diskFillsUp)
        {
            diskFull.emplace (room);
            ASSERT_TRUE (diskFull->isActive());
        }
        if (c.fault == FirstStartFault::classicRefusesFiles)
        {
            ASSERT_TRUE (presetRoot().getChildFile ("Classic").createDirectory().wasOk());
            readOnly.emplace (presetRoot().getChildFile ("Classic"));
            ASSERT_TRUE (readOnly->refusesWrites());
        }
        err = seedFrom (factoryZip());
    }
    EXPECT_EQ (err, expected);
    EXPECT_EQ (factoryPresetsOnDisk(), firstWritten);
    // The note fits where every file the process writes is held to a few hundred bytes.
    constexpr juce::int64 kLargestNote = 128;
    if (whatIsAt (note()) == "file")
    {
        EXPECT_LT (note().getSize(), kLargestNote);
    }

    // The user deletes three of the presets written; the disk has room again.
    ASSERT_GE (firstWritten.size(), 3u);
    auto expectedLater = unpackable;
    for (auto it = firstWritten.begin(); it != std::next (firstWritten.begin(), 3); ++it)
    {
        ASSERT_TRUE (presetRoot().getChildFile (*it).deleteFile()) << *it;
        expectedLater.erase (*it);
    }
    for (const int start : { 2, 3 })
    {
        SCOPED_TRACE ("start " + std::to_string (start));
        EXPECT_EQ (seedFrom (factoryZip()), "");
        EXPECT_EQ (factoryPresetsOnDisk(), expectedLater);
    }

    EXPECT_EQ (whatIsAt (marker()), c.markerAfter);
    if (whatIsAt (marker()) == "file")
    {
        EXPECT_EQ (ptest::readBytes (marker()), kMarkerBytes);
    }
    EXPECT_EQ (whatIsAt (note()), c.noteAfter);
    if (c.blockedBank != nullptr)
    {
        EXPECT_EQ (ptest::readBytes (presetRoot().getChildFile (c.blockedBank)), "user");
    }
    for (const auto& path : filesUnderRoot())
        EXPECT_FALSE (juce::String (path).endsWith (".tmp")) << path;
}

INSTANTIATE_TEST_SUITE_P (
    Presets, Restarts,
    testing::Values (
        RestartCase { "a file where a bank goes", [] { touch ("Modern", "user"); }, FirstStartFault::none, "Modern", nullptr, "file", "nothing" },
        RestartCase { "a folder where the marker goes", [] { touch (".factory-seeded/keep.txt", "user"); }, FirstStartFault::none, nullptr, nullptr, "folder", "file" },
        RestartCase { "a disk that fills up", [] {}, FirstStartFault::diskFillsUp, nullptr, nullptr, "file", "nothing" },
        RestartCase { "a bank folder that refuses files", [] {}, FirstStartFault::classicRefusesFiles, nullptr, nullptr, "file", "nothing" },
        RestartCase { "a folder where the note goes", [] { ASSERT_TRUE (note().createDirectory().wasOk()); }, FirstStartFault::none, nullptr, "a folder is in its place", "file", "folder" },
        RestartCase { "a link that leads nowhere where the note goes",
            [] { ASSERT_EQ (::symlink ("nowhere", note().getFullPathName().toRawUTF8()), 0); },
            FirstStartFault::none, nullptr, "a link that leads nowhere is in its place", "file", "link" }),
    [] (const auto& paramInfo) {
        auto name = juce::String (paramInfo.param.description).retainCharacters ("abcdefghijklmnopqrstuvwxyz ");
        return name.replaceCharacter (' ', '_').toStdString();
    });

// A note this archive cannot read its progress from, such as the empty one an
// earlier build left: every missing preset is written, once.
struct NoteCase
{
    const char* description;
    std::string text;
};

void PrintTo (const NoteCase& c, std::ostream* os) { *os << c.description; }

class UnreadableNote : public FactorySeeding, public testing::WithParamInterface<NoteCase>
{
};

TEST_P (UnreadableNote, ResumesEveryMissingPresetOnce)
{
    seed();
    ASSERT_TRUE (marker().deleteFile());
    const std::vector<std::string> deleted { "Classic/11 BRASS.xml", "Modern/093 Big Kick.xml" };
    for (const auto& name : deleted)
        ASSERT_TRUE (presetRoot().getChildFile (name).deleteFile()) << name;
    // Created first: writing no bytes over a path deletes the file.
    ASSERT_TRUE (note().create().wasOk());
    ASSERT_TRUE (note().appendData (GetParam().text.data(), GetParam().text.size()));
    ASSERT_EQ (ptest::readBytes (note()), GetParam().text);

    EXPECT_EQ (seedFrom (factoryZip()), "");
    expectAllFactoryPresets();
    EXPECT_EQ (ptest::readBytes (marker()), kMarkerBytes);
    EXPECT_FALSE (note().exists());

    for (const auto& name : deleted)
        ASSERT_TRUE (presetRoot().getChildFile (name).deleteFile()) << name;
    EXPECT_EQ (seedFrom (factoryZip()), "");
    EXPECT_EQ (factoryPresetsOnDisk().size(), factoryEntries().size() - deleted.size());
}

INSTANTIATE_TEST_SUITE_P (
    Presets, UnreadableNote,
    testing::Values (NoteCase { "empty as an earlier build left it", "" },
        // Nothing left to do, but for another archive.
        NoteCase { "another archives", "unfinished 0123456789abcdef " + std::string (39, '0') + "\n" },
        NoteCase { "damaged", "unfinished \x01\xff\n" }),
    [] (const auto& paramInfo) {
        auto name = juce::String (paramInfo.param.description).retainCharacters ("abcdefghijklmnopqrstuvwxyz ");
        return name.replaceCharacter (' ', '_').toStdString();
    });
} // namespace
