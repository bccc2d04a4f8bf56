/*
 * Tests `PresetManager::importPresetFile` and the `presetimport` helpers it uses on three kinds of
 * input: Access Virus single dumps, Prophet-5 patch dumps and the app's own XML preset files. Each
 * test writes a source file into a scratch folder under the test home, imports it, then checks the
 * `ImportResult` fields, the outcome text, the `stateChanges` counter and the files left in
 * `presetRoot()`. Bank and preset names are checked as they appear on disk: cleaned by the
 * legal-file-name rule, numbered when taken, capped in length and kept inside the preset folder.
 * Failures must leave the preset folder empty and the state unchanged. `writeBank` and
 * `writeSinglePreset` are also called directly with patch builders that fail on purpose.
 */
#include "ImportFormat.h"
#include "PresetTestSupport.h"
#include "RawNames.h"
#include "SysexFixtures.h"

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace
{
using ptest::entriesOf;
using ptest::Param;
using ptest::presetRoot;
using ptest::presetText;
using sysfix::Bytes;
using sysfix::operator+=;
using testing_support::toVector;

// The value of a parameter in a preset file, or "absent".
std::string fileValue (const juce::File& file, const char* id)
{
    // `juce::parseXML` returns null for a file that is missing or not well-formed XML, so
    // "unreadable" keeps that case apart from a readable file that lacks the parameter.
    const auto xml = juce::parseXML (file);
    if (xml == nullptr)
        return "unreadable";
    // Only direct children of the root are searched, and the first child with a matching id wins.
    // "no value" marks a child that has the id but no value attribute, as revFocus has in the
    // own-preset test.
    for (const auto* child : xml->getChildIterator())
        if (child->getStringAttribute ("id") == id)
            return child->getStringAttribute ("value", "no value").toStdString();
    return "absent";
}

// An entry of the preset folder, joined as text (getChildFile reads a leading
// "~" as a home folder and leading dots as steps).
juce::File inRoot (const juce::String& name)
{
    return juce::File (presetRoot().getFullPathName() + "/" + name);
}

// Any non-numeric text such as "absent" or "unreadable" parses as 0.0, so a missing parameter
// shows up as a mismatch against an expected non-zero number rather than as an error.
double fileNumber (const juce::File& file, const char* id)
{
    return juce::String (fileValue (file, id)).getDoubleValue();
}

// Source files live outside the preset folder, so a listing of `presetRoot()` shows only what an
// import wrote.
juce::File sources()
{
    return ptest::home().getChildFile ("import-sources");
}

class Import : public ptest::StoreInCleanFolders
{
protected:
    // The base fixture is set up first. The scratch folder is then wiped and recreated, so files
    // left by an earlier run never leak into this test.
    void SetUp() override
    {
        ptest::StoreInCleanFolders::SetUp();
        sources().deleteRecursively();
        sources().createDirectory();
    }

    // This runs in the reverse order of `SetUp`: the scratch folder goes before the base fixture
    // tears down its folders.
    void TearDown() override
    {
        sources().deleteRecursively();
        ptest::StoreInCleanFolders::TearDown();
    }

    juce::File source (const juce::String& name, const std::string& bytes)
    {
        // Built from the full path: some names tried here begin with "~" or dots.
        const juce::File file (sources().getFullPathName() + "/" + name);
        ptest::writeBytes (file, bytes);
        return file;
    }

    // Sysex fixtures come as byte vectors. This overload turns them into a byte string and writes
    // them unchanged.
    juce::File source (const juce::String& name, const Bytes& bytes) { return source (name, sysfix::asString (bytes)); }

    PresetManager::ImportResult import (const juce::File& file) { return manager().importPresetFile (file); }
};

// Concatenates `count` single dumps. Dump i sets program byte 40 to i and is named "Pad i", with
// the same bank and long-form flag for all. Byte 40 lands on cutoff as byte/127, so "Pad 1" gives
// 1/127.
Bytes virusFile (int count, int bank = 1, bool longForm = false)
{
    Bytes file;
    for (int i = 0; i < count; ++i)
        file += sysfix::virusSingle (sysfix::virusProgram ({ { 40, i } }, "Pad " + std::to_string (i)), bank, i, longForm);
    return file;
}

//==============================================================================
TEST_F (Import, AVirusSingleBecomesAPresetWithoutABank)
{
    // Byte 40 = 127 must give cutoff 1.0 once converted. The preset takes its name from the
    // program ("Solo Lead"), not from the file.
    const auto file = source ("Solo.syx", sysfix::virusSingle (sysfix::virusProgram ({ { 40, 127 }, { 91, 20 } }, "Solo Lead")));
    const auto result = import (file);

    EXPECT_TRUE (result.ok);
    EXPECT_EQ (result.count, 1);
    EXPECT_EQ (result.total, 1);
    EXPECT_EQ (result.message, "");
    EXPECT_EQ (result.bankName, "");
    // The counter rises once per successful import, not once per written preset.
    EXPECT_EQ (stateChanges, 1);
    // The outcome text names the source file's stem ("Solo"), even though the preset on disk is
    // "Solo Lead".
    EXPECT_EQ (PresetManager::importOutcomeText (file, result), "Imported \"Solo\".");

    const auto preset = presetRoot().getChildFile ("Solo Lead.xml");
    ASSERT_TRUE (preset.existsAsFile());
    EXPECT_EQ (fileNumber (preset, "cutoff"), 1.0);
    // Written in the preset file's text form, without any global parameter.
    const auto text = ptest::readBytes (preset);
    // `rfind` with position 0 is a prefix test: the file must start with exactly this declaration,
    // a blank line and the root tag, using CRLF line ends.
    EXPECT_EQ (text.rfind ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<PARAMETERS", 0), 0u);
    // 15 characters are the 13 of the closing root tag plus the final CRLF.
    EXPECT_EQ (text.substr (text.size() - 15), "</PARAMETERS>\r\n");
    for (const char* id : params::kGlobalIds)
        EXPECT_EQ (fileValue (preset, id), "absent") << id;
    // A converted single carries no vxEnvLaw root attribute. An imported own preset keeps it (see
    // `OurOwnPresetKeepsItsRootAttributesAndLosesTheGlobals`).
    EXPECT_EQ (text.find ("vxEnvLaw"), std::string::npos);
}

// A converted sound never depends on the one playing before: with all three
// LFO waves on, an imported single plays exactly the wave it selects.
TEST_F (Import, AVirusSinglePlaysOnlyTheLfoWaveItSelects)
{
    const struct
    {
        // Values 0 and 1 both expect only the triangle flag on, 2 only saw, 4 only pulse.
        int shape; // parameter byte 68
        const char* name;
        // Each expected flag is compared exactly against the raw parameter after loading.
        float saw, tri, pulse;
    } cases[] { { 2, "Saw Wave", 1, 0, 0 }, { 4, "Pulse Wave", 0, 0, 1 }, { 0, "Sine Wave", 0, 1, 0 }, { 1, "Tri Wave", 0, 1, 0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // All three waves are switched on first, so any flag the converted preset failed to write
        // would stay at 1 and fail the check.
        for (const char* id : { "lfoSaw", "lfoTri", "lfoPulse" })
            store->set (id, 1.0f);
        const auto file = source (juce::String (c.name) + ".syx", sysfix::virusSingle (sysfix::virusProgram ({ { 68, c.shape } }, c.name)));
        ASSERT_TRUE (import (file).ok);

        // An empty bank name loads a preset that sits loose in the preset folder, which is where a
        // single import puts it.
        ASSERT_TRUE (manager().loadPresetFromBank ({}, c.name));
        EXPECT_EQ (store->raw ("lfoSaw"), c.saw);
        EXPECT_EQ (store->raw ("lfoTri"), c.tri);
        EXPECT_EQ (store->raw ("lfoPulse"), c.pulse);
    }
}

TEST_F (Import, ABankOf128VirusSinglesBecomesBankAAndThenBankA2)
{
    // 128 singles in bank 1 are imported as one bank.
    const auto file = source ("Factory.syx", virusFile (128));
    const auto first = import (file);
    EXPECT_TRUE (first.ok);
    EXPECT_EQ (first.count, 128);
    EXPECT_EQ (first.total, 128);
    EXPECT_EQ (first.bankName, "Bank A");
    EXPECT_EQ (first.message, "");
    // One state change for the whole bank of 128 presets.
    EXPECT_EQ (stateChanges, 1);

    const auto names = toVector (manager().getPatchNamesInBank ("Bank A"));
    ASSERT_EQ (names.size(), 128u);
    // Patches in a bank are prefixed with their 1-based position in three digits: the first is
    // "001", the last "128".
    EXPECT_EQ (names.front(), "001 Pad 0");
    EXPECT_EQ (names.back(), "128 Pad 127");
    // "Pad 1" has byte 40 = 1, so cutoff is 1/127, compared with a small tolerance because of
    // float rounding.
    EXPECT_NEAR (fileNumber (presetRoot().getChildFile ("Bank A/002 Pad 1.xml"), "cutoff"), 1.0 / 127.0, 1e-7);

    // Importing the same file again makes a second bank; the taken name "Bank A" gets " (2)".
    const auto second = import (file);
    EXPECT_EQ (second.bankName, "Bank A (2)");
    EXPECT_EQ (manager().getPatchNamesInBank ("Bank A (2)").size(), 128);
    // Presets inside bank folders are not listed among the loose presets.
    EXPECT_EQ (toVector (manager().getAllPresetNames()), std::vector<std::string> {});
}

struct VirusBankCase
{
    // The bank byte given to every dump in the file.
    int bank;
    bool longForm;
    // The bank name the import must report.
    const char* expected;
};

// Lets gtest print a case readably in failure messages.
std::ostream& operator<< (std::ostream& os, const VirusBankCase& c)
{
    return os << "bank " << c.bank << (c.longForm ? " long" : " short");
}

class VirusBankName : public Import, public ::testing::WithParamInterface<VirusBankCase>
{
};

// Bank bytes 1, 2 and 4 map to Bank A, B and D. Bank 0, bank 5 and long-form dumps fall back to
// the file stem, with the upper-case ".SYX" extension stripped.
TEST_P (VirusBankName, ComesFromTheFirstDumpsBankOrTheFileName)
{
    const auto result = import (source ("My Dump.SYX", virusFile (2, GetParam().bank, GetParam().longForm)));
    EXPECT_EQ (result.bankName, GetParam().expected);
    // Two dumps were written, and both must be imported whatever name the bank gets.
    EXPECT_EQ (result.count, 2);
}

INSTANTIATE_TEST_SUITE_P (Banks, VirusBankName,
    ::testing::Values (VirusBankCase { 1, false, "Bank A" }, VirusBankCase { 2, false, "Bank B" },
        VirusBankCase { 4, false, "Bank D" }, VirusBankCase { 0, false, "My Dump" },
        VirusBankCase { 5, false, "My Dump" }, VirusBankCase { 2, true, "My Dump" }));

//==============================================================================
struct FailureCase
{
    // Written as-is into the scratch folder; its extension picks which format is tried.
    const char* fileName;
    Bytes bytes;
    // Expected in both `result.message` and the outcome text.
    const char* message;
};

std::ostream& operator<< (std::ostream& os, const FailureCase& c)
{
    return os << c.fileName;
}

std::vector<FailureCase> failureCases()
{
    // A Virus message whose length is wrong: the file starts like a Virus dump.
    auto wrongLength = sysfix::virusSingle (sysfix::virusProgram());
    // One zero byte goes in before the final byte, making the message one byte too long while it
    // still ends the same way.
    wrongLength.insert (wrongLength.end() - 1, 0x00);

    // Another maker's message first, a Virus dump after it: not taken as a Virus file.
    Bytes otherFirst { 0xf0, 0x7e, 0x00, 0x06, 0x01, 0xf7 };
    otherFirst += sysfix::virusSingle (sysfix::virusProgram());

    auto badPayload = sysfix::prophetEdit (sysfix::prophetProgram ({}, "Bad"));
    // 0x80 has the top bit set, which no MIDI data byte may have, so the edit-buffer payload is
    // invalid.
    badPayload[20] = 0x80;

    const std::string notOurs = "<?xml version=\"1.0\"?>\n<SOMETHING><PARAM id=\"cutoff\" value=\"0.5\"/></SOMETHING>\n";
    // Only a file that starts like a Virus dump gets the Virus message. Other `.syx` files,
    // including an empty one, get the Prophet message. Files with any other extension, or none,
    // are checked as XML presets.
    return {
        { "Broken.syx", wrongLength, "Broken.syx contains no recognised Access Virus Single Dump." },
        { "Other.syx", otherFirst, "Other.syx contains no Prophet-5 patch dumps." },
        { "Payload.syx", badPayload, "Payload.syx contains no Prophet-5 patch dumps." },
        { "Empty.syx", {}, "Empty.syx contains no Prophet-5 patch dumps." },
        { "Foreign.xml", Bytes (notOurs.begin(), notOurs.end()),
            "Foreign.xml isn't a OndrixClone preset file (expected a \"PARAMETERS\" XML root)." },
        { "Broken.xml", { '<', 'P', 'A', 'R' }, "Broken.xml isn't a OndrixClone preset file (expected a \"PARAMETERS\" XML root)." },
        { "Empty", {}, "Empty isn't a OndrixClone preset file (expected a \"PARAMETERS\" XML root)." },
    };
}

class ImportFailure : public Import, public ::testing::WithParamInterface<FailureCase>
{
};

// Each failure must give a reason, count nothing, change no state and leave the preset folder with
// no entries at all.
TEST_P (ImportFailure, SaysWhyAndWritesNothing)
{
    const auto file = source (GetParam().fileName, GetParam().bytes);
    const auto result = import (file);
    EXPECT_FALSE (result.ok);
    EXPECT_EQ (result.count, 0);
    EXPECT_EQ (result.message, GetParam().message);
    EXPECT_EQ (PresetManager::importOutcomeText (file, result), GetParam().message);
    EXPECT_EQ (stateChanges, 0);
    EXPECT_EQ (entriesOf (presetRoot()), std::vector<std::string> {});
}

// `ValuesIn` calls `failureCases` once, when the suite is registered.
INSTANTIATE_TEST_SUITE_P (Files, ImportFailure, ::testing::ValuesIn (failureCases()));

//==============================================================================
TEST_F (Import, AProphetFileOfTwoProgramsBecomesABankNamedAfterTheFile)
{
    // An edit-buffer program named "Brass Lead" with byte 17 = 127, followed by a stored program
    // with no name.
    Bytes file = sysfix::prophetEdit (sysfix::prophetProgram ({ { 17, 127 } }, "Brass Lead"));
    file += sysfix::prophetStored (sysfix::prophetProgram ({ { 17, 0 } }));
    const auto result = import (source ("Prophet Set.syx", file));
    EXPECT_TRUE (result.ok);
    // Prophet banks are named after the file stem, not after a bank byte.
    EXPECT_EQ (result.bankName, "Prophet Set");
    EXPECT_EQ (result.count, 2);
    EXPECT_EQ (toVector (manager().getPatchNamesInBank ("Prophet Set")),
        (std::vector<std::string> { "001 Brass Lead", "002 Patch 002" }));
    // Byte 17 = 127 gives cutoff 1.0 in the converted preset.
    EXPECT_EQ (fileNumber (presetRoot().getChildFile ("Prophet Set/001 Brass Lead.xml"), "cutoff"), 1.0);
    EXPECT_EQ (stateChanges, 1);
}

TEST_F (Import, AProphetProgramWithoutANameIsPatch001)
{
    // A file with one Prophet program becomes a loose preset. With no name it is called "Patch
    // 001".
    const auto result = import (source ("one.syx", sysfix::prophetStored (sysfix::prophetProgram())));
    EXPECT_TRUE (result.ok);
    EXPECT_EQ (toVector (manager().getAllPresetNames()), std::vector<std::string> { "Patch 001" });
}

TEST_F (Import, OurOwnPresetKeepsItsRootAttributesAndLosesTheGlobals)
{
    // revFocus gets a null value, so its element has no value attribute. The second list sets root
    // attributes on the PARAMETERS element.
    const auto text = presetText ({ { "cutoff", "0.25" }, { "volume", "0.1" }, { "eco", "0" }, { "revFocus", nullptr } },
        { { "vxEnvLaw", "1" }, { "uiScale", "1.5" } });
    // The ".txt" extension does not stop the file from being read as an own preset.
    const auto file = source ("Warm Pad.txt", text);
    const auto result = import (file);
    EXPECT_TRUE (result.ok);
    EXPECT_EQ (result.count, 1);
    EXPECT_EQ (PresetManager::importOutcomeText (file, result), "Imported \"Warm Pad\".");

    const auto preset = presetRoot().getChildFile ("Warm Pad.xml");
    // cutoff is kept, revFocus keeps its valueless element, and volume and eco are removed.
    EXPECT_EQ (fileValue (preset, "cutoff"), "0.25");
    EXPECT_EQ (fileValue (preset, "revFocus"), "no value");
    EXPECT_EQ (fileValue (preset, "volume"), "absent");
    EXPECT_EQ (fileValue (preset, "eco"), "absent");
    const auto xml = juce::parseXML (preset);
    // Root attributes pass through unchanged.
    EXPECT_EQ (xml->getStringAttribute ("vxEnvLaw"), "1");
    EXPECT_EQ (xml->getStringAttribute ("uiScale"), "1.5");
}

TEST_F (Import, TheSameFileTwiceGivesTwoPresets)
{
    const auto file = source ("Bass.xml", presetText ({ { "cutoff", "0.25" } }));
    EXPECT_TRUE (import (file).ok);
    EXPECT_TRUE (import (file).ok);
    // A second import of the same name becomes "Bass (2)" rather than replacing "Bass".
    EXPECT_EQ (toVector (manager().getAllPresetNames()), (std::vector<std::string> { "Bass", "Bass (2)" }));
    EXPECT_EQ (stateChanges, 2);
}

TEST_F (Import, NeverChangesTheSoundTheNamesOrTheModifiedMark)
{
    store->set ("cutoff", 0.3f);
    store->set ("oscATri", 1.0f);
    manager().currentPresetName = "Current";
    manager().currentBankName = "Mine";
    // Settles the changes into the state tree before the mark is cleared.
    const auto before = store->apvts.copyState().toXmlString();
    // Cleared after the snapshot, so any later change to the mark must come from the imports.
    manager().isDirty = false;

    import (source ("a.syx", virusFile (3)));
    import (source ("b.syx", sysfix::prophetEdit (sysfix::prophetProgram ({ { 17,
        127 } }))));
    import (source ("c.xml", presetText ({ { "cutoff",
        "0.9" } })));

    // The whole state tree is compared as XML text, so any parameter or property change fails the
    // check.
    EXPECT_EQ (store->apvts.copyState().toXmlString(), before);
    EXPECT_EQ (manager().currentPresetName, "Current");
    EXPECT_EQ (manager().currentBankName, "Mine");
    EXPECT_FALSE (manager().isDirty);
}

TEST_F (Import, TheNeutralBaseResetsTheListedParametersAndKeepsTheRest)
{
    // Each listed parameter is pushed to the far side of its default: 0 when the default is above
    // 0.5, else 1. A reset to default is then always visible.
    for (const char* id : PresetManager::kImportNeutralIds)
    {
        auto* parameter = store->apvts.getParameter (id);
        parameter->setValueNotifyingHost (parameter->getDefaultValue() > 0.5f ? 0.0f : 1.0f);
    }
    store->set ("cutoff", 0.123f);
    store->apvts.state.setProperty ("uiScale", 1.25, nullptr);

    // `neutralImportBase` builds its tree from the live state with the listed ids set back to
    // their defaults.
    const auto base = manager().neutralImportBase();
    for (const char* id : PresetManager::kImportNeutralIds)
    {
        const auto* info = params::find (id);
        ASSERT_NE (info, nullptr) << id;
        // Each listed id must carry the default from the parameter table, whatever its live value.
        EXPECT_FLOAT_EQ (static_cast<float> (base.getChildWithProperty ("id", id).getProperty ("value")), info->defaultValue) << id;
    }
    // cutoff is not reset; the live 0.123 is kept.
    EXPECT_FLOAT_EQ (static_cast<float> (base.getChildWithProperty ("id", "cutoff").getProperty ("value")), 0.123f);
    // Root properties such as uiScale are carried over from the live state.
    EXPECT_EQ (static_cast<double> (base.getProperty ("uiScale")), 1.25);
    // A copy: the store's own tree keeps the current values.
    EXPECT_NE (static_cast<float> (store->apvts.state.getChildWithProperty ("id", "oscATri").getProperty ("value")), 0.0f);
}

//==============================================================================
// Names are unique on disk, after the legal-file-name rule, not only as text.
TEST_F (Import, APresetWhoseFileNameIsTakenGetsANumberInsteadOfOverwriting)
{
    // An existing "AB.xml" with contents that are not a preset.
    ptest::writeBytes (presetRoot().getChildFile ("AB.xml"), "mine");
    // The colon is dropped on disk, so "A:B" would land on "AB.xml". The import takes "AB (2)"
    // rather than overwriting the file.
    const auto result = import (source ("A:B.xml", presetText ({ { "cutoff", "0.5" } })));
    EXPECT_TRUE (result.ok);
    EXPECT_EQ (ptest::readBytes (presetRoot().getChildFile ("AB.xml")), "mine");
    EXPECT_EQ (toVector (manager().getAllPresetNames()), (std::vector<std::string> { "AB", "AB (2)" }));

    // The same for a converted patch named by its program.
    const auto patch = import (source ("p.syx", sysfix::prophetEdit (sysfix::prophetProgram ({}, "A:B"))));
    EXPECT_TRUE (patch.ok);
    EXPECT_EQ (ptest::readBytes (presetRoot().getChildFile ("AB.xml")), "mine");
    // The converted patch named "A:B" is numbered the same way and becomes "AB (3)".
    EXPECT_EQ (toVector (manager().getAllPresetNames()), (std::vector<std::string> { "AB", "AB (2)", "AB (3)" }));
}

TEST_F (Import, ABankWhoseFolderNameIsTakenGetsANumber)
{
    // A folder "AB" already exists with a file in it.
    ptest::writeBytes (presetRoot().getChildFile ("AB/keep.xml"), "mine");
    Bytes two = sysfix::prophetEdit (sysfix::prophetProgram ({}, "One"));
    two += sysfix::prophetEdit (sysfix::prophetProgram ({}, "Two"));
    const auto result = import (source ("A:B.syx", two));
    // The reported name keeps the colon, "A:B (2)". Its numbering is decided by the cleaned folder
    // name "AB".
    EXPECT_EQ (result.bankName, "A:B (2)");
    // The existing folder keeps exactly its one file; the new patches go into "AB (2)".
    EXPECT_EQ (entriesOf (presetRoot().getChildFile ("AB")), std::vector<std::string> { "keep.xml" });
    EXPECT_EQ (entriesOf (presetRoot().getChildFile ("AB (2)")), (std::vector<std::string> { "001 One.xml", "002 Two.xml" }));
}

TEST_F (Import, ABankNamedLikeARegularFileLeavesTheFileAlone)
{
    ptest::writeBytes (presetRoot().getChildFile ("MIDI Learn.csv"), "cc,param\r\n");
    // Bank byte 0 makes the name come from the stem, and only the last extension is stripped:
    // "MIDI Learn.csv".
    const auto result = import (source ("MIDI Learn.csv.syx", virusFile (2, 0)));
    EXPECT_TRUE (result.ok);
    // A regular file with that name counts as taken, so the bank folder gets " (2)" and the CSV is
    // left as it was.
    EXPECT_EQ (result.bankName, "MIDI Learn.csv (2)");
    EXPECT_EQ (ptest::readBytes (presetRoot().getChildFile ("MIDI Learn.csv")), "cc,param\r\n");
}

struct EscapeCase
{
    const char* fileName;
    // The bank name the import must report, which is also the folder's only entry in the preset
    // root.
    const char* bank;
};

std::ostream& operator<< (std::ostream& os, const EscapeCase& c)
{
    return os << c.fileName;
}

class BankNameFromFile : public Import, public ::testing::WithParamInterface<EscapeCase>
{
};

// Names that would point at the preset folder, above it or at the home folder
// never take a bank's files out of their bank folder.
TEST_P (BankNameFromFile, StaysAFolderOfItsOwnInsideThePresetFolder)
{
    // Home is listed before and after, so any file landing directly in home shows up.
    const auto homeBefore = entriesOf (ptest::home());
    const auto result = import (source (GetParam().fileName, virusFile (2, 0)));
    EXPECT_TRUE (result.ok);
    EXPECT_EQ (result.bankName, GetParam().bank);
    EXPECT_EQ (entriesOf (presetRoot()), std::vector<std::string> { GetParam().bank });
    // `inRoot` joins the name as text, so a bank called "~" is looked up inside the root, not in
    // home.
    EXPECT_EQ (entriesOf (inRoot (GetParam().bank)).size(), 2u);
    // The root's parent must hold only the root folder itself, so nothing was written beside it.
    EXPECT_EQ (entriesOf (presetRoot().getParentDirectory()), std::vector<std::string> { "Tarnwell" });
    EXPECT_EQ (entriesOf (ptest::home()), homeBefore);
}

// Stems ".." and "." fall back to "Imported Bank". ".syx" has no extension to strip and stays as
// it is. Names starting with "~" keep the tilde.
INSTANTIATE_TEST_SUITE_P (Names, BankNameFromFile,
    ::testing::Values (EscapeCase { "...syx", "Imported Bank" }, EscapeCase { "..syx", "Imported Bank" },
        EscapeCase { ".syx", ".syx" }, EscapeCase { "~.syx", "~" },
        EscapeCase { "~user.syx", "~user" }));

TEST_F (Import, APresetNameBeginningWithATildeStaysInThePresetFolder)
{
    // A working folder that no longer exists: anything written relative to it
    // (a path that a "~" name turned relative) fails instead of landing there.
    const auto previousCwd = juce::File::getCurrentWorkingDirectory();
    const auto cwd = ptest::home().getChildFile ("working-folder");
    ASSERT_TRUE (cwd.createDirectory().wasOk());
    ASSERT_TRUE (cwd.setAsCurrentWorkingDirectory());
    ASSERT_TRUE (cwd.deleteFile());
    // Taken after the working folder is deleted, so only what the import adds is compared.
    const auto homeBefore = entriesOf (ptest::home());

    EXPECT_TRUE (import (source ("~Lead.xml", presetText ({ { "cutoff", "0.5" } }))).ok);
    // The "~" is part of the file name inside the root, not a home-folder prefix.
    EXPECT_TRUE (inRoot ("~Lead.xml").existsAsFile());

    // The save path too: its temporary file is made beside the target.
    const auto document = manager().createPresetDocument();
    EXPECT_TRUE (PresetManager::writePresetFile (*document, PresetManager::presetFile ("~Saved")));
    EXPECT_TRUE (inRoot ("~Saved.xml").existsAsFile());

    // The old working folder is restored before the listings are compared.
    previousCwd.setAsCurrentWorkingDirectory();
    EXPECT_EQ (entriesOf (ptest::home()), homeBefore);
    EXPECT_EQ (entriesOf (presetRoot()), (std::vector<std::string> { "~Lead.xml", "~Saved.xml" }));
}

TEST_F (Import, LongNamesKeepTheirNumberAndStayApartOnDisk)
{
    // 130 characters, longer than the 128-character cap that the expected names show.
    const std::string longName (130, 'L');
    const auto file = source (juce::String (longName) + ".xml", presetText ({ { "cutoff", "0.5" } }));
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE (import (file).ok);

    const auto names = toVector (manager().getAllPresetNames());
    ASSERT_EQ (names.size(), 3u);
    // A numbered name keeps its suffix and cuts the stem: 124 letters plus " (2)" make 128. The
    // suffixed names sort first because a space sorts before 'L'.
    EXPECT_EQ (names[0], std::string (124, 'L') + " (2)");
    EXPECT_EQ (names[1], std::string (124, 'L') + " (3)");
    // The first import is just cut to 128 letters.
    EXPECT_EQ (names[2], std::string (128, 'L'));

    // " (12)" is 5 characters, so the stem is cut to 123 to keep the total at 128.
    EXPECT_EQ (withNumberSuffix (juce::String (longName), 12), juce::String (std::string (123, 'L')) + " (12)");
    EXPECT_EQ (withNumberSuffix ("Lead", 2), "Lead (2)");
    // Clashing with the uncut 130-letter name still gives the 124-letter stem plus " (2)".
    EXPECT_EQ (uniqueNameAgainst ({ juce::String (longName) }, juce::String (longName)), juce::String (std::string (124, 'L')) + " (2)");
}

//==============================================================================
TEST_F (Import, AFailedBankRemovesOnlyTheEmptyFolderItMade)
{
    // A regular file holds the bank's plain name, so `writeBank` must make "MIDI Learn.csv (2)".
    ptest::writeBytes (presetRoot().getChildFile ("MIDI Learn.csv"), "cc,param\r\n");
    presetimport::Reading reading;
    reading.bankBaseName = "MIDI Learn.csv";
    reading.bankFailure = "No patches could be written from MIDI Learn.csv.syx.";
    for (const char* name : { "A", "B" })
        reading.patches.push_back ({ name, [] { return std::unique_ptr<juce::XmlElement>(); } });

    PresetManager::ImportResult result;
    // `writeBank` is called directly; the file argument supplies the name used in messages.
    presetimport::writeBank (reading, juce::File ("/x/MIDI Learn.csv.syx"), result, manager());
    EXPECT_FALSE (result.ok);
    EXPECT_EQ (result.message, "No patches could be written from MIDI Learn.csv.syx.");
    // The numbered name is still reported even though the bank failed.
    EXPECT_EQ (result.bankName, "MIDI Learn.csv (2)");
    // The empty folder the failed bank made is removed, and the CSV stays untouched.
    EXPECT_EQ (entriesOf (presetRoot()), std::vector<std::string> { "MIDI Learn.csv" });
    EXPECT_EQ (ptest::readBytes (presetRoot().getChildFile ("MIDI Learn.csv")), "cc,param\r\n");
}

// Something that appears in a new bank's folder while none of the import's
// patches could be written there (another program's file, its name not UTF-8)
// keeps the folder: only a folder this import left empty is removed, and its
// contents are looked at as bytes.
TEST_F (Import, AFailedBankKeepsItsFolderWhenAFileAppearsInIt)
{
    namespace fs = std::filesystem;
    // The root is held as raw path bytes so names that are not valid UTF-8 can be written and
    // listed.
    const fs::path root (filein::pathBytes (presetRoot()));
    // Removed as bytes, also after a failed assertion: the fixture's clean-up
    // goes through the framework's listing, which misreads such names.
    struct RemovedAsBytes
    {
        fs::path folder;
        // Removes the whole preset root, stray file included.
        ~RemovedAsBytes() { fs::remove_all (folder); }
    };
    const RemovedAsBytes cleanUp { root };
    // A lone continuation byte, then letters: the framework sizes the name by
    // decoding it but copies all of its bytes.
    constexpr std::size_t kLetters = 32;
    // 0x80 on its own is not valid UTF-8, so the framework cannot decode the name.
    const std::string stray = "\x80" + std::string (kLetters, 'A');

    presetimport::Reading reading;
    reading.bankBaseName = "Dump";
    reading.bankFailure = "No patches could be written from Dump.syx.";
    // The builder drops a file into the new bank folder while writing, then fails, so the folder
    // is no longer empty when clean-up runs.
    reading.patches.push_back ({ "Lost", [&root, &stray] {
                                    testing_support::writeRaw (root / "Dump" / stray, "another program's");
                                    return std::unique_ptr<juce::XmlElement>();
                                } });

    PresetManager::ImportResult result;
    presetimport::writeBank (reading, juce::File ("/x/Dump.syx"), result, manager());
    EXPECT_FALSE (result.ok);
    EXPECT_EQ (result.message, reading.bankFailure);
    // The folder and the stray file both survive, listed by raw bytes.
    EXPECT_EQ (testing_support::rawEntriesUnder (root), (std::vector<std::string> { "Dump", "Dump/" + stray }));
}

TEST_F (Import, APartlyWrittenBankSaysHowManyOfHowMany)
{
    presetimport::Reading reading;
    reading.bankBaseName = "Dump";
    reading.bankFailure = "unused";
    const auto document = [] { return juce::parseXML (presetText ({ { "cutoff", "0.5" }, { "volume", "0.2" } })); };
    reading.patches.push_back ({ "First", document });
    reading.patches.push_back ({ "Second", [] { return std::unique_ptr<juce::XmlElement>(); } });
    reading.patches.push_back ({ "Third", document });

    PresetManager::ImportResult result;
    const juce::File file ("/x/Dump.syx");
    presetimport::writeBank (reading, file, result, manager());
    // A bank counts as written when at least one patch is written.
    EXPECT_TRUE (result.ok);
    EXPECT_EQ (result.count, 2);
    EXPECT_EQ (result.total, 3);
    // With some patches lost, the message gives the count against the total: 2 of 3.
    EXPECT_EQ (result.message, "Imported 2 of 3 patches from Dump.syx into the \"Dump\" bank.");
    EXPECT_EQ (PresetManager::importOutcomeText (file, result), result.message);
    // The patch that could not be built keeps its number free.
    EXPECT_EQ (entriesOf (presetRoot().getChildFile ("Dump")), (std::vector<std::string> { "001 First.xml", "003 Third.xml" }));
    // Patches built by `writeBank` lose volume, just like an imported own preset.
    EXPECT_EQ (fileValue (presetRoot().getChildFile ("Dump/003 Third.xml"), "volume"), "absent");
}

TEST_F (Import, ABankTakesNoMoreThanItsLimitAndSaysSo)
{
    presetimport::Reading reading;
    reading.bankBaseName = "Many";
    for (const char* name : { "A", "B", "C", "D", "E" })
        reading.patches.push_back ({ name, [] { return juce::parseXML (presetText ({ { "cutoff", "0.5" } })); } });

    PresetManager::ImportResult result;
    // The last argument caps the bank at 3 patches. Patches past the cap are not written but still
    // count in `total`.
    presetimport::writeBank (reading, juce::File ("/x/Many.syx"), result, manager(), 3);
    EXPECT_TRUE (result.ok);
    EXPECT_EQ (result.count, 3);
    EXPECT_EQ (result.total, 5);
    // Passing the cap gives the same "N of M" message as a build failure.
    EXPECT_EQ (result.message, "Imported 3 of 5 patches from Many.syx into the \"Many\" bank.");
    EXPECT_EQ (entriesOf (presetRoot().getChildFile ("Many")), (std::vector<std::string> { "001 A.xml", "002 B.xml", "003 C.xml" }));
}

TEST_F (Import, ASinglePatchThatCannotBeBuiltIsReported)
{
    PresetManager::ImportResult result;
    // A single patch whose builder returns null fails with a fixed message and writes nothing.
    presetimport::writeSinglePreset ({ "Lost", [] { return std::unique_ptr<juce::XmlElement>(); } }, result, manager());
    EXPECT_FALSE (result.ok);
    EXPECT_EQ (result.message, "Could not build a preset from that patch.");
    EXPECT_EQ (entriesOf (presetRoot()), std::vector<std::string> {});
}

TEST_F (Import, AFolderWhereThePresetFileWouldGoIsLeftAlone)
{
    // A directory named like the target file counts as a taken name.
    presetRoot().getChildFile ("Blocked.xml").createDirectory();
    const auto result = import (source ("Blocked.xml", presetText ({ { "cutoff", "0.5" } })));
    EXPECT_TRUE (result.ok);
    // The preset is saved under the next number, and the directory is kept.
    EXPECT_EQ (toVector (manager().getAllPresetNames()), std::vector<std::string> { "Blocked (2)" });
    EXPECT_TRUE (presetRoot().getChildFile ("Blocked.xml").isDirectory());
}

TEST_F (Import, ValuesThatAreNotFiniteNeverReachTheParameters)
{
    // "-1e999" overflows a double to minus infinity, so all three of the first values are not
    // finite.
    const auto file = source ("Odd.xml", presetText ({ { "cutoff", "nan" }, { "resonance", "inf" },
                                             { "filtDecay", "-1e999" }, { "mixNoise", "0.25" } }));
    ASSERT_TRUE (import (file).ok);
    const auto preset = presetRoot().getChildFile ("Odd.xml");
    // Non-finite entries are dropped from the written file; the finite mixNoise is kept.
    EXPECT_EQ (fileValue (preset, "cutoff"), "absent");
    EXPECT_EQ (fileValue (preset, "resonance"), "absent");
    EXPECT_EQ (fileValue (preset, "filtDecay"), "absent");
    EXPECT_EQ (fileValue (preset, "mixNoise"), "0.25");

    // Distinct live values show whether applying the preset touches these parameters.
    store->set ("cutoff", 0.3f);
    store->set ("resonance", 0.2f);
    ASSERT_TRUE (manager().applyPresetFile (preset));
    // The dropped parameters keep their live values, while mixNoise takes the file's value.
    EXPECT_FLOAT_EQ (store->raw ("cutoff"), 0.3f);
    EXPECT_FLOAT_EQ (store->raw ("resonance"), 0.2f);
    EXPECT_FLOAT_EQ (store->raw ("mixNoise"), 0.25f);
}

TEST_F (Import, AFileFarLargerThanAnyDumpIsRefusedUnread)
{
    const auto file = source ("Huge.syx", std::string ("x"));
    // `resize_file` pads the one-byte file with zero bytes, one byte past the limit.
    std::filesystem::resize_file (file.getFullPathName().toStdString(), PresetManager::kMaxImportFileBytes + 1);
    const auto result = import (file);
    EXPECT_FALSE (result.ok);
    // The file is refused by its size, before its contents are scanned.
    EXPECT_EQ (result.message, "Huge.syx is too large to import: preset files and patch dumps are far smaller than 16 MB.");
    EXPECT_EQ (entriesOf (presetRoot()), std::vector<std::string> {});

    // At the limit the file is read and scanned.
    std::filesystem::resize_file (file.getFullPathName().toStdString(), PresetManager::kMaxImportFileBytes);
    // At exactly the limit the file is read. "x" followed by zeros holds no dump, so it gets the
    // ordinary Prophet failure.
    EXPECT_EQ (import (file).message, "Huge.syx contains no Prophet-5 patch dumps.");
}

TEST_F (Import, AFolderOrAMissingFileIsNoPreset)
{
    // A folder has no ".syx" extension, so it is checked as an XML preset and rejected.
    EXPECT_EQ (import (sources()).message, "import-sources isn't a OndrixClone preset file (expected a \"PARAMETERS\" XML root).");
    // A missing ".syx" file gets the same message as an empty one.
    EXPECT_EQ (import (sources().getChildFile ("gone.syx")).message, "gone.syx contains no Prophet-5 patch dumps.");
}
} // namespace
