/*
 * Checks SysexImporter against Prophet-5 messages built byte by byte with sysfix. findAllPatches
 * scans a buffer for program messages and returns each accepted one as a ParsedPatch with its name
 * and unpacked data. unpackDsiMsbit undoes the 7-in-8 packing, extractEmbeddedName reads the name
 * field, and buildPatchStateTree maps program bytes onto parameters over a base tree from the
 * store's neutralImportBase. The mapping cases pass through the packer and the scan, so every case
 * also exercises unpacking. The scan tests cover which headers and lengths are taken, how unnamed
 * programs are numbered, and recovery from a message cut short.
 */
#include "PresetTestSupport.h"
#include "SysexFixtures.h"
#include "SysexImporter.h"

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

// Passes the vector's data and size to the importer's scan.
std::vector<SysexImporter::ParsedPatch> scan (const Bytes& bytes)
{
    return SysexImporter::findAllPatches (bytes.data(), bytes.size());
}

class ProphetProgram : public ::testing::Test
{
protected:
    // Converts over the store's neutral import base, so a test can set store parameters first and
    // then see which survive the conversion.
    juce::ValueTree convert (const Bytes& program)
    {
        return SysexImporter::buildPatchStateTree (program, store.manager.neutralImportBase());
    }

    ptest::StoreProcessor store;
};

//==============================================================================
// Over a program of zeros: b[k] = v gives the parameter this value.
const MappingCase kProphetCases[] {
    { { { 0, 48 } }, "oscAFreq", 0.0 },
    { { { 0, 97 } }, "oscAFreq", 24.0 }, // limited to 96 first
    { { { 0, 98 } }, "oscAFreq", 24.0 }, // the first byte whose half exceeds 48
    { { { 0, 127 } }, "oscAFreq", 24.0 },
    { { { 0, 255 } }, "oscAFreq", 24.0 }, // a byte with its top bit set
    { { { 0, 1 } }, "oscAFreq", -24.0 },  // half a step rounds down
    { { { 0, 73 } }, "oscAFreq", 12.0 },
    { { { 1, 60 } }, "oscBFreq", 6.0 },
    { { { 1, 0 } }, "oscBFreq", -24.0 },
    { { { 1, 98 } }, "oscBFreq", 24.0 },
    { { { 1, 200 } }, "oscBFreq", 24.0 },
    { { { 2, 127 } }, "oscBFine", 1.0 },
    { { { 2, 200 } }, "oscBFine", 1.0 }, // a byte with its top bit set, limited
    { { { 2, 0 } }, "oscBFine", 0.0 },
    { { { 3, 1 } }, "oscASaw", 1.0 },
    { { { 3, 0 } }, "oscASaw", 0.0 },
    { { { 4, 5 } }, "oscAPulse", 1.0 },
    { { { 5, 1 } }, "oscBSaw", 1.0 },
    { { { 6, 1 } }, "oscBTri", 1.0 },
    { { { 7, 1 } }, "oscBPulse", 1.0 },
    { { { 11, 1 } }, "oscBLo", 1.0 },
    { { { 12, 1 } }, "oscBKbd", 1.0 },
    { { { 12, 0 } }, "oscBKbd", 0.0 },
    { { { 10, 1 } }, "syncMode", 1.0 }, // "Sync"
    { { { 10, 0 } }, "syncMode", 2.0 }, // "Off"
    { { { 8, 127 } }, "oscAPW", 1.0 },
    { { { 8, 64 } }, "oscAPW", 0.503937 },
    { { { 9, 32 } }, "oscBPW", 0.251969 },
    { { { 13, 127 } }, "glide", 1.0 },
    { { { 14, 127 } }, "mixOscA", 1.0 },
    { { { 15, 100 } }, "mixOscB", 0.787402 },
    { { { 16, 10 } }, "mixNoise", 0.0787402 },
    { { { 17, 127 } }, "cutoff", 1.0 },
    { { { 17, 254 } }, "cutoff", 2.0 }, // written as it is; the store limits it on loading
    { { { 18, 64 } }, "resonance", 0.503937 },
    { { { 40, 127 } }, "filtEnvAmt", 1.0 },
    { { { 19, 1 } }, "filtKbdAmount", 0.5 },
    { { { 19, 2 } }, "filtKbdAmount", 1.0 },
    { { { 19, 3 } }, "filtKbdAmount", 0.0 },
    { { { 19, 0 } }, "filtKbdAmount", 0.0 },
    { { { 43, 127 } }, "filtAttack", 1.0 },
    { { { 45, 64 } }, "filtDecay", 0.503937 },
    { { { 47, 127 } }, "filtSustain", 1.0 },
    { { { 49, 32 } }, "filtRelease", 0.251969 },
    { { { 44, 127 } }, "ampAttack", 1.0 },
    { { { 46, 64 } }, "ampDecay", 0.503937 },
    { { { 48, 127 } }, "ampSustain", 1.0 },
    { { { 50, 32 } }, "ampRelease", 0.251969 },
    { { { 21, 127 } }, "lfoFreq", 1.0 },
    { { { 23, 1 } }, "lfoSaw", 1.0 },
    { { { 24, 1 } }, "lfoTri", 1.0 },
    { { { 24, 0 } }, "lfoTri", 0.0 },
    { { { 25, 1 } }, "lfoPulse", 1.0 },
    { { { 32, 127 } }, "mmFilEnvAmt", 1.0 },
    { {}, "mmFilEnvRoute", 1.0 }, // "Direct"
    { { { 33, 64 } }, "mmOscBAmt", 0.503937 },
    { {}, "mmOscBRoute", 1.0 }, // "Direct"
    { {}, "mmLfoRoute", 0.0 },  // "Wheel"
    { { { 22, 64 } }, "mmLfoAmt", 0.503937 },
    { { { 22, 0 }, { 29, 1 } }, "mmLfoAmt", 1.0 }, // a wheel destination without an amount: full
    { { { 22, 0 } }, "mmLfoAmt", 0.0 },
    { { { 22, 0 }, { 29, 1 } }, "mmToOscAPw", 0.0 },   // "Wheel"
    { {}, "mmToOscAFreq", 1.0 },                       // "Off"
    { { { 27, 1 } }, "mmToOscAFreq", 0.0 },            // "Wheel"
    { { { 34, 1 } }, "mmToOscAFreq", 2.0 },            // "Direct"
    { { { 27, 1 }, { 34, 1 } }, "mmToOscAFreq", 3.0 }, // "Both"
    { { { 35, 1 } }, "mmToOscAPw", 2.0 },
    { { { 31, 1 }, { 36, 1 } }, "mmToFilter", 3.0 },
    { { { 31, 1 } }, "mmToFilter", 0.0 },
    { {}, "mmToFilter", 1.0 },
    { { { 28, 1 } }, "mmToOscBFreq", 0.0 },
    { {}, "mmToOscBFreq", 1.0 },
    { { { 30, 1 } }, "mmToOscBPw", 0.0 },
    { {}, "mmToOscBPw", 1.0 },
    { { { 37, 127 } }, "vintageAmount", 1.0 },
    { { { 37, 0 } }, "vintageAmount", 0.0 },
    { {}, "fxOn", 1.0 },
};

