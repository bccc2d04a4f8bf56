/*
 * Checks that importing u-he preset text through the preset manager works as a whole. A Repro file
 * becomes a PARAMETERS preset in presetRoot without changing the values currently playing. The
 * same file imported twice gives a second, numbered file. A refused file leaves the preset list
 * empty and reports why. Each test writes its source files into a scratch folder of its own on top
 * of StoreInCleanFolders. A successful import is expected to raise stateChanges by exactly one,
 * and a refused one by none.
 */
#include "PresetTestSupport.h"

#include <ostream>
#include <string>

namespace
{
using ptest::presetRoot;

// A Repro-5 preset: cutoff 70 (50 on our scale), one modulation setting, a
// delay at its reference setting (written as off).
const char* const kRepro5Preset = "#AM=Repro-5\r\n"
                                  "#cm=Filter\r\nCutoff=70.00\r\nEnvAmt=30.00\r\n"
                                  "#cm=OscA\r\nVModFM=1\r\n"
                                  "#cm=Lyrebrd\r\nSync=3\r\nMode=1\r\nTime=2\r\nRegen=20\r\nMix=30\r\nMod=0\r\nFlave=2\r\n"
                                  "#cm=Amp\r\nVol=40\r\n"
                                  "$$$$\r\n";

// Adds a scratch folder for source files to the store and folders that StoreInCleanFolders sets
// up.
class ReproImport : public ptest::StoreInCleanFolders
{
protected:
    void SetUp() override
    {
        ptest::StoreInCleanFolders::SetUp();
        // A name not yet taken, so files left in a folder by another run cannot mix with this
        // test's sources.
        sources = ptest::home().getNonexistentChildFile ("repro-sources", "", false);
        ASSERT_TRUE (sources.createDirectory().wasOk());
    }

    void TearDown() override
    {
        sources.deleteRecursively();
        ptest::StoreInCleanFolders::TearDown();
    }

    // Writes text under name in the scratch folder and returns the file, ready to hand to
    // importPresetFile.
    juce::File source (const char* name, const std::string& text)
    {
        const auto file = sources.getChildFile (name);
        ptest::writeBytes (file, text);
        return file;
    }

    // Reads back a preset the import wrote into presetRoot; juce::parseXML gives nullptr when the
    // file is absent or not XML, which the tests check before looking inside.
    std::unique_ptr<juce::XmlElement> written (const char* name)
    {
        return juce::parseXML (presetRoot().getChildFile (name));
    }

    // Scans only the direct children for a matching id and returns its value text; "absent" stands
    // for no such child, and getDoubleValue reads it as 0.
    static juce::String valueIn (const juce::XmlElement& xml, const char* id)
    {
        for (const auto* child : xml.getChildIterator())
            if (child->getStringAttribute ("id") == id)
                return child->getStringAttribute ("value");
        return "absent";
    }

    juce::File sources;
};

TEST_F (ReproImport, APresetBecomesAPresetWithoutABank)
{
    // Parameters the preset does not describe: a neutral one goes back to its
    // default, another keeps the current sound's value.
    store->set ("masterTune", 1.5f);
    store->set ("lfoBpmSync", 0.0f);
    store->set ("cutoff", 0.9f);
    store->apvts.copyState(); // what the store's timer does: the tree takes the new values
    // Cleared after setup so the expectation below counts only what the import itself reports.
    stateChanges = 0;

    const auto result = store->manager.importPresetFile (source ("Warm Pad.H2P", kRepro5Preset));
    EXPECT_TRUE (result.ok);
    EXPECT_EQ (result.message, "");
    EXPECT_EQ (result.bankName, "");
    EXPECT_EQ (result.count, 1);
    EXPECT_EQ (stateChanges, 1);
    // The sound playing is untouched.
    EXPECT_FLOAT_EQ (store->raw ("cutoff"), 0.9f);

    const auto xml = written ("Warm Pad.xml");
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "PARAMETERS");
    EXPECT_FALSE (xml->hasAttribute ("vxEnvLaw"));
    // Six parameters, volume among them, are not written into the imported preset at all.
    EXPECT_EQ (xml->getNumChildElements(), params::kNumParameters - 6);
    EXPECT_EQ (valueIn (*xml, "volume"), "absent");
    // Repro-5 cutoff 70 is written as 0.5, and VModFM=1 alone (a direct source and no wheel
    // source) gives route value 2.
    EXPECT_EQ (valueIn (*xml, "cutoff").getDoubleValue(), 0.5);
    EXPECT_EQ (valueIn (*xml, "mmToOscAFreq").getDoubleValue(), 2.0);
    // The Lyrebrd values match a reference setting, so the delay is written off while the effects
    // switch stays on.
    EXPECT_EQ (valueIn (*xml, "dlyOn").getDoubleValue(), 0.0);
    EXPECT_EQ (valueIn (*xml, "fxOn").getDoubleValue(), 1.0);
    // masterTune was 1.5 in the store yet is written as 0.
    EXPECT_EQ (valueIn (*xml, "masterTune").getDoubleValue(), 0.0);
    EXPECT_EQ (valueIn (*xml, "lfoBpmSync").getDoubleValue(), 0.0);

