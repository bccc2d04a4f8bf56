#include "FileFaults.h"
#include "PresetTestSupport.h"

#include <BinaryData.h>

#include <algorithm>
#include <cstddef>
#include <map>
#include <ostream>
#include <string>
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

    auto err = seedFrom (ptest::zipOf ({ { "../Escaped.xml", preset }, { "Bank/A.xml", preset } }));
    EXPECT_EQ (err, "[PresetManager] 1 of 2 factory presets failed to unpack\n");
    EXPECT_FALSE (outside.exists());
    EXPECT_TRUE (presetRoot().getChildFile ("Bank/A.xml").existsAsFile());
    EXPECT_TRUE (marker().existsAsFile());

    // Nothing unpacked: no marker, so the next instance tries again.
    ptest::CleanFolders::clean();
    err = seedFrom (ptest::zipOf ({ { "../Escaped.xml", preset } }));
    EXPECT_EQ (err, "[PresetManager] 1 of 1 factory presets failed to unpack\n");
    EXPECT_FALSE (outside.exists());
    EXPECT_FALSE (marker().exists());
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
    EXPECT_EQ (err, "[PresetManager] " + std::to_string (entries.size() - fitting) + " of " + std::to_string (entries.size())
                        + " factory presets failed to unpack\n");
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
    const auto total = factoryEntries().size();
    std::string err;
    {
        // Room for the captured report line, none for a preset.
        constexpr rlim_t kRoomForTheReportOnly = 128;
        testing_support::DiskFullAfter diskFull (kRoomForTheReportOnly);
        ASSERT_TRUE (diskFull.isActive());
        err = seedFrom (factoryZip());
    }
    EXPECT_EQ (err, "[PresetManager] " + std::to_string (total) + " of " + std::to_string (total) + " factory presets failed to unpack\n");
    EXPECT_FALSE (marker().exists());
    EXPECT_EQ (presetRoot().getChildFile ("Classic").getNumberOfChildFiles (juce::File::findFiles), 0);

    // The next instance with room unpacks everything.
    seed();
    expectAllFactoryPresets();
    EXPECT_EQ (ptest::readBytes (marker()), kMarkerBytes);
    EXPECT_EQ (filesUnderRoot().size(), total + 1);
}
} // namespace
