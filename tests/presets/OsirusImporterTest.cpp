/*
 * Tests the sysex importer in three layers: scanning a byte buffer into patches, reading names
 * from the name bytes, and mapping a patch's 256 data bytes onto plug-in parameters. Fixtures
 * build messages from sysfix::virusProgram data wrapped by virusSingle. scan then runs
 * findAllPatches on the result. VirusProgram converts a single patch against the neutral base of a
 * StoreProcessor, so the tests can tell the importer's writes apart from values the base supplies.
 * Table-driven suites check one parameter, one name or one message per case.
 */
#include "OsirusImporter.h"
#include "PresetTestSupport.h"
#include "SysexFixtures.h"

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace
{
using sysfix::Bytes;
using sysfix::MappingCase;
using sysfix::operator+=;
using ptest::treeValue;
using sysfix::ScanCase;

// Every test goes through findAllPatches over the whole buffer, which may return zero, one or many
// patches.
std::vector<OsirusImporter::ParsedPatch> scan (const Bytes& bytes)
{
    return OsirusImporter::findAllPatches (bytes.data(), bytes.size());
}

class VirusProgram : public ::testing::Test
{
protected:
    juce::ValueTree convert (const Bytes& data)
    {
        const auto patches = scan (sysfix::virusSingle (data));
        // Anything other than exactly one patch gives an invalid tree. The mapping test then stops
        // at its isValid assertion instead of reading a default value.
        if (patches.size() != 1)
            return {};
        return OsirusImporter::buildPatchStateTree (patches[0], store.manager.neutralImportBase());
    }

    // Supplies the base tree, and tests set values on it to see which ones the import overrides.
    ptest::StoreProcessor store;
};

//==============================================================================
// Over a program of zeros with the bipolar bytes at their centre: d[k] = v
// gives the parameter this value.
const MappingCase kVirusCases[] {
    { { { 20, 64 } }, "oscAFreq", -12.0 },
    { { { 20, 40 } }, "oscAFreq", -24.0 },
    { { { 20, 127 } }, "oscAFreq", 24.0 },
    { { { 20, 76 } }, "oscAFreq", 0.0 },
    { { { 25, 83 } }, "oscBFreq", 7.0 },
    { { { 26, 127 } }, "oscBFine", 1.0 },
    { { { 26, 64 } }, "oscBFine", 0.503937 },
    { { { 18, 127 } }, "oscAPW", 1.0 },
    { { { 23, 32 } }, "oscBPW", 0.251969 },
    // Oscillator A: spectral (0-42), saw (43-84), pulse (85-).
    { { { 17, 0 }, { 19, 2 } }, "oscASaw", 1.0 },
    { { { 17, 0 }, { 19, 2 } }, "oscAPulse", 0.0 },
    { { { 17, 42 }, { 19, 3 } }, "oscAPulse", 1.0 },
    { { { 17, 42 }, { 19, 3 } }, "oscASaw", 1.0 },
    { { { 17, 43 }, { 19, 9 } }, "oscAPulse", 0.0 },
    { { { 17, 84 } }, "oscASaw", 1.0 },
    { { { 17, 85 } }, "oscASaw", 0.0 },
    { { { 17, 85 } }, "oscAPulse", 1.0 },
    // Oscillator B: a dull spectral wave is a triangle, a bright one saw and pulse.
    { { { 22, 0 }, { 24, 2 } }, "oscBTri", 1.0 },
    { { { 22, 0 }, { 24, 2 } }, "oscBSaw", 0.0 },
    { { { 22, 0 }, { 24, 2 } }, "oscBPulse", 0.0 },
    { { { 22, 0 }, { 24, 3 } }, "oscBTri", 0.0 },
    { { { 22, 0 }, { 24, 3 } }, "oscBSaw", 1.0 },
    { { { 22, 0 }, { 24, 3 } }, "oscBPulse", 1.0 },
    { { { 22, 50 } }, "oscBSaw", 1.0 },
    { { { 22, 50 } }, "oscBTri", 0.0 },
    { { { 22, 90 } }, "oscBPulse", 1.0 },
    { { { 22, 90 } }, "oscBSaw", 0.0 },
    // Its extra wave, when loud enough, adds a shape.
    { { { 22, 90 }, { 169, 2 }, { 170, 17 } }, "oscBSaw", 1.0 },
    { { { 22, 50 }, { 169, 3 }, { 170, 17 } }, "oscBPulse", 1.0 },
    { { { 22, 50 }, { 169, 4 }, { 170, 17 } }, "oscBTri", 1.0 },
    { { { 22, 50 }, { 169, 9 }, { 170, 100 } }, "oscBTri", 1.0 },
    { { { 22, 50 }, { 169, 3 }, { 170, 16 } }, "oscBPulse", 0.0 },
    { { { 22, 50 }, { 169, 1 }, { 170, 127 } }, "oscBTri", 0.0 },
    // A sub oscillator louder than half of oscillator B's level adds its shape.
    { { { 22, 50 }, { 34, 33 }, { 36, 64 }, { 35, 1 } }, "oscBTri", 1.0 },
    { { { 22, 50 }, { 34, 32 }, { 36, 64 }, { 35, 1 } }, "oscBTri", 0.0 },
    { { { 22, 50 }, { 34, 33 }, { 36, 65 }, { 35, 0 } }, "oscBPulse", 1.0 }, // 65 / 2 = 32
    { { { 31, 64 } }, "oscBKbd", 1.0 },
    { { { 31, 63 } }, "oscBKbd", 0.0 },
    { { { 28, 1 } }, "syncMode", 1.0 },
    { { { 28, 0 } }, "syncMode", 2.0 },
    { { { 33, 0 }, { 36, 127 } }, "mixOscA", 1.0 },
    { { { 33, 0 }, { 36, 127 } }, "mixOscB", 0.0 },
    { { { 33, 127 }, { 36, 127 } }, "mixOscA", 0.0 },
    { { { 33, 127 }, { 36, 127 } }, "mixOscB", 1.0 },
    { { { 33, 64 }, { 36, 127 } }, "mixOscA", 0.496063 },
    { { { 33, 64 }, { 36, 64 } }, "mixOscB", 0.253953 },
    { { { 37, 127 } }, "mixNoise", 1.0 },
    { { { 40, 64 } }, "cutoff", 0.503937 },
    { { { 42, 127 } }, "resonance", 1.0 },
    { { { 44, 127 } }, "filtEnvAmt", 1.0 },
    { { { 46, 64 } }, "filtKbdAmount", 0.0 },
    { { { 46, 0 } }, "filtKbdAmount", 1.0 },
    { { { 46, 96 } }, "filtKbdAmount", 0.5 },
    { { { 46, 127 } }, "filtKbdAmount", 0.984375 },
    { { { 54, 127 } }, "filtAttack", 1.0 },
    { { { 55, 64 } }, "filtDecay", 0.503937 },
    { { { 56, 127 } }, "filtSustain", 1.0 },
    { { { 58, 32 } }, "filtRelease", 0.251969 },
    { { { 59, 127 } }, "ampAttack", 1.0 },
    { { { 60, 64 } }, "ampDecay", 0.503937 },
    { { { 61, 127 } }, "ampSustain", 1.0 },
    { { { 63, 32 } }, "ampRelease", 0.251969 },
    { { { 67, 127 } }, "lfoFreq", 1.0 },
    { { { 68, 2 } }, "lfoSaw", 1.0 },
    { { { 68, 3 } }, "lfoPulse", 1.0 },
    { { { 68, 5 } }, "lfoPulse", 1.0 },
    { { { 68, 0 } }, "lfoTri", 1.0 },
    { { { 68, 6 } }, "lfoTri", 1.0 },
    { { { 27, 127 } }, "mmOscBAmt", 1.0 },
    { {}, "mmOscBRoute", 1.0 },
    { { { 27, 10 } }, "mmToOscAFreq", 2.0 },
    // LFO 1 amounts to osc A pitch (74), osc B pitch (75), osc A width (76) and cutoff (78).
    { { { 74, 96 }, { 76, 80 } }, "mmLfoAmt", 0.5 },
    { { { 74, 96 }, { 76, 80 } }, "mmLfoRoute", 1.0 },
    { { { 74, 96 }, { 76, 80 } }, "mmToOscAFreq", 2.0 },
    { { { 74, 96 }, { 76, 80 } }, "mmToOscAPw", 2.0 },
    { { { 74, 96 }, { 76, 79 } }, "mmToOscAPw", 1.0 }, // less than half as deep: not routed
    { { { 74, 96 }, { 76, 80 } }, "mmToOscBFreq", 1.0 },
    { { { 78, 0 } }, "mmLfoAmt", 1.0 },
    { { { 78, 0 } }, "mmToFilter", 2.0 },
    { { { 75, 127 } }, "mmToOscBFreq", 2.0 },
    { { { 77, 0 } }, "mmLfoAmt", 0.0 }, // d[77] is not used
    { { { 5, 127 } }, "glide", 1.0 },
    { { { 105, 1 } }, "ensemble", 1.0 },
    { { { 105, 0 } }, "ensemble", 0.0 },
    { { { 106, 127 } }, "ensRate", 120.0 },
    { { { 106, 0 } }, "ensRate", 10.0 },
    { { { 107, 127 } }, "ensDepth", 2400.0 },
    { { { 112, 0 } }, "dlyOn", 0.0 },
    { { { 112, 0 } }, "revOn", 0.0 },
    { { { 112, 1 } }, "dlyOn", 1.0 },
    { { { 112, 1 } }, "revOn", 0.0 },
    { { { 112, 2 } }, "revOn", 1.0 },
    { { { 112, 3 } }, "revOn", 1.0 },
    { { { 112, 3 } }, "dlyOn", 0.0 },
    { { { 112, 4 } }, "revOn", 1.0 },
    { { { 112, 5 } }, "dlyOn", 1.0 },
    { { { 112, 6 } }, "dlyOn", 1.0 },
    { { { 112, 6 } }, "revOn", 0.0 },
    { { { 114, 127 } }, "dlyTime", 100.0 },
    { { { 115, 64 } }, "dlyRegen", 50.3937 },
    { { { 119, 127 } }, "dlyMod", 100.0 },
    { { { 117, 127 } }, "dlySpread", 100.0 },
    { { { 113, 127 } }, "dlyMix", 100.0 },
    { { { 114, 127 } }, "revPre", 170.0 },
    { { { 116, 127 } }, "revDecay", 100.0 },
    { { { 118, 0 } }, "revFocus", 50.0 },
    { { { 118, 127 } }, "revFocus", 0.0 },
    { { { 113, 64 } }, "revMix", 50.3937 },
    { { { 228, 1 } }, "distOn", 1.0 },
    { { { 228, 0 } }, "distOn", 0.0 },
    { { { 229, 127 } }, "distAmt", 100.0 },
    { { { 228, 1 } }, "distType", 1.0 },
    { { { 228, 2 } }, "distType", 2.0 },
    { { { 228, 3 } }, "distType", 2.0 },
    { { { 228, 4 } }, "distType", 3.0 },
    { { { 228, 5 } }, "distType", 4.0 },
    { { { 228, 6 } }, "distType", 5.0 },
    { { { 228, 100 } }, "distType", 5.0 },
    { { { 91, 127 } }, "volume", 1.0 },
    { {}, "fxOn", 1.0 },
    { {}, "vintageAmount", 1.0 },
};

// Runs each row of kVirusCases as its own test. In the rows, oscAFreq reads 0 at 76 and -12 at 64,
// and 40 and 127 land on the -24 and 24 ends. A 0-to-1 parameter fed 64 gives 64/127 ≈ 0.503937.
class VirusMapping : public VirusProgram, public ::testing::WithParamInterface<MappingCase>
{
};

TEST_P (VirusMapping, WritesTheParameter)
{
    const auto& c = GetParam();
    // mixOscB for d[33] = 64 and d[36] = 64 is 0.503937 × 0.503937 ≈ 0.253953. mixOscA for d[33] =
    // 64 and d[36] = 127 is 63/127 ≈ 0.496063. Together these rows pin both the balance and the
    // level.
    const auto tree = convert (sysfix::virusProgram (c.bytes));
    ASSERT_TRUE (tree.isValid());
    // treeValue gives nothing when the tree lacks the parameter, so a row naming a parameter that
    // the importer never writes fails here.
    const auto value = treeValue (tree, c.parameter);
    ASSERT_TRUE (value.has_value());
    // filtKbdAmount follows the distance from 64 divided by 64: 96 gives 0.5, 0 gives 1, and 127
    // gives 63/64 = 0.984375. mmLfoAmt for d[74] = 96 is the same 0.5. A tolerance of 1e-4 covers
    // the six-digit quotients.
    EXPECT_NEAR (*value, c.expected, 1e-4);
}

// In the sub-oscillator rows, d[34] must exceed half of d[36] in integer division: 33 beats 64/2
// while 32 does not, and 65/2 = 32 still lets 33 pass. In the LFO rows, d[76] = 80 sits 16 from
// the centre, exactly half of d[74]'s 32, and is routed; 79 (15) is not.
INSTANTIATE_TEST_SUITE_P (Bytes, VirusMapping, ::testing::ValuesIn (kVirusCases));

TEST_F (VirusProgram, WhatTheProgramLeavesUnwrittenComesFromTheBase)
{
    // Current sound: values the neutral list does not reset.
    store.set ("lfoSaw", 1.0f);
    store.set ("lfoPulse", 1.0f);
    store.set ("distTone", 10.0f);    // neutral: back to its default
    store.set ("mmToOscAFreq", 3.0f); // neutral
    store.set ("distType", 4.0f);     // neutral
    for (const char* id : { "resqOn", "analogOn", "procOn", "arpOn", "glideAuto" })
        store.set (id, 1.0f);

    // Only d[68] and d[228] are set, so each checked value comes from the importer or the neutral
    // base and never from the store's current sound.
    const auto tree = convert (sysfix::virusProgram ({ { 68, 0 }, { 228, 0 } }));
    EXPECT_EQ (treeValue (tree, "lfoTri"), 1.0);
    // d[68] = 0 selects the triangle, and the other two switches are cleared even though the store
    // had them on.
    EXPECT_EQ (treeValue (tree, "lfoSaw"), 0.0); // all three wave switches are written
    EXPECT_EQ (treeValue (tree, "lfoPulse"), 0.0);
    // distTone goes from 10 back to 100 and mmToOscAFreq from 3 to 1. distType 0 follows d[228] =
    // 0, and each of the five switches set to 1 reads 0.
    EXPECT_EQ (treeValue (tree, "distTone"), 100.0);
    EXPECT_EQ (treeValue (tree, "mmToOscAFreq"), 1.0);
    EXPECT_EQ (treeValue (tree, "mmLfoAmt"), 0.0);
    EXPECT_EQ (treeValue (tree, "mmLfoRoute"), 0.0);
    EXPECT_EQ (treeValue (tree, "distType"), 0.0);
    for (const char* id : { "resqOn", "analogOn", "procOn", "arpOn", "glideAuto" })
        EXPECT_EQ (treeValue (tree, id), 0.0) << id;
}

TEST_F (VirusProgram, AnInvalidBaseBuildsNothing)
{
    const auto patches = scan (sysfix::virusSingle (sysfix::virusProgram()));
    ASSERT_EQ (patches.size(), 1u);
    // The scan succeeds, but an invalid base makes the build return an invalid tree instead of one
    // holding only the program's values.
    EXPECT_FALSE (OsirusImporter::buildPatchStateTree (patches[0], juce::ValueTree()).isValid());
}

//==============================================================================
struct NameCase
{
    std::string bytes; // parameter bytes 240 .. 249, padded with 00
    int program;
    const char* expected;
};

std::ostream& operator<< (std::ostream& os, const NameCase& c)
{
    // Gives gtest a readable label for a case; the bytes are streamed as they are, including
    // non-printable ones.
    return os << "\"" << c.bytes << "\" program " << c.program;
}

const NameCase kNameCases[] {
    { "Lead BS", 0, "Lead" },        // a category tag after a blank goes
    { "SynthLeaAB", 0, "SynthLea" }, // after a lower-case letter too
    { "Pad    FX", 0, "Pad" },
    { "BRASS", 0, "BRASS" }, // all capitals stay whole
    { "ABC", 0, "ABC" },
    { "xAB", 0, "x" },
    { "AB", 0, "AB" }, // fewer than three characters: kept
    { "  Strings ", 0, "Strings" },
    { "", 4, "Program 5" },
    { "   ", 0, "Program 1" },
    { " FX", 9, "FX" },            // two characters after trimming: no tag
    { "Bass\xc3\xa9", 0, "Bass" }, // only printable ASCII is kept
    { std::string ("Hi\0There", 8), 0, "Hi" },
};

class VirusName : public ::testing::TestWithParam<NameCase>
{
};

TEST_P (VirusName, ComesFromTheNameBytes)
{
    const auto& c = GetParam();
    // The program number only matters for an empty or blank name: program 4 falls back to "Program
    // 5" and program 0 to "Program 1". From the rows, a trailing pair of capitals is dropped after
    // a blank or a lower-case letter when the trimmed name has more than two characters. A name of
    // all capitals stays whole, and the embedded NUL ends the name at "Hi".
    const auto patches = scan (sysfix::virusSingle (sysfix::virusProgram ({}, c.bytes), 1, c.program));
    ASSERT_EQ (patches.size(), 1u);
    EXPECT_EQ (patches[0].name.toStdString(), c.expected);
}

INSTANTIATE_TEST_SUITE_P (Fields, VirusName, ::testing::ValuesIn (kNameCases));

//==============================================================================
TEST (VirusScan, ReadsBankProgramFormAndData)
{
    // Bytes 0 and 255 mark both ends of the 256-byte data block, so a shifted or short copy would
    // fail. The same data is then sent both as a normal dump and as a long-form dump.
    auto data = sysfix::virusProgram ({ { 0, 5 }, { 255, 9 } }, "One");
    Bytes file = sysfix::virusSingle (data, 2, 17);
    file += sysfix::virusSingle (data, 3, 0, true);
    const auto patches = scan (file);
    ASSERT_EQ (patches.size(), 2u);
    EXPECT_EQ (patches[0].bank, 2);
    EXPECT_EQ (patches[0].program, 17);
    EXPECT_FALSE (patches[0].isLongForm);
    EXPECT_EQ (patches[0].data[0], 5);
    EXPECT_EQ (patches[0].data[255], 9);
    EXPECT_EQ (patches[1].bank, 3);
    EXPECT_TRUE (patches[1].isLongForm);
    // The long form yields the same name as the short one.
    EXPECT_EQ (patches[1].name, "One");
}

std::vector<ScanCase> scanCases()
{
    // Each case is a whole message plus whether it should give exactly one patch. Only lengths 267
    // and 524 pass, and one byte more or less fails.
    const auto data = sysfix::virusProgram ({}, "Name");
    std::vector<ScanCase> cases;
    cases.push_back ({ "267 bytes", sysfix::virusSingle (data), true });
    // Device byte 7F is accepted like device 0.
    cases.push_back ({ "267 bytes, device 7F", sysfix::virusSingle (data, 0, 0, false, 0x7f), true });
    cases.push_back ({ "524 bytes", sysfix::virusSingle (data, 0, 0, true), true });

    auto longer = sysfix::virusSingle (data);
    // Inserted before the closing byte, so the message still ends in F7 but is 268 bytes long.
    longer.insert (longer.end() - 1, 0x00);
    cases.push_back ({ "268 bytes", longer, false });

    auto shorter = sysfix::virusSingle (data);
    // Removes the byte before the last one, leaving 266 bytes that still end in F7.
    shorter.erase (shorter.end() - 2);
    cases.push_back ({ "266 bytes", shorter, false });

    // Dump kind 0x11 is refused even at a valid length.
    cases.push_back ({ "dump kind 11", sysfix::virusSingle (data, 0, 0, false, 0, 0x11), false });

    auto otherMaker = sysfix::virusSingle (data);
    // Byte 3 is overwritten; the case label calls this another manufacturer.
    otherMaker[3] = 0x34;
    cases.push_back ({ "another manufacturer", otherMaker, false });
    return cases;
}

class VirusScanMessage : public ::testing::TestWithParam<ScanCase>
{
};

TEST_P (VirusScanMessage, AcceptsOnlySingleDumpsOfTheTwoLengths)
{
    EXPECT_EQ (scan (GetParam().message).size(), GetParam().accepted ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P (Messages, VirusScanMessage, ::testing::ValuesIn (scanCases()));

TEST (VirusScan, AMessageCutShortDoesNotSwallowTheNextOne)
{
    auto cut = sysfix::virusSingle (sysfix::virusProgram ({}, "Cut"));
    // The message is cut to 200 bytes with no terminator. The scanner must not read the next
    // message's start as part of this one, so "Whole" is found and "Cut" is not.
    cut.resize (200); // no F7
    Bytes file = cut;
    file += sysfix::virusSingle (sysfix::virusProgram ({}, "Whole"));
    const auto patches = scan (file);
    ASSERT_EQ (patches.size(), 1u);
    EXPECT_EQ (patches[0].name, "Whole");
}
} // namespace