    // The preset loads as it was converted.
    ASSERT_TRUE (store->manager.applyPresetFile (presetRoot().getChildFile ("Warm Pad.xml")));
    // Only after applying the file does the live cutoff move from 0.9 to the converted 0.5.
    EXPECT_FLOAT_EQ (store->raw ("cutoff"), 0.5f);
    EXPECT_FLOAT_EQ (store->raw ("mmToOscAFreq"), 2.0f);
}

TEST_F (ReproImport, TheSameFileTwiceGivesTwoPresets)
{
    // The lower-case .h2p extension is accepted, and a second import writes "Bass (2).xml" beside
    // "Bass.xml" instead of replacing it.
    const auto file = source ("Bass.h2p", kRepro5Preset);
    EXPECT_TRUE (store->manager.importPresetFile (file).ok);
    EXPECT_TRUE (store->manager.importPresetFile (file).ok);
    EXPECT_NE (written ("Bass.xml"), nullptr);
    EXPECT_NE (written ("Bass (2).xml"), nullptr);
    EXPECT_EQ (stateChanges, 2);
}

// One refused file: its test name, the file text, and the exact message the import must return.
struct Refused
{
    const char* name;
    const char* text;
    const char* message;
};

// Lets gtest print a failing case by its name instead of dumping its bytes.
void PrintTo (const Refused& c, std::ostream* os) { *os << c.name; }

class ReproImportRefused : public ReproImport, public testing::WithParamInterface<Refused>
{
};

TEST_P (ReproImportRefused, WritesNothingAndSaysWhy)
{
    const auto result = store->manager.importPresetFile (source ("Other.h2p", GetParam().text));
    EXPECT_FALSE (result.ok);
    EXPECT_EQ (result.message, GetParam().message);
    EXPECT_EQ (result.count, 0);
    EXPECT_EQ (result.bankName, "");
    EXPECT_EQ (stateChanges, 0);
    // An empty preset list shows that a refusal leaves no file behind in the preset folder.
    EXPECT_TRUE (store->manager.getAllPresetNames().isEmpty());
}

// Covers a marker naming another model, a file with no marker, and a marker followed only by a
// comment line, so no value is read; the lambda turns each case's name into its test name.
INSTANTIATE_TEST_SUITE_P (
    H2p, ReproImportRefused,
    testing::Values (
        Refused { "OtherModel", "#AM=Zebra2\n#cm=OSC1\nWave=2\n",
            "That's a Zebra2 preset. Only Repro-1 and Repro-5 presets can be converted." },
        Refused { "NoMarker", "<?xml version=\"1.0\"?>\n<PARAMETERS/>\n", "Not a u-he preset (no #AM= marker)." },
        Refused { "NothingParsed", "#AM=Repro-1\n// nothing\n", "Couldn't parse any parameters out of this file." }),
    [] (const testing::TestParamInfo<Refused>& paramInfo) { return std::string (paramInfo.param.name); });
} // namespace