// Each MappingCase writes its bytes over a program of zeros and names one parameter with the value
// it should get.
class ProphetMapping : public ProphetProgram, public ::testing::WithParamInterface<MappingCase>
{
};

// The pitch bytes read as half the byte, rounded down, minus 24, held to ±24: 73 gives 36 - 24 =
// 12, 1 gives 0 - 24 = -24, and 97 or more give 24. Level bytes read as b / 127, so 64 gives
// 0.503937 and 100 gives 0.787402.
TEST_P (ProphetMapping, WritesTheParameter)
{
    const auto& c = GetParam();
    // Through the packer and the scan, so the unpacking is part of every case.
    const auto patches = scan (sysfix::prophetEdit (sysfix::prophetProgram (c.bytes)));
    // Exactly one patch means the scan accepted the packed edit-buffer message.
    ASSERT_EQ (patches.size(), 1u);
    // The patch data is the 133-byte program unpacked by the scan.
    const auto tree = convert (patches[0].data);
    ASSERT_TRUE (tree.isValid());
    // treeValue yields an empty optional when the tree has no value for the parameter, which fails
    // the case here.
    const auto value = treeValue (tree, c.parameter);
    ASSERT_TRUE (value.has_value());
    EXPECT_NEAR (*value, c.expected, 1e-5);
}

INSTANTIATE_TEST_SUITE_P (Bytes, ProphetMapping, ::testing::ValuesIn (kProphetCases));

