// File names on Linux are bytes and need not be UTF-8. Presets and banks whose
// names hold other bytes are listed (each stray byte shown as U+FFFD), load
// under the listed name, and import by their real extension; every name the
// plug-in writes is UTF-8.

#include "PresetTestSupport.h"
#include "RawNames.h"
#include "SysexFixtures.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

namespace
{
using testing_support::rawEntriesUnder;
using testing_support::shown;
using testing_support::toVector;
using testing_support::utf8;
using testing_support::writeRaw;

namespace fs = std::filesystem;
using ptest::presetRoot;
using ptest::presetText;

fs::path pathOf (const juce::File& file) { return fs::path (file.getFullPathName().toStdString()); }

// The framework's own recursive delete misses some of these names (it reads
// a name of one continuation byte as a trailing "/"): removed as bytes here.
class ByteNames : public ptest::StoreInCleanFolders
{
protected:
    void TearDown() override
    {
        fs::remove_all (pathOf (presetRoot()));
        ptest::StoreInCleanFolders::TearDown();
    }
};

//==============================================================================
TEST_F (ByteNames, PresetsAndBanksAreListedAndLoadUnderTheirShownNames)
{
    const auto root = pathOf (presetRoot());
    const struct
    {
        std::string path; // raw, relative to the preset folder
        const char* cutoff;
    } files[] {
        { "caf\xe9 lead.xml", "0.1" },
        { "ok.xml", "0.2" },
        { "Bank\xe9/x.xml", "0.3" },
        { "Bank\xe9/\xff\xfe.xml", "0.4" },
        { "Valid/p\xe9.xml", "0.5" },
        // A cut sequence right before the extension.
        { "Valid/tail\xe2\x82.xml", "0.6" },
        // A bank named by one continuation byte, which the framework's path
        // tidying would take for a trailing "/".
        { "\x9e/y.xml", "0.7" },
    };
    for (const auto& f : files)
        writeRaw (root / f.path, presetText ({ { "cutoff", f.cutoff } }));

    EXPECT_EQ (toVector (manager().getAllPresetNames()), (std::vector<std::string> { shown ("caf? lead"), "ok" }));
    EXPECT_EQ (toVector (manager().getAllBankNames()), (std::vector<std::string> { shown ("Bank?"), "Valid", shown ("?") }));
    EXPECT_EQ (toVector (manager().getPatchNamesInBank (utf8 (shown ("Bank?")))), (std::vector<std::string> { "x", shown ("??") }));
    EXPECT_EQ (toVector (manager().getPatchNamesInBank ("Valid")), (std::vector<std::string> { shown ("p?"), shown ("tail??") }));

    const struct
    {
        std::string bank, name;
        float cutoff;
    } loads[] {
        { "", shown ("caf? lead"), 0.1f },
        { "", "ok", 0.2f },
        { shown ("Bank?"), "x", 0.3f },
        { shown ("Bank?"), shown ("??"), 0.4f },
        { "Valid", shown ("p?"), 0.5f },
        { "Valid", shown ("tail??"), 0.6f },
        { shown ("?"), "y", 0.7f },
    };
    for (const auto& l : loads)
    {
        SCOPED_TRACE (l.bank + "/" + l.name);
        store->set ("cutoff", 0.9f);
        ASSERT_TRUE (manager().loadPresetFromBank (utf8 (l.bank), utf8 (l.name)));
        EXPECT_FLOAT_EQ (store->raw ("cutoff"), l.cutoff);
        EXPECT_EQ (manager().currentPresetName, utf8 (l.name));
        EXPECT_EQ (manager().currentBankName, utf8 (l.bank));
    }
    // Nothing was renamed or written.
    EXPECT_EQ (rawEntriesUnder (root), (std::vector<std::string> { "Bank\xe9", "Bank\xe9/x.xml", "Bank\xe9/\xff\xfe.xml",
                                           "Valid", "Valid/p\xe9.xml", "Valid/tail\xe2\x82.xml", "caf\xe9 lead.xml", "ok.xml",
                                           "\x9e", "\x9e/y.xml" }));
}

//==============================================================================
// A file chosen for import, named with bytes that are not UTF-8, goes to the
// importer its extension names, and what it writes has a UTF-8 name.
struct ImportCase
{
    const char* description;
    std::string fileName; // raw bytes
    std::string bytes;
    std::vector<std::string> written; // raw paths in the preset folder afterwards
    std::string outcome;              // what the import dialog says
};

void PrintTo (const ImportCase& c, std::ostream* os) { *os << c.description; }

std::vector<ImportCase> importCases()
{
    const std::string repro = "#AM=Repro-1\r\n#cm=Filter\r\nCutoff=40\r\n$$$$\r\n";
    auto programs = sysfix::prophetEdit (sysfix::prophetProgram ({}, "First One"));
    sysfix::operator+= (programs, sysfix::prophetEdit (sysfix::prophetProgram ({}, "Second One")));
    const auto prophet = sysfix::asString (programs);
    const auto virus = sysfix::asString (sysfix::virusSingle (sysfix::virusProgram ({}, "Solo Lead")));
    return {
        { "Repro preset", "caf\xe9 lead.h2p", repro, { shown ("caf? lead.xml") }, shown ("Imported \"caf? lead\".") },
        { "our own preset", "own\xe9.xml", presetText ({ { "cutoff", "0.5" } }), { shown ("own?.xml") },
            shown ("Imported \"own?\".") },
        { "Prophet-5 bank", "bank\xff.syx", prophet,
            { shown ("bank?"), shown ("bank?/001 First One.xml"), shown ("bank?/002 Second One.xml") },
            shown ("Imported \"bank?\".") },
        { "Virus single", "v\xe9\xe9.SYX", virus, { "Solo Lead.xml" }, shown ("Imported \"v??\".") },
    };
}

class ByteNameImport : public ByteNames, public ::testing::WithParamInterface<ImportCase>
{
protected:
    void SetUp() override
    {
        ByteNames::SetUp();
        sources = ptest::home().getChildFile ("byte-name-sources");
        fs::remove_all (pathOf (sources));
    }

    void TearDown() override
    {
        fs::remove_all (pathOf (sources));
        ByteNames::TearDown();
    }

    juce::File sources;
};

TEST_P (ByteNameImport, GoesByItsExtensionAndWritesUtf8Names)
{
    const auto& c = GetParam();
    writeRaw (pathOf (sources) / c.fileName, c.bytes);

    // The file as the framework's file chooser hands it over: from its own
    // listing of the folder.
    juce::File chosen;
    for (const auto& entry : juce::RangedDirectoryIterator (sources, false, "*", juce::File::findFiles))
        chosen = entry.getFile();
    ASSERT_EQ (chosen.getFullPathName().toStdString(), (pathOf (sources) / c.fileName).string());

    const auto result = manager().importPresetFile (chosen);
    EXPECT_TRUE (result.ok) << result.message;
    EXPECT_EQ (rawEntriesUnder (pathOf (presetRoot())), c.written);
    EXPECT_EQ (PresetManager::importOutcomeText (chosen, result), utf8 (c.outcome));
}

INSTANTIATE_TEST_SUITE_P (Files, ByteNameImport, ::testing::ValuesIn (importCases()));
} // namespace
