/*
 * Checks that foreign and native preset files survive the whole path: importPresetFile copies them
 * in, the manager lists them, loadPresetFromBank applies them to the processor, and a render plays
 * them at the expected pitch. Each test gets a fresh processor from SetUp and writes its source
 * files into a separate sources folder. TearDown removes that folder along with the preset
 * folders. The first two tests check the parameter values and the measured pitch of sysex
 * programs. The third checks that a saved XML preset restores its values but leaves the global
 * volume alone.
 */
#include "PresetTestSupport.h"
#include "SignalMeasure.h"
#include "SysexFixtures.h"

#include <string>
#include <vector>

// Imported presets through the whole plug-in: imported, listed, loaded like any
// other preset, and played.
namespace
{
using ptest::presetRoot;
using sysfix::Bytes;
using sysfix::operator+=;

// Sample rate and block size shared by every render; half a second at this rate is 24000 samples,
// processed in 256-sample blocks.
constexpr double kRate = 48000.0;
constexpr int kBlock = 256;

// Writes the raw bytes under a sources folder beside the preset folder, so the import starts from
// a file that no preset listing shows yet.
juce::File sourceFile (const juce::String& name, const std::string& bytes)
{
    const auto file = ptest::home().getChildFile ("round-trip-sources").getChildFile (name);
    ptest::writeBytes (file, bytes);
    return file;
}

// The pitch the voice plays for a held note, after the attack has settled.
double playedFrequency (OndrixAudioProcessor& p, int note)
{
    // Activates before each measurement, so it works right after any load. It renders half a
    // second with a single note-on and counts zero crossings on the voice output, skipping the
    // first 0.2 s (9600 samples) of attack.
    prig::activate (p, kRate, kBlock);
    const int length = static_cast<int> (0.5 * kRate);
    const auto r = prig::render (p, length, kBlock, { prig::noteOn (0, note) });
    return measure::zeroCrossingFrequency (r.voice, kRate, static_cast<std::size_t> (0.2 * kRate));
}

class ImportRoundTrip : public ptest::CleanFolders
{
protected:
    void SetUp() override
    {
        ptest::CleanFolders::SetUp();
        processor = prig::makeStartingProcessor();
    }

    void TearDown() override
    {
        // The order is the reverse of SetUp: the processor goes first, then the sources folder,
        // then the base class's folder clean-up.
        processor.reset();
        ptest::home().getChildFile ("round-trip-sources").deleteRecursively();
        ptest::CleanFolders::TearDown();
    }

    PresetManager& manager() { return processor->presetManager; }