TEST_F (ProphetProgram, TurnsEveryEffectAndTheArpeggiatorOffWhateverTheCurrentSound)
{
    // Every effect switch, the arpeggiator and glideAuto are turned on in the store first, so a 0
    // in the tree can only come from the conversion.
    for (const char* id : { "distOn", "resqOn", "analogOn", "procOn", "ensemble", "dlyOn", "revOn", "arpOn", "glideAuto" })
        store.set (id, 1.0f);
    // fxOn starts at 0 so that the 1 expected below is the conversion's own doing.
    store.set ("fxOn", 0.0f);

    const auto tree = convert (sysfix::prophetProgram());
    for (const char* id : { "distOn", "resqOn", "analogOn", "procOn", "ensemble", "dlyOn", "revOn", "arpOn", "glideAuto" })
        EXPECT_EQ (treeValue (tree, id), 0.0) << id;
    EXPECT_EQ (treeValue (tree, "fxOn"), 1.0);
}

TEST_F (ProphetProgram, ParametersTheProgramDoesNotDescribeComeFromTheBase)
{
    // The neutral list puts oscillator A's triangle, the arpeggiator and the
    // effect settings at their defaults; the others keep the current sound.
    store.set ("oscATri", 1.0f);
    // The neutral list resets the arpeggiator's clock division to 11, the delay time to 30 and the
    // ensemble rate to 65, whatever the store held.
    store.set ("arpClockDiv", 3.0f);
    store.set ("dlyTime", 80.0f);
    store.set ("lfoBpmSync", 0.0f);
    store.set ("ensRate", 100.0f);

    const auto tree = convert (sysfix::prophetProgram());
    EXPECT_EQ (treeValue (tree, "oscATri"), 0.0);
    EXPECT_EQ (treeValue (tree, "arpClockDiv"), 11.0);
    EXPECT_EQ (treeValue (tree, "dlyTime"), 30.0);
    EXPECT_EQ (treeValue (tree, "ensRate"), 65.0);
    // lfoBpmSync keeps the 0 set on the store above.
    EXPECT_EQ (treeValue (tree, "lfoBpmSync"), 0.0);
}

TEST_F (ProphetProgram, AnInvalidBaseOrAShortProgramBuildsNothing)
{
    // An invalid base tree yields an invalid tree, even for a full-length program.
    EXPECT_FALSE (SysexImporter::buildPatchStateTree (sysfix::prophetProgram(), juce::ValueTree()).isValid());
    // 51 bytes is the shortest program converted; 50 is the highest byte index any mapping case
    // above writes.
    EXPECT_FALSE (SysexImporter::buildPatchStateTree (Bytes (50, 0), store.manager.neutralImportBase()).isValid());
    EXPECT_TRUE (SysexImporter::buildPatchStateTree (Bytes (51, 0), store.manager.neutralImportBase()).isValid());
}

// The conversion must leave the base unchanged, shown by comparing its XML text before and after
// two conversions, one of them over this very base.
TEST_F (ProphetProgram, LeavesTheBaseItselfUntouched)
{
    const auto base = store.manager.neutralImportBase();
    const auto before = base.toXmlString();
    convert (sysfix::prophetProgram ({ { 17, 127 }, { 0, 96 } }));
    SysexImporter::buildPatchStateTree (sysfix::prophetProgram ({ { 17, 127 } }), base);
    EXPECT_EQ (base.toXmlString(), before);
}

//==============================================================================
TEST (ProphetUnpacking, TheFirstByteOfAGroupCarriesTheTopBits)
{
    // The leading byte 0x01 sets bit 0, so the group's first data byte 0x7f unpacks as 0xff.
    const unsigned char packed[8] { 0x01, 0x7f, 0x7f, 0x7f, 0x7f, 0x7f, 0x7f, 0x7f };
    EXPECT_EQ (SysexImporter::unpackDsiMsbit (packed, 8), (std::vector<unsigned char> { 0xff, 0x7f, 0x7f, 0x7f, 0x7f, 0x7f, 0x7f }));

    // 0x40 is bit 6, which belongs to the group's seventh data byte: 0x05 unpacks as 0x85.
    const unsigned char high[8] { 0x40, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05 };
    EXPECT_EQ (SysexImporter::unpackDsiMsbit (high, 8), (std::vector<unsigned char> { 0, 0, 0, 0, 0, 0, 0x85 }));

    // 152 bytes give 133; a partial group is left out.
    EXPECT_EQ (SysexImporter::unpackDsiMsbit (sysfix::packProphet (sysfix::prophetProgram()).data(), 152).size(), 133u);
    // Seven bytes are less than one 8-byte group, so nothing is unpacked; likewise 152 bytes are
    // 19 groups of 7, giving 133.
    EXPECT_EQ (SysexImporter::unpackDsiMsbit (packed, 7).size(), 0u);
}

