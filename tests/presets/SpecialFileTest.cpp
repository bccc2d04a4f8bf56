// Named pipes where the plug-in expects files: opening one to read waits for a
// writer, so each of these once held up the host for ever (an instance that
// never finished construction, an import that never returned). Every path that
// reads a file now reads only regular files and goes on without waiting.

#include "H2pImporter.h"
#include "PresetDisplay.h"
#include "PresetTestSupport.h"

#include <ostream>
#include <string>
#include <vector>

namespace
{
using ptest::entriesOf;
using ptest::isPipe;
using ptest::makePipe;
using ptest::presetRoot;
using ptest::returnsWithoutWaiting;

juce::File sources() { return ptest::home().getChildFile ("pipe-sources"); }

class Pipes : public ptest::StoreInCleanFolders
{
protected:
    void SetUp() override
    {
        ptest::StoreInCleanFolders::SetUp();
        sources().deleteRecursively();
        ASSERT_TRUE (sources().createDirectory().wasOk());
    }

    void TearDown() override
    {
        sources().deleteRecursively();
        ptest::StoreInCleanFolders::TearDown();
    }
};

//==============================================================================
// A pipe at "MIDI Learn.csv": the instance starts (seeded, on its starting
// preset), reports the file as unreadable, and never replaces it, also after a
// learn.
TEST_F (Pipes, AtTheMidiLearnFileTheInstanceStartsAndLeavesIt)
{
    const auto csv = presetRoot().getChildFile ("MIDI Learn.csv");
    makePipe (csv);

    std::unique_ptr<OndrixAudioProcessor> p;
    juce::String startingPreset;
    ::testing::internal::CaptureStderr();
    const bool unaided = returnsWithoutWaiting ({ csv }, [&p, &startingPreset] {
        p = prig::makeStartingProcessor();
        startingPreset = p->presetManager.currentPresetName;
        p->midiLearn.arm ("glide");
        p->midiLearn.handleController (9, 0);
        p->midiLearn.tick();
        p.reset();
    });
    const auto err = ::testing::internal::GetCapturedStderr();

    EXPECT_TRUE (unaided) << "the instance waited on the pipe";
    EXPECT_EQ (startingPreset, "11 BRASS");
    EXPECT_NE (err.find ("[MidiLearn] could not read " + csv.getFullPathName().toStdString() + "; it is left as it is\n"),
        std::string::npos)
        << err;
    EXPECT_TRUE (isPipe (csv));
}

//==============================================================================
// A single file that is a pipe imports as a file that cannot be read does,
// whatever its extension says, and nothing is written.
class PipeImport : public Pipes, public ::testing::WithParamInterface<const char*>
{
};

TEST_P (PipeImport, FailsAsAnUnreadableFileWithoutWaiting)
{
    const auto pipe = sources().getChildFile (GetParam());
    makePipe (pipe);
    // The same name where nothing can be read.
    const auto expected = manager().importPresetFile (sources().getChildFile ("gone").getChildFile (GetParam())).message;
    ASSERT_FALSE (expected.isEmpty());

    PresetManager::ImportResult result;
    EXPECT_TRUE (returnsWithoutWaiting ({ pipe }, [this, &result, &pipe] { result = manager().importPresetFile (pipe); }));
    EXPECT_FALSE (result.ok);
    EXPECT_EQ (result.count, 0);
    EXPECT_EQ (result.message, expected);
    EXPECT_EQ (stateChanges, 0);
    EXPECT_EQ (entriesOf (presetRoot()), std::vector<std::string> {});
    EXPECT_TRUE (isPipe (pipe));
}

INSTANTIATE_TEST_SUITE_P (Extensions, PipeImport, ::testing::Values ("pipe.xml", "pipe.h2p", "pipe.syx", "pipe"),
    [] (const auto& paramInfo) { return juce::String (paramInfo.param).replaceCharacter ('.', '_').toStdString(); });

// A folder import takes the presets beside the pipes and skips the pipes.
TEST_F (Pipes, AFolderImportSkipsThemAndTakesTheRest)
{
    const std::vector<juce::File> pipes { sources().getChildFile ("a pipe.h2p"), sources().getChildFile ("b pipe.xml") };
    for (const auto& pipe : pipes)
        makePipe (pipe);
    ptest::writeBytes (sources().getChildFile ("c real.xml"), ptest::presetText ({ { "cutoff", "0.25" } }));

    PresetManager::ImportResult result;
    EXPECT_TRUE (returnsWithoutWaiting (pipes, [this, &result] {
        result = PresetDisplay::importFolderAsBank (manager(), sources());
    }));
    EXPECT_TRUE (result.ok);
    EXPECT_EQ (result.count, 1);
    EXPECT_EQ (result.bankName, "pipe-sources");
    EXPECT_EQ (entriesOf (presetRoot().getChildFile ("pipe-sources")), std::vector<std::string> { "c real.xml" });
    for (const auto& pipe : pipes)
        EXPECT_TRUE (isPipe (pipe));

    // The Repro reader on its own: a pipe reads as an empty file.
    H2pImporter::Result converted;
    juce::String source;
    std::unique_ptr<juce::XmlElement> out;
    EXPECT_TRUE (returnsWithoutWaiting ({ pipes[0] }, [&] {
        source = H2pImporter::describeSource (pipes[0]);
        converted = H2pImporter::convert (pipes[0], manager().neutralImportBase(), out);
    }));
    EXPECT_EQ (source, "");
    EXPECT_FALSE (converted.ok);
    EXPECT_EQ (converted.message, "Not a u-he preset (no #AM= marker).");
    EXPECT_EQ (out, nullptr);
}

// A pipe named like a preset is no preset: not listed, and loading it fails
// at once.
TEST_F (Pipes, NamedLikePresetsAreNotListedAndDoNotLoad)
{
    const std::vector<juce::File> pipes { presetRoot().getChildFile ("pipe.xml"), presetRoot().getChildFile ("Bank/pipe.xml") };
    for (const auto& pipe : pipes)
        makePipe (pipe);
    ptest::addPreset ("real.xml");

    EXPECT_EQ (manager().getAllPresetNames(), juce::StringArray ("real"));
    EXPECT_EQ (manager().getAllBankNames(), juce::StringArray ("Bank"));
    EXPECT_TRUE (manager().getPatchNamesInBank ("Bank").isEmpty());

    bool loaded = true;
    EXPECT_TRUE (returnsWithoutWaiting (pipes, [this, &loaded, &pipes] {
        loaded = manager().loadPresetFromBank ({}, "pipe") || manager().loadPresetFromBank ("Bank", "pipe")
                 || manager().applyPresetFile (pipes[0]);
    }));
    EXPECT_FALSE (loaded);
    EXPECT_EQ (manager().currentPresetName, "Init");
}

// A pipe where the factory marker goes is no marker: the empty folder is
// seeded, and the pipe stays.
TEST_F (Pipes, AtTheMarkerTheFolderIsSeededAndThePipeStays)
{
    const auto marker = presetRoot().getChildFile (PresetManager::kMarkerFileName);
    makePipe (marker);
    const auto zip = ptest::zipOf ({ { "Bank/A.xml", ptest::presetText ({ { "cutoff", "0.5" } }) } });
    EXPECT_TRUE (returnsWithoutWaiting ({ marker }, [this, &zip] { manager().seedFactoryPresets (zip.getData(), zip.getSize()); }));
    EXPECT_TRUE (presetRoot().getChildFile ("Bank/A.xml").existsAsFile());
    EXPECT_TRUE (isPipe (marker));
}
} // namespace
