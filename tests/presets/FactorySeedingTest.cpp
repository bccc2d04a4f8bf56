#include "FileFaults.h"
#include "PresetTestSupport.h"

#include <BinaryData.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <iterator>
#include <limits>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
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

// The presets of an archive (name -> bytes) on disk, each checked to hold the
// archive's bytes.
std::set<std::string> presetsOnDisk (const std::map<std::string, std::string>& entries)
{
    std::set<std::string> names;
    for (const auto& [name, bytes] : entries)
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

std::set<std::string> factoryPresetsOnDisk() { return presetsOnDisk (factoryEntries()); }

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

//==============================================================================
// Starts in processes of their own: as a host that is killed part way, on a
// disk that refuses a file past a size, or as hosts that start side by side.

// How a start in a process of its own ended, and what it printed.
struct ChildStart
{
    std::string err;
    int status = 0;

    bool finished() const { return WIFEXITED (status) && WEXITSTATUS (status) == 0; }
    bool killedWriting() const { return WIFSIGNALED (status) && WTERMSIG (status) == SIGXFSZ; }
};

// What a write past the size limit meets: a refusal, as on a full disk, or the
// end of the process, as a host killed in the middle of a preset.
enum class PastTheLimit
{
    refused,
    killed
};

constexpr rlim_t kNoLimit = RLIM_INFINITY;

// Runs `count` starts at the same moment, each in a process of its own in which
// no file may grow past `limit` bytes (the report goes through a pipe, which
// the limit does not hold back); past the first `limited` starts, the others
// have no limit.
std::vector<ChildStart> startsInChildren (const juce::MemoryBlock& zip, std::size_t count = 1, rlim_t limit = kNoLimit,
    PastTheLimit past = PastTheLimit::refused, std::size_t limited = std::numeric_limits<std::size_t>::max())
{
    ptest::StoreProcessor store;
    int go[2] {};
    if (::pipe (go) != 0)
        return {};
    std::vector<std::pair<pid_t, int>> children; // process, read end of its report
    for (std::size_t i = 0; i < count; ++i)
    {
        int report[2] {};
        if (::pipe (report) != 0)
            break;
        const pid_t child = ::fork();
        if (child == 0)
        {
            ::close (go[1]);
            char byte = 0;
            // Returns once the parent lets every child go at once.
            while (::read (go[0], &byte, 1) < 0 && errno == EINTR)
            {
            }
            // Random names of its own, as a process started apart has.
            juce::Random::getSystemRandom().setSeedRandomly();
            ::dup2 (report[1], STDERR_FILENO);
            ::close (report[0]);
            ::close (report[1]);
            const rlimit noCoreFile {};
            ::setrlimit (RLIMIT_CORE, &noCoreFile);
            std::signal (SIGXFSZ, past == PastTheLimit::killed ? SIG_DFL : SIG_IGN);
            rlimit size {};
            if (limit != kNoLimit && i < limited && ::getrlimit (RLIMIT_FSIZE, &size) == 0)
            {
                size.rlim_cur = limit;
                ::setrlimit (RLIMIT_FSIZE, &size);
            }
            store.manager.seedFactoryPresets (zip.getData(), zip.getSize());
            ::_exit (0);
        }
        ::close (report[1]);
        if (child < 0)
        {
            ::close (report[0]);
            break;
        }
        children.emplace_back (child, report[0]);
    }
    ::close (go[0]);
    ::close (go[1]);

    std::vector<ChildStart> ended;
    for (const auto& [child, report] : children)
    {
        ChildStart start;
        char buffer[4096];
        for (ssize_t n; (n = ::read (report, buffer, sizeof buffer)) != 0;)
        {
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                break;
            start.err.append (buffer, static_cast<std::size_t> (n));
        }
        ::close (report);
        while (::waitpid (child, &start.status, 0) < 0 && errno == EINTR)
        {
        }
        ended.push_back (std::move (start));
    }
    return ended;
}

TEST_F (FactorySeeding, StartsAtTheSameMomentShareTheWorkAndReportNothing)
{
    // Each round is short; this many let the two starts meet at every step.
    constexpr int kRounds = 20;
    std::set<std::string> all;
    for (const auto& [name, bytes] : factoryEntries())
        all.insert (name);
    for (int round = 0; round < kRounds && ! HasFailure(); ++round)
    {
        SCOPED_TRACE ("round " + std::to_string (round));
        ptest::CleanFolders::clean();
        ASSERT_TRUE (presetRoot().createDirectory().wasOk());
        const auto starts = startsInChildren (factoryZip(), 2);
        ASSERT_EQ (starts.size(), 2u);
        for (const auto& start : starts)
        {
            EXPECT_TRUE (start.finished()) << start.status;
            EXPECT_EQ (start.err, "");
        }
        EXPECT_EQ (factoryPresetsOnDisk(), all);
        EXPECT_EQ (ptest::readBytes (marker()), kMarkerBytes);
        EXPECT_EQ (whatIsAt (note()), "nothing");
    }
}

// An archive made for a test: its presets in archive order, their bytes, and
// the zip, with a folder entry for each bank first.
struct TestArchive
{
    std::vector<std::string> names;
    std::map<std::string, std::string> entries;
    juce::MemoryBlock zip;
};

TestArchive archiveOf (std::vector<std::string> names, std::map<std::string, std::string> entries)
{
    std::vector<std::string> banks;
    for (const auto& name : names)
        if (const auto bank = name.substr (0, name.find ('/') + 1); std::find (banks.begin(), banks.end(), bank) == banks.end())
            banks.push_back (bank);
    std::vector<std::pair<const char*, std::string>> zipEntries;
    for (const auto& bank : banks)
        zipEntries.emplace_back (bank.c_str(), "");
    for (const auto& name : names)
        zipEntries.emplace_back (name.c_str(), entries.at (name));
    auto zip = ptest::zipOf (zipEntries);
    return { std::move (names), std::move (entries), std::move (zip) };
}

// The factory presets with the one at `index` (archive order) made larger than
// every other: a start that may write no larger file is killed there. The
// factory presets are all about the same size.
TestArchive factoryLargestAt (std::size_t index)
{
    const auto names = factoryNamesInArchiveOrder();
    auto entries = factoryEntries();
    constexpr std::size_t kPadding = 256;
    entries.at (names.at (index)).append (kPadding, ' ');
    return archiveOf (names, std::move (entries));
}

// The size of the largest preset but the one at `index`: a start in which no
// file may grow past it is stopped at that one.
std::size_t largestBesides (const TestArchive& archive, std::size_t index)
{
    std::size_t largest = 0;
    for (const auto& name : archive.names)
        if (name != archive.names[index])
            largest = std::max (largest, archive.entries.at (name).size());
    return largest;
}

// Two starts at the same moment, one of them killed part way (a host whose
// scan timed out): the other never takes the presets the killed one wrote for
// the user's and marks the folder, so a later start finishes the unpacking.
TEST_F (FactorySeeding, AStartBesideOneKilledPartWayLeavesNothingUnwritten)
{
    // Each round is short; this many let the two starts meet at every step.
    constexpr int kRounds = 20;
    constexpr std::size_t kKilledAt = 60;
    const auto archive = factoryLargestAt (kKilledAt);
    const auto others = largestBesides (archive, kKilledAt);
    std::set<std::string> all (archive.names.begin(), archive.names.end());
    for (int round = 0; round < kRounds && ! HasFailure(); ++round)
    {
        SCOPED_TRACE ("round " + std::to_string (round));
        ptest::CleanFolders::clean();
        ASSERT_TRUE (presetRoot().createDirectory().wasOk());
        const auto starts = startsInChildren (archive.zip, 2, others, PastTheLimit::killed, 1);
        ASSERT_EQ (starts.size(), 2u);
        EXPECT_TRUE (starts[1].finished()) << starts[1].status;
        EXPECT_EQ (starts[1].err, "");
        // A later start does what is left, if anything.
        startsInChildren (archive.zip, 1);
        EXPECT_EQ (presetsOnDisk (archive.entries), all);
        EXPECT_EQ (ptest::readBytes (marker()), kMarkerBytes);
        EXPECT_EQ (whatIsAt (note()), "nothing");
    }
}

// A start killed part way left its note; a hard link to it appears (a backup
// tool that links unchanged files): no start writes into it, none takes the
// presets there for the user's and marks the folder, and each says why it
// waits. Once the link is gone, the unpacking is finished.
TEST_F (FactorySeeding, ANoteThatCannotBeUsedHoldsTheUnpackingBack)
{
    constexpr std::size_t kKilledAt = 60;
    const auto archive = factoryLargestAt (kKilledAt);
    const auto others = largestBesides (archive, kKilledAt);
    ASSERT_TRUE (presetRoot().createDirectory().wasOk());
    ASSERT_TRUE (startsInChildren (archive.zip, 1, others, PastTheLimit::killed).at (0).killedWriting());
    ASSERT_EQ (presetsOnDisk (archive.entries).size(), kKilledAt);

    const auto backup = presetRoot().getParentDirectory().getChildFile ("backup-of-the-note");
    ASSERT_EQ (::link (note().getFullPathName().toRawUTF8(), backup.getFullPathName().toRawUTF8()), 0);
    const auto noteBytes = ptest::readBytes (note());
    const auto waiting = "[PresetManager] could not use the unpacking note " + note().getFullPathName().toStdString()
                         + ": a file with other names (hard links) is in its place; unpacking goes on at a later start\n";
    for (int start = 0; start < 2; ++start)
    {
        EXPECT_EQ (seedFrom (archive.zip), waiting);
        EXPECT_EQ (presetsOnDisk (archive.entries).size(), kKilledAt);
        EXPECT_EQ (whatIsAt (marker()), "nothing");
        EXPECT_EQ (ptest::readBytes (backup), noteBytes);
    }

    ASSERT_TRUE (backup.deleteFile());
    EXPECT_EQ (seedFrom (archive.zip), "");
    EXPECT_EQ (presetsOnDisk (archive.entries), std::set<std::string> (archive.names.begin(), archive.names.end()));
    EXPECT_EQ (ptest::readBytes (marker()), kMarkerBytes);
}


// A bank of many small presets: the note's bitmap then reaches further into
// the note than the presets reach into their files, so a limit on file sizes
// can fall inside the bitmap while every preset but the first fits. The first
// is larger, for a start to be killed at.
constexpr int kSmallPresets = 240;
constexpr std::size_t kSmallPresetBytes = 16;
constexpr std::size_t kFirstSmallPresetBytes = 400;

TestArchive smallPresetBank()
{
    std::vector<std::string> names;
    std::map<std::string, std::string> entries;
    for (int i = 0; i < kSmallPresets; ++i)
    {
        const auto name = juce::String::formatted ("Bank/%03d.xml", i).toStdString();
        auto bytes = name;
        bytes.resize (i == 0 ? kFirstSmallPresetBytes : kSmallPresetBytes, '.');
        names.push_back (name);
        entries[name] = bytes;
    }
    return archiveOf (std::move (names), std::move (entries));
}

// Where the note's bitmap starts: after "unfinished ", the 16 hex digits of the
// digest and a space; four presets to a digit.
constexpr std::size_t kNoteBitmapStart = 28;
constexpr std::size_t kPresetsPerNoteDigit = 4;

// How a first start ends before it has written every preset.
enum class CutShort
{
    killed,               // the host is killed in the middle of the factory archive
    noteRefusesUpdate,    // after a killed start, the disk refuses to update the note part way
    earlierNoteCannotGrow // an earlier build's empty note on a disk that cannot take the record
};

struct CutShortCase
{
    const char* description;
    CutShort how;
    std::size_t killedAfter = 0; // killed: after this many of the factory presets
};

void PrintTo (const CutShortCase& c, std::ostream* os) { *os << c.description; }

class SeedingCutShort : public FactorySeeding, public testing::WithParamInterface<CutShortCase>
{
};

TEST_P (SeedingCutShort, NeverWriteAgainAPresetTheUserDeleted)
{
    const auto how = GetParam().how;
    ASSERT_TRUE (presetRoot().createDirectory().wasOk());
    const auto killedAfter = GetParam().killedAfter;
    const auto archive = how == CutShort::killed ? factoryLargestAt (killedAfter) : smallPresetBank();
    const auto& [names, entries, zip] = archive;
    const auto notePath = note().getFullPathName().toStdString();

    // The presets the first start leaves, in archive order, and what it says.
    std::vector<std::string> firstWritten;
    std::string expected;
    ChildStart first;
    // Room for the note of the small bank, not for its first preset.
    constexpr rlim_t kRoomForTheNote = 128;
    // A limit that falls inside the small bank's bitmap.
    constexpr rlim_t kRoomInsideTheBitmap = 64;
    switch (how)
    {
        case CutShort::killed:
        {
            const auto others = largestBesides (archive, killedAfter);
            firstWritten.assign (names.begin(), names.begin() + static_cast<std::ptrdiff_t> (killedAfter));
            first = startsInChildren (zip, 1, others, PastTheLimit::killed).at (0);
            EXPECT_TRUE (first.killedWriting()) << first.status;
            break;
        }
        case CutShort::noteRefusesUpdate:
        {
            const auto killed = startsInChildren (zip, 1, kRoomForTheNote, PastTheLimit::killed).at (0);
            ASSERT_TRUE (killed.killedWriting()) << killed.status;
            ASSERT_EQ (whatIsAt (note()), "file");
            ASSERT_TRUE (presetsOnDisk (entries).empty());
            // The first preset does not fit; the rest do, up to the first whose digit the note cannot take.
            const auto refusedAt = (kRoomInsideTheBitmap - kNoteBitmapStart) * kPresetsPerNoteDigit;
            firstWritten.assign (names.begin() + 1, names.begin() + static_cast<std::ptrdiff_t> (refusedAt));
            expected = "[PresetManager] could not unpack \"" + names[0] + "\": File too large" + kTriedAgain + "\n"
                       + "[PresetManager] could not unpack \"" + names[refusedAt] + "\": the unpacking note " + notePath
                       + " could not be updated (File too large)" + kTriedAgain + "\n" + "[PresetManager] 2 of "
                       + std::to_string (refusedAt + 1) + " factory presets failed to unpack\n";
            first = startsInChildren (zip, 1, kRoomInsideTheBitmap).at (0);
            EXPECT_TRUE (first.finished()) << first.status;
            break;
        }
        case CutShort::earlierNoteCannotGrow:
        {
            ASSERT_TRUE (note().create().wasOk());
            expected = "[PresetManager] could not update the unpacking note " + notePath
                       + ": File too large; nothing unpacked, tried again at the next start\n";
            first = startsInChildren (zip, 1, kRoomInsideTheBitmap).at (0);
            EXPECT_TRUE (first.finished()) << first.status;
            break;
        }
    }
    EXPECT_EQ (first.err, expected);
    const auto onDisk = presetsOnDisk (entries);
    EXPECT_EQ (onDisk, std::set<std::string> (firstWritten.begin(), firstWritten.end()));
    EXPECT_FALSE (marker().exists());

    // The user deletes the first, a middle and the last of the presets written
    // (whichever they are); the disk has room again.
    std::vector<std::string> written;
    std::copy_if (names.begin(), names.end(), std::back_inserter (written), [&onDisk] (const std::string& n) { return onDisk.count (n) > 0; });
    std::set<std::string> deleted;
    if (! written.empty())
        for (const auto index : { std::size_t { 0 }, written.size() / 2, written.size() - 1 })
            deleted.insert (written[index]);
    for (const auto& name : deleted)
        ASSERT_TRUE (presetRoot().getChildFile (name).deleteFile()) << name;
    std::set<std::string> expectedLater;
    for (const auto& name : names)
        if (deleted.count (name) == 0)
            expectedLater.insert (name);
    for (const int start : { 2, 3 })
    {
        SCOPED_TRACE ("start " + std::to_string (start));
        EXPECT_EQ (seedFrom (zip), "");
        const auto later = presetsOnDisk (entries);
        std::set<std::string> back;
        std::set_intersection (deleted.begin(), deleted.end(), later.begin(), later.end(), std::inserter (back, back.end()));
        EXPECT_TRUE (back.empty()) << "written again: " << testing::PrintToString (back);
        EXPECT_EQ (later, expectedLater);
    }
    EXPECT_EQ (ptest::readBytes (marker()), kMarkerBytes);
    EXPECT_EQ (whatIsAt (note()), "nothing");
}

INSTANTIATE_TEST_SUITE_P (
    Presets, SeedingCutShort,
    testing::Values (CutShortCase { "killed after the first", CutShort::killed, 1 }, CutShortCase { "killed part way", CutShort::killed, 60 },
        CutShortCase { "killed at the last", CutShort::killed, 155 },
        CutShortCase { "a note the disk stops updating", CutShort::noteRefusesUpdate },
        CutShortCase { "an earlier builds empty note that cannot grow", CutShort::earlierNoteCannotGrow }),
    [] (const auto& paramInfo) {
        auto name = juce::String (paramInfo.param.description).retainCharacters ("abcdefghijklmnopqrstuvwxyz ");
        return name.replaceCharacter (' ', '_').toStdString();
    });

//==============================================================================
// Something at the marker's path that no marker replaces: the note stays, and
// says nothing is left to write however many presets the user deletes.
struct BlockedMarkerCase
{
    const char* description;
    void (*prepare)();
    const char* markerIs; // whatIsAt
};

void PrintTo (const BlockedMarkerCase& c, std::ostream* os) { *os << c.description; }

class SeedingBlockedMarker : public FactorySeeding, public testing::WithParamInterface<BlockedMarkerCase>
{
};

TEST_P (SeedingBlockedMarker, PresetsStayDeletedWhenTheUserDeletesThemAll)
{
    ASSERT_TRUE (presetRoot().createDirectory().wasOk());
    GetParam().prepare();
    EXPECT_EQ (seedFrom (factoryZip()), "");
    expectAllFactoryPresets();
    ASSERT_EQ (whatIsAt (note()), "file");

    for (const auto* bank : { "Classic", "Modern" })
        ASSERT_TRUE (presetRoot().getChildFile (bank).deleteRecursively()) << bank;
    for (const int start : { 2, 3 })
    {
        SCOPED_TRACE ("start " + std::to_string (start));
        EXPECT_EQ (seedFrom (factoryZip()), "");
        EXPECT_TRUE (factoryPresetsOnDisk().empty());
        EXPECT_EQ (whatIsAt (note()), "file");
    }
    EXPECT_EQ (whatIsAt (marker()), GetParam().markerIs);
}

INSTANTIATE_TEST_SUITE_P (
    Presets, SeedingBlockedMarker,
    testing::Values (BlockedMarkerCase { "a folder", [] { touch (".factory-seeded/keep.txt", "user"); }, "folder" },
        BlockedMarkerCase { "a link that leads nowhere",
            [] { ASSERT_EQ (::symlink ("nowhere", marker().getFullPathName().toRawUTF8()), 0); }, "link" }),
    [] (const auto& paramInfo) {
        auto name = juce::String (paramInfo.param.description).retainCharacters ("abcdefghijklmnopqrstuvwxyz ");
        return name.replaceCharacter (' ', '_').toStdString();
    });

//==============================================================================
// A link at the note's path to a file of the user's outside the preset folder.
struct LinkedNoteCase
{
    const char* description;
    int (*makeLink) (const char* target, const char* path);
    const char* why;    // as the report gives it
    const char* noteIs; // whatIsAt, in the end
};

void PrintTo (const LinkedNoteCase& c, std::ostream* os) { *os << c.description; }

class SeedingLinkedNote : public FactorySeeding, public testing::WithParamInterface<LinkedNoteCase>
{
};

TEST_P (SeedingLinkedNote, IsNeverWrittenIntoAndTheUnpackingGoesOnWithoutIt)
{
    const auto& c = GetParam();
    ASSERT_TRUE (presetRoot().createDirectory().wasOk());
    const auto outside = presetRoot().getParentDirectory().getChildFile ("notes.txt");
    const std::string userBytes = "the user's own notes\n";
    ptest::writeBytes (outside, userBytes);
    ASSERT_EQ (c.makeLink (outside.getFullPathName().toRawUTF8(), note().getFullPathName().toRawUTF8()), 0);

    EXPECT_EQ (seedFrom (factoryZip()), "[PresetManager] could not write the unpacking note "
                                            + note().getFullPathName().toStdString() + ": " + c.why
                                            + "; unpacking without it\n");
    expectAllFactoryPresets();
    EXPECT_EQ (ptest::readBytes (marker()), kMarkerBytes);
    EXPECT_EQ (whatIsAt (note()), c.noteIs);
    EXPECT_EQ (ptest::readBytes (outside), userBytes);

    // The marker keeps a deleted preset deleted; the file stays as it is.
    ASSERT_TRUE (presetRoot().getChildFile ("Classic/11 BRASS.xml").deleteFile());
    EXPECT_EQ (seedFrom (factoryZip()), "");
    EXPECT_FALSE (presetRoot().getChildFile ("Classic/11 BRASS.xml").exists());
    EXPECT_EQ (ptest::readBytes (outside), userBytes);
}

INSTANTIATE_TEST_SUITE_P (
    Presets, SeedingLinkedNote,
    testing::Values (LinkedNoteCase { "hard link", ::link, "a file with other names (hard links) is in its place", "file" },
        LinkedNoteCase { "symbolic link", ::symlink, "a symbolic link is in its place", "link" }),
    [] (const auto& paramInfo) {
        auto name = juce::String (paramInfo.param.description).retainCharacters ("abcdefghijklmnopqrstuvwxyz ");
        return name.replaceCharacter (' ', '_').toStdString();
    });
} // namespace
