/*
 * Checks which preset a new processor starts with and how its first start unpacks the factory
 * presets into the preset folder. Every fixture derives from ptest::CleanFolders, so each test
 * begins from the folder state that class sets up and writes its own files on top. The first three
 * tests cover unpacking: the ".factory-seeded" marker, the MIDI Learn file, and a disk too full
 * for the starting preset. The parameterised table covers the search order: a loose preset
 * matching the name in any case, then the first bank that holds one, else "Init" with the default
 * cutoff of 0.55.
 */
#include "FileFaults.h"
#include "PresetTestSupport.h"

#include <ostream>
#include <string>
#include <vector>

namespace
{
using ptest::presetRoot;
using ptest::presetText;

// Reads the parameter's current value from the processor's value tree state; the id must name a
// parameter the processor has, since the returned pointer is used without a check.
float raw (OndrixAudioProcessor& p, const char* id) { return p.apvts.getRawParameterValue (id)->load(); }

class StartingPreset : public ptest::CleanFolders
{
};

TEST_F (StartingPreset, AFirstStartSeedsTheFolderAndPlaysBrassFromTheClassicBank)
{
    auto processor = prig::makeStartingProcessor();
    auto& manager = processor->presetManager;
    // The starting preset is "11 BRASS" from the bank "Classic"; a false isDirty means the load
    // itself does not count as an edit.
    EXPECT_EQ (manager.currentPresetName, "11 BRASS");
    EXPECT_EQ (manager.currentBankName, "Classic");
    EXPECT_FALSE (manager.isDirty);
    EXPECT_TRUE (presetRoot().getChildFile (".factory-seeded").existsAsFile());
    EXPECT_TRUE (presetRoot().getChildFile ("MIDI Learn.csv").existsAsFile()); // read, or written from its template
    EXPECT_EQ (processor->midiLearn.getFile(), presetRoot().getChildFile ("MIDI Learn.csv"));

    // The parameters are the file's.
    const auto xml = juce::parseXML (presetRoot().getChildFile ("Classic/11 BRASS.xml"));
    ASSERT_NE (xml, nullptr);
    // Every PARAM child of the unpacked file must match the live parameter; the 1e-6 tolerance
    // covers a double attribute compared with a float parameter.
    for (const auto* child : xml->getChildIterator())
    {
        const auto id = child->getStringAttribute ("id");
        EXPECT_NEAR (raw (*processor, id.toRawUTF8()), child->getDoubleAttribute ("value"), 1e-6) << id;
    }
    EXPECT_FLOAT_EQ (raw (*processor, "volume"), 0.7f);
}

TEST_F (StartingPreset, ALaterInstanceUnpacksNothingAndLoadsBrassAgain)
{
    // The first instance unpacks and writes the marker; deleting one preset afterwards shows
    // whether a later start unpacks again.
    prig::makeStartingProcessor();
    const auto bass = presetRoot().getChildFile ("Classic/01 FAT BASS.xml");
    ASSERT_TRUE (bass.deleteFile());

    auto second = prig::makeStartingProcessor();
    // The deleted preset stays gone, because the marker from the first start is present.
    EXPECT_FALSE (bass.exists());
    EXPECT_EQ (second->presetManager.currentPresetName, "11 BRASS");
    EXPECT_EQ (second->presetManager.currentBankName, "Classic");
}

// A disk without room for the starting preset: the instance plays the
// defaults, never a preset cut short, and the next one unpacks and plays it.
TEST_F (StartingPreset, WithoutRoomForBrassTheDefaultsPlayUntilALaterStartUnpacksIt)
{
    const auto brass = presetRoot().getChildFile ("Classic/11 BRASS.xml");
    const auto brassBytes = ptest::factoryArchiveEntries().at ("Classic/11 BRASS.xml");
    {
        // The write limit is one byte below the preset's size, so the preset cannot be written
        // whole.
        testing_support::DiskFullAfter diskFull (brassBytes.size() - 1);
        ASSERT_TRUE (diskFull.isActive());
        // The failure is expected on stderr with the "[PresetManager] " prefix, so stderr is
        // captured around construction.
        testing::internal::CaptureStderr();
        auto first = prig::makeStartingProcessor();
        const auto err = testing::internal::GetCapturedStderr();
        EXPECT_NE (err.find ("[PresetManager] "), std::string::npos) << err;
        EXPECT_EQ (first->presetManager.currentPresetName, "Init");
        EXPECT_EQ (first->presetManager.currentBankName, "");
        EXPECT_FALSE (first->presetManager.isDirty);
        EXPECT_FLOAT_EQ (raw (*first, "cutoff"), 0.55f);
        EXPECT_FALSE (brass.exists());
        // No marker is written after the failed unpack, which is what lets the next start try
        // again.
        EXPECT_FALSE (presetRoot().getChildFile (".factory-seeded").exists());
    }

    // The disk limit ended with the scope above, so this start unpacks the preset byte for byte
    // and then writes the marker.
    auto second = prig::makeStartingProcessor();
    EXPECT_EQ (ptest::readBytes (brass), brassBytes);
    EXPECT_EQ (second->presetManager.currentPresetName, "11 BRASS");
    EXPECT_EQ (second->presetManager.currentBankName, "Classic");
    EXPECT_TRUE (presetRoot().getChildFile (".factory-seeded").existsAsFile());
}

//==============================================================================
// The folder before the instance starts, and what it starts with.
struct StartCase
{
    const char* description;
    // Paths relative to the preset root and their contents, written before the processor is made.
    std::vector<std::pair<const char*, std::string>> files;
    const char* presetName; // "Init": nothing loaded
    const char* bankName;
    float cutoff; // 0.55 is the default
};

// Lets gtest print a case by its description rather than by its bytes.
void PrintTo (const StartCase& c, std::ostream* os) { *os << c.description; }

// Cut-off XML that cannot parse, used to show that a broken match ends the search instead of
// falling through to the next candidate.
const std::string kBroken = "<PARAMETERS><PARAM";

class StartingPresetChoice : public StartingPreset, public testing::WithParamInterface<StartCase>
{
};

TEST_P (StartingPresetChoice, LoosePresetFirstThenBanksInOrderElseDefaults)
{
    const auto& c = GetParam();
    for (const auto& [path, bytes] : c.files)
        ptest::writeBytes (presetRoot().getChildFile (path), bytes);

    auto processor = prig::makeStartingProcessor();
    EXPECT_EQ (processor->presetManager.currentPresetName, juce::String (c.presetName));
    EXPECT_EQ (processor->presetManager.currentBankName, juce::String (c.bankName));
    EXPECT_FLOAT_EQ (raw (*processor, "cutoff"), c.cutoff);
    EXPECT_FALSE (processor->presetManager.isDirty);
    // The folder held presets: nothing was unpacked.
    EXPECT_FALSE (presetRoot().getChildFile ("Classic").exists());
}

// In the fourth case "aardvark" holds no brass preset, and "Alpha" is taken over "beta"; the
// matched file's own name, "11 brass", becomes the preset name.
INSTANTIATE_TEST_SUITE_P (
    Presets, StartingPresetChoice,
    testing::Values (
        StartCase { "loose preset in lower case wins over a bank",
            { { "11 brass.xml", presetText ({ { "cutoff", "0.9" } }) },
                { "Bank/11 BRASS.xml", presetText ({ { "cutoff", "0.8" } }) } },
            "11 brass", "", 0.9f },
        StartCase { "loose preset with a capital extension",
            { { "11 Brass.XML", presetText ({ { "cutoff", "0.9" } }) } }, "11 Brass", "", 0.9f },
        StartCase { "a broken loose preset stops the search",
            { { "11 BRASS.xml", kBroken }, { "Bank/11 BRASS.xml", presetText ({ { "cutoff", "0.8" } }) } },
            "Init", "", 0.55f },
        StartCase { "first bank in order that has one",
            { { "beta/11 BRASS.xml", presetText ({ { "cutoff", "0.8" } }) },
                { "Alpha/11 brass.xml", presetText ({ { "cutoff", "0.7" } }) },
                { "aardvark/Other.xml", presetText ({ { "cutoff", "0.6" } }) } },
            "11 brass", "Alpha", 0.7f },
        StartCase { "a broken bank preset stops the search",
            { { "Alpha/11 BRASS.xml", kBroken }, { "Beta/11 BRASS.xml", presetText ({ { "cutoff", "0.8" } }) } },
            "Init", "", 0.55f },
        StartCase { "no brass anywhere", { { "Other.xml", presetText ({ { "cutoff", "0.9" } }) } }, "Init", "", 0.55f }),
    [] (const auto& paramInfo) {
        // Builds each test name from the description by keeping lower-case letters and spaces,
        // then turning spaces into underscores, e.g. "no brass anywhere" becomes
        // "no_brass_anywhere".
        return juce::String (paramInfo.param.description).retainCharacters ("abcdefghijklmnopqrstuvwxyz ").replaceCharacter (' ', '_').toStdString();
    });
} // namespace