TEST (ProphetUnpacking, UndoesThePacker)
{
    // The pattern (i * 37 + 11) & 0xff gives bytes both with and without the top bit, so the round
    // trip checks both halves of each group.
    Bytes program (133);
    for (std::size_t i = 0; i < program.size(); ++i)
        program[i] = static_cast<std::uint8_t> ((i * 37 + 11) & 0xff);
    const auto packed = sysfix::packProphet (program);
    EXPECT_EQ (SysexImporter::unpackDsiMsbit (packed.data(), static_cast<int> (packed.size())), program);
}

//==============================================================================
struct NameCase
{
    // Written over a zero program, so any bytes of the field past the string stay 00.
    std::string field; // bytes 65 .. 84, padded with 00
    const char* expected;
};

std::ostream& operator<< (std::ostream& os, const NameCase& c)
{
    return os << "\"" << c.field << "\"";
}

// A name is trimmed, needs more than two characters and at least one letter, ends at the first 00,
// spans at most the 20-byte field, and must have every byte within 20..7E, or it is empty.
const NameCase kNameCases[] {
    { "BRASS", "BRASS" },
    { "  Brass Lead  ", "Brass Lead" },
    { " ab ", "" },  // two characters after trimming
    { "12345", "" }, // no letter
    { "ab\x7f"
      "cd",
        "" }, // a byte outside 20..7E
    { "Lead\x80", "" },
    { "Twenty Characters Ok", "Twenty Characters Ok" }, // the whole field, no 00
    { std::string ("Bass\0Tail", 9), "Bass" },          // up to the first 00
    { "", "" },
};

class ProphetName : public ::testing::TestWithParam<NameCase>
{
};