    std::unique_ptr<OndrixAudioProcessor> processor;
};

TEST_F (ImportRoundTrip, AProphetProgramLoadsAndPlaysItsOscillatorAnOctaveUp)
{
    // Oscillator A's saw alone, an octave up, filter open, full sustain.
    const auto program = sysfix::prophetProgram ({ { 0, 72 }, { 3, 1 }, { 14, 127 }, { 15, 0 }, { 17, 127 },
                                                     { 48, 127 }, { 19, 2 }, { 37, 0 } },
        "Octave Saw");
    // The program is sent as an edit-buffer message, and its name becomes the name of a loose
    // preset in the empty bank.
    const auto result = manager().importPresetFile (sourceFile ("p5.syx", sysfix::asString (sysfix::prophetEdit (program))));
    ASSERT_TRUE (result.ok) << result.message;
    ASSERT_TRUE (manager().getAllPresetNames().contains ("Octave Saw"));

    // Loading from bank "" reads that loose preset, and the manager is not dirty right after a
    // load. oscAFreq 12 is the octave in semitones, and oscillator B's mix stays at zero.
    ASSERT_TRUE (manager().loadPresetFromBank ("", "Octave Saw"));
    EXPECT_EQ (manager().currentPresetName, "Octave Saw");
    EXPECT_FALSE (manager().isDirty);
    EXPECT_FLOAT_EQ (prig::raw (*processor, "oscAFreq"), 12.0f);
    EXPECT_FLOAT_EQ (prig::raw (*processor, "mixOscB"), 0.0f);

    // A at 220 Hz sounds at 440 Hz.
    EXPECT_NEAR (playedFrequency (*processor, 57), 440.0, 440.0 * 0.01);
}

TEST_F (ImportRoundTrip, AVirusBankLoadsFromItsBankAndPlays)
{
    // Oscillator A (saw shape) a fifth up: 76 + 7; oscillator B silent.
    Bytes file;
    // Programs 0 and 1 are stored as two bank-1 single dumps in one file. The import files both
    // into one bank, reported as "Bank A". Program 0 is listed there as "001 Fifth".
    file += sysfix::virusSingle (sysfix::virusProgram ({ { 20, 83 }, { 17, 60 }, { 33, 0 }, { 36, 127 }, { 40, 127 },
                                                           { 61, 127 }, { 56, 127 } },
                                     "Fifth"),
        1, 0);
    file += sysfix::virusSingle (sysfix::virusProgram ({}, "Other"), 1, 1);
    const auto result = manager().importPresetFile (sourceFile ("virus.syx", sysfix::asString (file)));
    ASSERT_TRUE (result.ok) << result.message;
    ASSERT_EQ (result.bankName, "Bank A");

    ASSERT_TRUE (manager().loadPresetFromBank ("Bank A", "001 Fifth"));
    EXPECT_EQ (manager().currentBankName, "Bank A");
    // d[20] = 83 is 76 + 7, so oscAFreq reads 7 semitones. fxOn is on even though the program sets
    // no effect bytes.
    EXPECT_FLOAT_EQ (prig::raw (*processor, "oscAFreq"), 7.0f);
    EXPECT_FLOAT_EQ (prig::raw (*processor, "fxOn"), 1.0f);

    // A at 110 Hz, a fifth up: 164.81 Hz.
    EXPECT_NEAR (playedFrequency (*processor, 45), 164.814, 164.814 * 0.01);
}

TEST_F (ImportRoundTrip, OurOwnPresetComesBackWithItsValuesAndKeepsTheGlobals)
{
    // Four values are saved into a preset file outside the preset folder and then changed. Only
    // the import and load can bring the saved ones back.
    prig::setRaw (*processor, "cutoff", 0.31f);
    prig::setRaw (*processor, "oscBFreq", 5.0f);
    prig::setRaw (*processor, "distType", 3.0f);
    prig::setRaw (*processor, "volume", 0.4f);
    const auto document = manager().createPresetDocument();
    const auto file = ptest::home().getChildFile ("round-trip-sources").getChildFile ("Saved Elsewhere.xml");
    file.getParentDirectory().createDirectory();
    ASSERT_TRUE (PresetManager::writePresetFile (*document, file));

    prig::setRaw (*processor, "cutoff", 0.9f);
    prig::setRaw (*processor, "oscBFreq", -3.0f);
    prig::setRaw (*processor, "distType", 1.0f);
    prig::setRaw (*processor, "volume", 0.8f);

    ASSERT_TRUE (manager().importPresetFile (file).ok);
    ASSERT_TRUE (manager().loadPresetFromBank ("", "Saved Elsewhere"));
    EXPECT_FLOAT_EQ (prig::raw (*processor, "cutoff"), 0.31f);
    EXPECT_FLOAT_EQ (prig::raw (*processor, "oscBFreq"), 5.0f);
    EXPECT_FLOAT_EQ (prig::raw (*processor, "distType"), 3.0f);
    // cutoff, oscBFreq and distType return to their saved values, but volume keeps the 0.8 set
    // after saving, so loading does not take volume from the file.
    EXPECT_FLOAT_EQ (prig::raw (*processor, "volume"), 0.8f);
}
} // namespace