TEST_P (ProphetName, ComesFromTheNameField)
{
    auto program = sysfix::prophetProgram();
    const auto& field = GetParam().field;
    for (std::size_t i = 0; i < field.size(); ++i)
        program[65 + i] = static_cast<std::uint8_t> (field[i]);
    EXPECT_EQ (SysexImporter::extractEmbeddedName (program).toStdString(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P (Fields, ProphetName, ::testing::ValuesIn (kNameCases));

TEST (ProphetName, AShortProgramHasNoName)
{
    // The name field ends at byte 84, so a program must be at least 85 bytes long; at 85 all 20
    // field bytes are read.
    EXPECT_EQ (SysexImporter::extractEmbeddedName (Bytes (84, 'A')), "");
    EXPECT_EQ (SysexImporter::extractEmbeddedName (Bytes (85, 'A')), "AAAAAAAAAAAAAAAAAAAA");
}

//==============================================================================
TEST (ProphetScan, TakesStoredProgramsAndTheEditBufferInFileOrder)
{
    Bytes file;
    file += sysfix::prophetEdit (sysfix::prophetProgram ({ { 0, 10 } }, "First"));
    // A stored program from model 0x31, bank 1, number 7, after an edit buffer: both are taken, in
    // file order.
    file += sysfix::prophetStored (sysfix::prophetProgram ({ { 0, 20 } }, "Second"), 1, 7, 0x31);
    const auto patches = scan (file);
    ASSERT_EQ (patches.size(), 2u);
    EXPECT_EQ (patches[0].name, "First");
    EXPECT_EQ (patches[0].data[0], 10);
    EXPECT_EQ (patches[1].name, "Second");
    EXPECT_EQ (patches[1].data[0], 20);
    // The stored message is unpacked to the full 133 program bytes.
    EXPECT_EQ (patches[1].data.size(), 133u);
}

TEST (ProphetScan, UnnamedProgramsAreNumberedAmongTheAcceptedOnes)
{
    // Model 0x33 is refused, so this first message takes no number.
    auto bad = sysfix::prophetEdit (sysfix::prophetProgram());
    bad[2] = 0x33; // another model
    Bytes file = bad;
    file += sysfix::prophetEdit (sysfix::prophetProgram());
    file += sysfix::prophetEdit (sysfix::prophetProgram ({}, "Named"));
    file += sysfix::prophetEdit (sysfix::prophetProgram());
    const auto patches = scan (file);
    ASSERT_EQ (patches.size(), 3u);
    // Unnamed programs are numbered by their position among accepted ones, three digits wide:
    // first is 001, and the fourth message in the file, the third accepted, is 003.
    EXPECT_EQ (patches[0].name, "Patch 001");
    EXPECT_EQ (patches[1].name, "Named");
    EXPECT_EQ (patches[2].name, "Patch 003");
}

std::vector<ScanCase> scanCases()
{
    const auto program = sysfix::prophetProgram ({}, "Program");
    std::vector<ScanCase> cases;
    cases.push_back ({ "edit buffer, 157 bytes", sysfix::prophetEdit (program), true });
    cases.push_back ({ "stored program, 159 bytes", sysfix::prophetStored (program), true });
    cases.push_back ({ "model 31", sysfix::prophetEdit (program, 0x31), true });
    cases.push_back ({ "model 33", sysfix::prophetEdit (program, 0x33), false });

    auto longer = sysfix::prophetStored (program);
    // Three extra bytes before F7 are still accepted; only a shortfall is refused.
    longer.insert (longer.end() - 1, { 0x01, 0x02, 0x03 });
    cases.push_back ({ "longer than needed", longer, true });

    auto shortStored = sysfix::prophetStored (program);
    // Removing the byte before F7 drops the last payload byte.
    shortStored.erase (shortStored.end() - 2); // 158 bytes
    cases.push_back ({ "stored program one byte short", shortStored, false });

    auto shortEdit = sysfix::prophetEdit (program);
    shortEdit.erase (shortEdit.end() - 2); // 156 bytes
    cases.push_back ({ "edit buffer one byte short", shortEdit, false });

    auto manufacturer = sysfix::prophetEdit (program);
    manufacturer[1] = 0x02;
    cases.push_back ({ "another manufacturer", manufacturer, false });

    auto kind = sysfix::prophetEdit (program);
    kind[3] = 0x04;
    cases.push_back ({ "another message kind", kind, false });

    auto highByte = sysfix::prophetEdit (program);
    // Index 40 lies in the payload after the 4-byte header, and 0x80 is not a seven-bit byte.
    highByte[40] = 0x80;
    cases.push_back ({ "payload byte 80", highByte, false });

    cases.push_back ({ "too short for a header", { 0xf0, 0x01, 0x32, 0x03, 0xf7 }, false });
    return cases;
}

class ProphetScanMessage : public ::testing::TestWithParam<ScanCase>
{
};

TEST_P (ProphetScanMessage, AcceptsOnlyProgramMessages)
{
    // Each message is scanned alone, so acceptance shows as exactly one patch and refusal as none.
    EXPECT_EQ (scan (GetParam().message).size(), GetParam().accepted ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P (Messages, ProphetScanMessage, ::testing::ValuesIn (scanCases()));

TEST (ProphetScan, AMessageCutShortDoesNotSwallowTheNextOne)
{
    auto cut = sysfix::prophetEdit (sysfix::prophetProgram ({}, "Cut"));
    // At 80 bytes the cut message has no F7, so the next message's F7 is the first one after its
    // F0.
    cut.resize (80); // no F7
    Bytes file = cut;
    file += sysfix::prophetEdit (sysfix::prophetProgram ({}, "Whole"));
    const auto patches = scan (file);
    // Only "Whole" is found: the cut message is dropped, and the second F0 still starts a message
    // of its own.
    ASSERT_EQ (patches.size(), 1u);
    EXPECT_EQ (patches[0].name, "Whole");
}

TEST (ProphetScan, EndsQuietlyOnAnUnfinishedTail)
{
    Bytes file = sysfix::prophetEdit (sysfix::prophetProgram ({}, "Whole"));
    file.push_back (0x00);
    // A trailing 00 and a lone F0, then F0 01 with no F7, must not add a patch or stop the scan
    // from returning the whole one.
    file.push_back (0xf0); // a last byte F0
    EXPECT_EQ (scan (file).size(), 1u);
    file.push_back (0x01); // F0 without any F7 after it
    EXPECT_EQ (scan (file).size(), 1u);
    EXPECT_TRUE (scan ({}).empty());
    // A null pointer with a non-zero size yields no patches, like an empty buffer.
    EXPECT_TRUE (SysexImporter::findAllPatches (nullptr, 10).empty());
}
} // namespace
