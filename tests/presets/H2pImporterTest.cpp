/*
 * Tests H2pImporter directly. readSections splits preset text into sections of trimmed key and
 * value strings, and valueOf looks up a number with a fallback. describeSource reads only the
 * model marker. convert reads a file up to a bound, maps 76 values from a Repro-1 or Repro-5
 * preset onto a base ValueTree, and reports a Result. Fixtures write preset text into a per-test
 * folder and convert it against a copy of a StoreProcessor's state, so values set on the store
 * before a conversion show up in every parameter the mapping leaves alone. Parameterised suites
 * check single worked figures, whole files, refused files and the marker rules.
 */
#include "H2pImporter.h"
#include "PresetTestSupport.h"

#include <cmath>
#include <initializer_list>
#include <limits>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace
{
// One line of a preset's text: a key and its value in a section.
struct Entry
{
    // The name written after "#cm="; an empty one still gets a header of its own.
    const char* section;
    const char* key;
    const char* value;
};

// A preset text: marker, a few header lines the reader skips, then each
// entry's section header (when it changes) and its "key=value" line.
std::string presetTextOf (const char* model, const std::vector<Entry>& entries)
{
    // The reader skips the #Vers, #Endian and #nm lines like any other line starting with "#", so
    // they only make the text look like a saved preset.
    std::string text = std::string ("#AM=") + model + "\n#Vers=1\n#Endian=little\n#nm=12\n";
    std::string section;
    for (const auto& e : entries)
    {
        // The empty check matters for the first entry. section starts empty, so an entry in
        // section "" would otherwise get no header and land in "main"; with the check, { "", "K",
        // "1" } yields "#cm=\nK=1\n".
        if (section != e.section || section.empty())
            text += std::string ("#cm=") + e.section + "\n";
        section = e.section;
        text += std::string (e.key) + "=" + e.value + "\n";
    }
    // "$$$$" ends the values; the reader ignores anything after it.
    return text + "$$$$\n";
}

struct Conversion
{
    // Holds the reported model, name, message and count of mapped values.
    H2pImporter::Result result;
    // Left null by a conversion that fails before it writes output.
    std::unique_ptr<juce::XmlElement> out;

    // A parameter's written value; NaN when the output has no such parameter.
    double value (const char* id) const
    {
        // Guards against a failed conversion, whose output may be null; the function then returns
        // NaN like a missing id.
        if (out != nullptr)
            for (const auto* child : out->getChildIterator())
                if (child->getStringAttribute ("id") == id)
                    return child->getDoubleAttribute ("value", std::numeric_limits<double>::quiet_NaN());
        return std::numeric_limits<double>::quiet_NaN();
    }
};

// Each test writes its presets into a folder of its own in the test program's
// private home and converts them against the real parameter layout's state.
class H2pTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fresh, unused name per test, so fixture files never meet those of another test.
        folder = ptest::home().getNonexistentChildFile ("h2p-fixtures", "", false);
        ASSERT_TRUE (folder.createDirectory().wasOk());
    }

    // Removes the fixture files after each test.
    void TearDown() override { folder.deleteRecursively(); }

    // The file name also sets the preset name: "Soft Brass.h2p" is reported as "Soft Brass".
    juce::File write (const std::string& bytes, const char* fileName = "Preset.h2p")
    {
        const auto file = folder.getChildFile (fileName);
        ptest::writeBytes (file, bytes);
        return file;
    }

    Conversion convertFile (const juce::File& file, const juce::ValueTree& base)
    {
        Conversion c;
        // convert fills c.out through its reference argument and returns the Result beside it.
        c.result = H2pImporter::convert (file, base, c.out);
        return c;
    }

    Conversion convertText (const std::string& bytes, const char* fileName = "Preset.h2p")
    {
        // Takes the store's state at call time, so store.set calls made earlier in a test become
        // the base values.
        return convertFile (write (bytes, fileName), store.apvts.copyState());
    }

    juce::File folder;
    ptest::StoreProcessor store;
};

// Half a unit in the fourth decimal, so a figure worked out as 0.8711 passes for any value that
// rounds to it.
constexpr double kAbout = 5e-5; // the worked figures are given to four places
// With EXPECT_NEAR a zero tolerance demands the exact value, used where the mapping lands on a
// whole number or a limit.
constexpr double kExact = 0.0;

//==============================================================================
// (section, key, value) lines to one parameter's value.
struct ValueCase
{
    // Printed by PrintTo when a case fails; the suite's test names are the default index numbers.
    const char* name;
    // The marker value, R1 or R5, which chooses the model's scales.
    const char* model;
    // Cases that test a fallback still add an unrelated key such as OscA Oct, because a file that
    // yields no value is refused.
    std::vector<Entry> entries;
    // The output parameter whose written value is checked.
    const char* id;
    // For pitch, (Oct − 1) × 12 + Freq semitones fits every case: Oct 0 with Freq 5 gives −7, and
    // Oct 3 with Freq 20 gives 44, which is limited to 24.
    double expected;
    // Either kExact, kAbout for figures worked to four places, or 1e-12 where floating-point
    // division leaves a tiny remainder, such as −80/100.
    double tolerance;
};

// Lets gtest show a failing case by its name instead of its fields.
void PrintTo (const ValueCase& c, std::ostream* os) { *os << c.name; }

class MappedValue : public H2pTest, public testing::WithParamInterface<ValueCase>
{
};

TEST_P (MappedValue, WorkedFigure)
{
    const auto& c = GetParam();
    const auto conversion = convertText (presetTextOf (c.model, c.entries));
    // Stops on a refused conversion and prints the importer's message, since the value check would
    // be meaningless.
    ASSERT_TRUE (conversion.result.ok) << conversion.result.message;
    // mapped is 76 even when the preset holds a single key, so it counts parameters written, not
    // keys read.
    EXPECT_EQ (conversion.result.mapped, 76);
    // The value helper returns NaN for a missing parameter, so an absent output fails here as
    // well.
    EXPECT_NEAR (conversion.value (c.id), c.expected, c.tolerance);
}

// -10^400, and 50 written with 400 digits and an exponent that brings it back.
const std::string kLongNegativeInteger = "-1" + std::string (400, '0');
// 5 × 10^400 × 10^−399 = 50, so the digits must not be read as infinite before the exponent is
// applied; a cutoff of 50 gives 0.5.
const std::string kLongMantissa = "5" + std::string (400, '0') + "e-399";

// Marker values recognised for the two convertible models.
const char* const R1 = "Repro-1";
const char* const R5 = "Repro-5";

// The cases fit the following rules. Pulse width is 1 − PWidth/100, with 50 when missing. Sync 1
// gives syncMode 1 and 0 gives 2. Cutoff is Cutoff/100 on Repro-1 and (Cutoff − 20)/100 on
// Repro-5, clamped to 0 and 1, so 60 gives 0.6 and 0.4. Repro-5 resonance adds 0.035. A Repro-1
// mod switch v gives 2 − v. Repro-5 routes give 0 for wheel only, 1 for none, 2 for direct only
// and 3 for both. OscB depth is the geometric mean of its waveform factors: sqrt(0.1336 × 0.1572)
// = 0.1449.
INSTANTIATE_TEST_SUITE_P (
    H2p, MappedValue,
    testing::Values (
        // Oscillator pitch and fine tune.
        ValueCase { "OctaveTwo", R1, { { "OscA", "Oct", "2" } }, "oscAFreq", 12, kExact },
        ValueCase { "PitchLimitedUp", R1, { { "OscA", "Oct", "3" }, { "OscA", "Freq", "20" } }, "oscAFreq", 24, kExact },
        ValueCase { "OctaveLimitedDown", R1, { { "OscA", "Oct", "-5" }, { "OscA", "Freq", "0" } }, "oscAFreq", -12, kExact },
        ValueCase { "OscBPitch", R5, { { "OscB", "Oct", "0" }, { "OscB", "Freq", "5" } }, "oscBFreq", -7, kExact },
        ValueCase { "FineDifference", R1, { { "OscA", "Fine", "30" }, { "OscB", "Fine", "-50" } }, "oscBFine", -0.8, 1e-12 },
        // Pulse width runs the other way.
        ValueCase { "PulseWidthZero", R1, { { "OscA", "PWidth", "0" } }, "oscAPW", 1, kExact },
        ValueCase { "PulseWidthFull", R1, { { "OscA", "PWidth", "100" } }, "oscAPW", 0, kExact },
        ValueCase { "PulseWidthMissing", R1, { { "OscA", "Oct", "1" } }, "oscAPW", 0.5, kExact },
        ValueCase { "SyncOn", R1, { { "OscA", "Sync", "1" } }, "syncMode", 1, kExact },
        ValueCase { "SyncOff", R1, { { "OscA", "Sync", "0" } }, "syncMode", 2, kExact },
        // The Repro-5 filter's cutoff scale and its envelope correction.
        ValueCase { "R5CutoffLow", R5, { { "Filter", "Cutoff", "10" }, { "Filter", "EnvAmt", "50" } }, "cutoff", 0, kExact },
        ValueCase { "R5EnvLow", R5, { { "Filter", "Cutoff", "10" }, { "Filter", "EnvAmt", "50" } }, "filtEnvAmt", 0.3194, kAbout },
        ValueCase { "R5CutoffMid", R5, { { "Filter", "Cutoff", "60" }, { "Filter", "EnvAmt", "50" } }, "cutoff", 0.4, 1e-12 },
        ValueCase { "R5EnvMid", R5, { { "Filter", "Cutoff", "60" }, { "Filter", "EnvAmt", "50" } }, "filtEnvAmt", 0.4205, kAbout },
        ValueCase { "R5CutoffHigh", R5, { { "Filter", "Cutoff", "130" }, { "Filter", "EnvAmt", "50" } }, "cutoff", 1, kExact },
        ValueCase { "R5EnvHigh", R5, { { "Filter", "Cutoff", "130" }, { "Filter", "EnvAmt", "50" } }, "filtEnvAmt", 0.5216, kAbout },
        ValueCase { "R1CutoffLow", R1, { { "Filter", "Cutoff", "10" }, { "Filter", "EnvAmt", "50" } }, "cutoff", 0.1, 1e-12 },
        ValueCase { "R1EnvLow", R1, { { "Filter", "Cutoff", "10" }, { "Filter", "EnvAmt", "50" } }, "filtEnvAmt", 0.5, kExact },
        ValueCase { "R1CutoffMid", R1, { { "Filter", "Cutoff", "60" }, { "Filter", "EnvAmt", "50" } }, "cutoff", 0.6, 1e-12 },
        ValueCase { "R1CutoffHigh", R1, { { "Filter", "Cutoff", "130" }, { "Filter", "EnvAmt", "50" } }, "cutoff", 1, kExact },
        ValueCase { "R1EnvHigh", R1, { { "Filter", "Cutoff", "130" }, { "Filter", "EnvAmt", "50" } }, "filtEnvAmt", 0.5, kExact },
        ValueCase { "R5ResonanceFloor", R5, { { "Filter", "Reso", "0" } }, "resonance", 0.035, 1e-12 },
        ValueCase { "R1Resonance", R1, { { "Filter", "Reso", "0" } }, "resonance", 0, kExact },
        // Repro-5 knob curves carried over to Repro-1 positions.
        ValueCase { "R5FiltDecayZero", R5, { { "FEnv", "Dec", "0" } }, "filtDecay", 0.5808, kAbout },
        ValueCase { "R5FiltDecayFifty", R5, { { "FEnv", "Dec", "50" } }, "filtDecay", 0.5808, kAbout },
        ValueCase { "R5FiltDecay75", R5, { { "FEnv", "Dec", "75" } }, "filtDecay", 0.8711, kAbout },
        ValueCase { "R5FiltDecayFull", R5, { { "FEnv", "Dec", "100" } }, "filtDecay", 1, kExact },
        ValueCase { "R1FiltDecay", R1, { { "FEnv", "Dec", "75" } }, "filtDecay", 0.75, kExact },
        ValueCase { "R5AmpDecayZero", R5, { { "AEnv", "Dec", "0" } }, "ampDecay", 0, kExact },
        ValueCase { "R5AmpDecay20", R5, { { "AEnv", "Dec", "20" } }, "ampDecay", 0, kExact },
        ValueCase { "R5AmpDecay30", R5, { { "AEnv", "Dec", "30" } }, "ampDecay", 0.3333, kAbout },
        ValueCase { "R5AmpDecay50", R5, { { "AEnv", "Dec", "50" } }, "ampDecay", 0.6, kExact },
        ValueCase { "R5AmpDecayFull", R5, { { "AEnv", "Dec", "100" } }, "ampDecay", 1, kExact },
        ValueCase { "R5LfoZero", R5, { { "LFO", "Freq", "0" } }, "lfoFreq", 0, kExact },
        ValueCase { "R5Lfo45", R5, { { "LFO", "Freq", "45" } }, "lfoFreq", 0.4182, kAbout },
        ValueCase { "R5LfoFull", R5, { { "LFO", "Freq", "100" } }, "lfoFreq", 0.9804, kAbout },
        ValueCase { "R1LfoFull", R1, { { "LFO", "Freq", "100" } }, "lfoFreq", 1, kExact },
        // Repro-5 modulation: direct (velocity) and wheel sources per destination.
        ValueCase { "R5BothSources", R5, { { "OscA", "VModFM", "1" }, { "OscA", "GModFM", "1" } }, "mmToOscAFreq", 3, kExact },
        ValueCase { "R5WheelSource", R5, { { "OscA", "GModFM", "1" } }, "mmToOscAFreq", 0, kExact },
        ValueCase { "R5NoSource", R5, { { "OscA", "Oct", "1" } }, "mmToOscAFreq", 1, kExact },
        ValueCase { "R5LimitsClosed", R5, { { "GMod", "UppLim", "30" }, { "GMod", "LowLim", "30" } }, "mmLfoRoute", 1, kExact },
        ValueCase { "R5LimitsOpen", R5, { { "GMod", "UppLim", "100" }, { "GMod", "LowLim", "0" } }, "mmLfoRoute", 0, kExact },
        ValueCase { "R5SourceMixFull", R5, { { "GMod", "SrcMix", "100" } }, "mmLfoAmt", 0, kExact },
        ValueCase { "R1LfoWheel", R1, { { "Mod", "LfoDW", "1" } }, "mmLfoRoute", 0, kExact },
        ValueCase { "R1LfoRouteMissing", R1, { { "Mod", "LfoAmt", "10" } }, "mmLfoRoute", 1, kExact },
        ValueCase { "R1SwitchDirect", R1, { { "OscB", "PWM", "0" } }, "mmToOscBPw", 2, kExact },
        ValueCase { "R1SwitchWheel", R1, { { "Filter", "ModDW", "2" } }, "mmToFilter", 0, kExact },
        // Modulation depth scaled by oscillator B's waveforms: saw and pulse with
        // both target kinds; no waveform passes the amount.
        ValueCase { "OscBScaleSawPulse", R1,
            { { "OscA", "FM", "0" }, { "OscA", "PWM", "2" }, { "OscB", "SawOn", "1" }, { "OscB", "RectOn", "1" },
                { "Mod", "OscBAmt", "100" } },
            "mmOscBAmt", 0.1449, kAbout },
        ValueCase { "OscBScaleTrianglePitch", R1,
            { { "OscA", "FM", "0" }, { "OscB", "TriOn", "1" }, { "Mod", "OscBAmt", "100" } }, "mmOscBAmt", 0.6651, 1e-12 },
        ValueCase { "OscBScalePulseOther", R5,
            { { "OscA", "VModPWM", "1" }, { "OscB", "RectOn", "1" }, { "VMod", "OscBAmt", "100" } }, "mmOscBAmt", 0.4691, 1e-12 },
        ValueCase { "OscBScaleNoTarget", R1, { { "OscB", "SawOn", "1" }, { "Mod", "OscBAmt", "50" } }, "mmOscBAmt", 0.5, 1e-12 },
        ValueCase { "OscBScaleNone", R1, { { "OscA", "FM", "0" }, { "Mod", "OscBAmt", "40" } }, "mmOscBAmt", 0.4, 1e-12 },
        // Effects.
        ValueCase { "DelayReference", R1,
            { { "Lyrebrd", "Sync", "2" }, { "Lyrebrd", "Mode", "1" }, { "Lyrebrd", "Time", "2" }, { "Lyrebrd", "Regen", "0" },
                { "Lyrebrd", "Mix", "30" }, { "Lyrebrd", "Mod", "0" }, { "Lyrebrd", "Flave", "0" } },
            "dlyOn", 0, kExact },
        ValueCase { "DelayNearReference", R1,
            { { "Lyrebrd", "Sync", "2.04" }, { "Lyrebrd", "Mode", "1" }, { "Lyrebrd", "Time", "2" },
                { "Lyrebrd", "Regen", "0" }, { "Lyrebrd", "Mix", "30" }, { "Lyrebrd", "Mod", "0" }, { "Lyrebrd", "Flave", "0" } },
            "dlyOn", 0, kExact },
        ValueCase { "DelayOffReference", R1,
            { { "Lyrebrd", "Sync", "2.06" }, { "Lyrebrd", "Mode", "1" }, { "Lyrebrd", "Time", "2" },
                { "Lyrebrd", "Regen", "0" }, { "Lyrebrd", "Mix", "30" }, { "Lyrebrd", "Mod", "0" }, { "Lyrebrd", "Flave", "0" } },
            "dlyOn", 1, kExact },
        ValueCase { "ReverbReferenceD", R5,
            { { "Drench", "Pre", "112" }, { "Drench", "Decay", "19" }, { "Drench", "Tone", "12" }, { "Drench", "Mix", "19" } },
            "revOn", 0, kExact },
        ValueCase { "ReverbReferenceB", R5,
            { { "Drench", "Pre", "0" }, { "Drench", "Decay", "68" }, { "Drench", "Tone", "-12" }, { "Drench", "Mix", "25" } },
            "revOn", 0, kExact },
        ValueCase { "SpreadHalfMode", R1, { { "Lyrebrd", "Mode", "1.5" } }, "dlySpread", 75, kExact },
        ValueCase { "SpreadModeTwoAndHalf", R1, { { "Lyrebrd", "Mode", "2.5" } }, "dlySpread", 100, kExact },
        ValueCase { "SpreadModeAbove", R1, { { "Lyrebrd", "Mode", "7" } }, "dlySpread", 100, kExact },
        ValueCase { "SpreadModeBelow", R1, { { "Lyrebrd", "Mode", "-3" } }, "dlySpread", 0, kExact },
        ValueCase { "DelayRegenHalf", R1, { { "Lyrebrd", "Regen", "38" } }, "dlyRegen", 50, kExact },
        ValueCase { "DelayRegenThreeQuarters", R5, { { "Lyrebrd", "Regen", "57" } }, "dlyRegen", 75, kExact },
        ValueCase { "DelayRegenFull", R1, { { "Lyrebrd", "Regen", "76" } }, "dlyRegen", 100, kExact },
        ValueCase { "DelayRegenLimited", R1, { { "Lyrebrd", "Regen", "100" } }, "dlyRegen", 100, kExact },
        ValueCase { "DelayTimeLongest", R1, { { "Lyrebrd", "Time", "8" } }, "dlyTime", 100, kExact },
        ValueCase { "DelayTimeLimited", R1, { { "Lyrebrd", "Time", "0" } }, "dlyTime", 0, kExact },
        ValueCase { "PreDelayLimited", R1, { { "Drench", "Pre", "100" } }, "revPre", 170, kExact },
        ValueCase { "ToneDarkest", R1, { { "Drench", "Tone", "-100" } }, "revFocus", 0, kExact },
        ValueCase { "ToneBrightest", R1, { { "Drench", "Tone", "100" } }, "revFocus", 100, kExact },
        ValueCase { "BassCut", R1, { { "ResQ", "BassG", "-18" } }, "resqBassA", 0, kExact },
        ValueCase { "BassCutSwitchesEq", R1, { { "ResQ", "BassG", "-18" } }, "resqOn", 1, kExact },
        ValueCase { "BassBoost", R1, { { "ResQ", "BassG", "18" } }, "resqBassA", 100, kExact },
        ValueCase { "GainLimited", R1, { { "ResQ", "BassG", "30" } }, "resqBassA", 100, kExact },
        ValueCase { "RipplesAtThreshold", R1, { { "Jaws", "Ripples", "0.05" } }, "distOn", 0, kExact },
        ValueCase { "RipplesBeyond", R1, { { "Jaws", "Ripples", "-0.06" } }, "distOn", 1, kExact },
        // Values that are not finite numbers count as absent (cutoff falls back to 100).
        ValueCase { "NanIsAbsent", R1, { { "Filter", "Cutoff", "nan" } }, "cutoff", 1, kExact },
        ValueCase { "InfinityIsAbsent", R1, { { "Filter", "Cutoff", "-inf" } }, "cutoff", 1, kExact },
        ValueCase { "OverflowIsAbsent", R1, { { "OscA", "Freq", "1e999" }, { "OscA", "Oct", "1" } }, "oscAFreq", 0, kExact },
        ValueCase { "NanModeIsAbsent", R1, { { "Lyrebrd", "Mode", "NaN" } }, "dlySpread", 50, kExact },
        // Numbers far beyond a double's range: infinite ones are absent, tiny ones 0.
        ValueCase { "LongExponentIsAbsent", R1, { { "Filter", "Cutoff", "-1e99999999999999" } }, "cutoff", 1, kExact },
        ValueCase { "LongIntegerIsAbsent", R1, { { "Filter", "Cutoff", kLongNegativeInteger.c_str() } }, "cutoff", 1, kExact },
        ValueCase { "LongNegativeExponentIsZero", R1, { { "Filter", "Cutoff", "5e-99999999999999" } }, "cutoff", 0, kExact },
        ValueCase { "ZeroWithLongExponentIsZero", R1, { { "Filter", "Cutoff", "0.000e99999999999999" } }, "cutoff", 0, kExact },
        ValueCase { "LongMantissaWithinRange", R1, { { "Filter", "Cutoff", kLongMantissa.c_str() } }, "cutoff", 0.5, 1e-12 },
        // Text that is no number reads as 0, not as the fallback.
        ValueCase { "LettersReadZero", R1, { { "Filter", "Cutoff", "open" } }, "cutoff", 0, kExact },
        ValueCase { "LeadingNumber", R1, { { "Filter", "Cutoff", "42.5dB" } }, "cutoff", 0.425, 1e-12 }));

//==============================================================================
// Whole files: each model, all 76 values worked out by hand.
struct Expected
{
    // A parameter id in the converted output.
    const char* id;
    // The hand-worked value, compared within 1e-9.
    double value;
};

// Checks each listed parameter and names it in any failure message; a parameter missing from the
// output reads as NaN and fails.
void expectValues (const Conversion& c, std::initializer_list<Expected> expected)
{
    for (const auto& e : expected)
        EXPECT_NEAR (c.value (e.id), e.value, 1e-9) << e.id;
}

// Uses CRLF endings and extra header lines. A "//" line holding "=" is not read as a value, a
// blank line comes before the end marker, and the Filter block after "$$$$" must be ignored, so
// cutoff stays 0.62 rather than 0.05.
const char* const kRepro1File = "#AM=Repro-1\r\n"
                                "#Vers=1\r\n"
                                "#Endian=little\r\n"
                                "#nm=24\r\n"
                                "#ms=none\r\n"
                                "#ms=ModWhl\r\n"
                                "#cm=main\r\n"
                                "CcOp=Repro-1\r\n"
                                "// a comment = not a value\r\n"
                                "#cm=OscA\r\n"
                                "Oct=2\r\nFreq=-3.00\r\nFine=10.00\r\nSawOn=1\r\nRectOn=0\r\nPWidth=25.00\r\nSync=1\r\n"
                                "FM=0\r\nPWM=1\r\n"
                                "#cm=OscB\r\n"
                                "Oct=1\r\nFreq=7.00\r\nFine=-15.00\r\nSawOn=1\r\nTriOn=0\r\nRectOn=1\r\nLowFrq=0\r\n"
                                "KPitch=1\r\nPWidth=60.00\r\nFM=1\r\nPWM=2\r\n"
                                "#cm=MIX\r\nOscA=80.00\r\nOscB=45.00\r\nNoise=5.00\r\n"
                                "#cm=Filter\r\nCutoff=62.00\r\nReso=38.00\r\nEnvAmt=44.00\r\nKeyAmt=50.00\r\nModDW=1\r\n"
                                "#cm=FEnv\r\nAtk=3.00\r\nDec=41.00\r\nSus=20.00\r\nRel=30.00\r\n"
                                "#cm=AEnv\r\nAtk=0.00\r\nDec=55.00\r\nSus=70.00\r\nRel=25.00\r\n"
                                "#cm=LFO\r\nFreq=33.00\r\nTriang=0\r\nSqre=1\r\nInvSaw=0\r\n"
                                "#cm=Mod\r\nLfoAmt=12.00\r\nOscBAmt=30.00\r\nEnvAmt=0.00\r\nLfoDW=1\r\nOscBDW=0\r\nEnvDW=0\r\n"
                                "#cm=Amp\r\nVol=80.00\r\n"
                                "#cm=MIDI\r\nGlide=15.00\r\nGldMode=1\r\n"
                                "#cm=Lyrebrd\r\nSync=2\r\nMode=1\r\nTime=2.00\r\nRegen=0.00\r\nMix=30.00\r\nMod=0.00\r\nFlave=0\r\n"
                                "#cm=Drench\r\nPre=10.00\r\nDecay=60.00\r\nTone=-20.00\r\nMix=18.00\r\n"
                                "#cm=Jaws\r\nRipples=0.00\r\nFolds=35.00\r\n"
                                "#cm=ResQ\r\nBassG=6.00\r\nMidG=0.00\r\nHighG=-3.00\r\nBassF=30.00\r\nMidF=55.00\r\nHighF=80.00\r\n"
                                "\r\n"
                                "$$$$\r\n"
                                "#cm=Filter\r\nCutoff=5\r\n";

// Every one of the 76 mapped values is checked against Repro-1 input, alongside parameters the
// mapping leaves alone.
TEST_F (H2pTest, Repro1FileConvertsEveryParameter)
{
    // Parameters outside the mapping keep the base's values.
    store.set ("masterTune", 1.0f);
    store.set ("ensDepth", 600.0f);
    store.set ("arpDirection", 2.0f);

    const auto c = convertText (kRepro1File, "Soft Brass.h2p");
    ASSERT_TRUE (c.result.ok);
    EXPECT_EQ (c.result.message, "");
    EXPECT_EQ (c.result.model, H2pImporter::kRepro1);
    EXPECT_EQ (c.result.source, "Repro-1");
    EXPECT_EQ (c.result.presetName, "Soft Brass");
    // 76 values are mapped, yet the output carries every parameter, because the rest are copied
    // from the base.
    EXPECT_EQ (c.result.mapped, 76);
    ASSERT_NE (c.out, nullptr);
    EXPECT_EQ (c.out->getTagName(), "PARAMETERS");
    EXPECT_EQ (c.out->getNumChildElements(), params::kNumParameters);

    // For example, oscAFreq is (2 − 1) × 12 − 3 = 9, dlyTime is (2 − 1)/7 × 100, revFocus is (−20
    // + 100)/2 = 40, and resqBassA is (6 + 18)/36 × 100.
    expectValues (c, {
                         { "oscAFreq", 9 },
                         { "oscBFreq", 7 },
                         { "oscBFine", -0.25 },
                         { "oscASaw", 1 },
                         { "oscAPulse", 0 },
                         { "oscBSaw", 1 },
                         { "oscBPulse", 1 },
                         { "oscBTri", 0 },
                         { "oscBLo", 0 },
                         { "oscBKbd", 1 },
                         { "oscAPW", 0.75 },
                         { "oscBPW", 0.4 },
                         { "syncMode", 1 },
                         { "mixOscA", 0.8 },
                         { "mixOscB", 0.45 },
                         { "mixNoise", 0.05 },
                         { "cutoff", 0.62 },
                         { "filtEnvAmt", 0.44 },
                         { "resonance", 0.38 },
                         { "filtKbdAmount", 0.5 },
                         { "filtAttack", 0.03 },
                         { "filtDecay", 0.41 },
                         { "filtSustain", 0.2 },
                         { "filtRelease", 0.3 },
                         { "ampAttack", 0 },
                         { "ampDecay", 0.55 },
                         { "ampSustain", 0.7 },
                         { "ampRelease", 0.25 },
                         { "lfoFreq", 0.33 },
                         { "lfoTri", 0 },
                         { "lfoPulse", 1 },
                         { "lfoSaw", 0 },
                         // OscA FM direct (pitch) and OscB PWM on the wheel (other): saw + pulse,
                         // geometric mean of 0.1336 and 0.1572, times 0.3.
                         { "mmLfoAmt", 0.12 },
                         { "mmOscBAmt", 0.0434761175819553 },
                         { "mmFilEnvAmt", 0 },
                         { "mmLfoRoute", 0 },
                         { "mmOscBRoute", 1 },
                         { "mmFilEnvRoute", 1 },
                         { "mmToOscAFreq", 2 },
                         { "mmToOscAPw", 1 },
                         { "mmToOscBFreq", 1 },
                         { "mmToOscBPw", 0 },
                         { "mmToFilter", 1 },
                         { "volume", 0.8 },
                         { "glide", 0.15 },
                         { "glideAuto", 1 },
                         { "vintageAmount", 1 },
                         { "arpOn", 0 },
                         // The delay holds a reference setting: off.
                         { "dlyOn", 0 },
                         { "dlySpread", 50 },
                         { "dlyTime", 100.0 / 7.0 },
                         { "dlyRegen", 0 },
                         { "dlyMix", 30 },
                         { "dlyMod", 0 },
                         { "revOn", 1 },
                         { "revPre", 25 },
                         { "revDecay", 60 },
                         { "revFocus", 40 },
                         { "revMix", 18 },
                         { "distOn", 0 },
                         { "distType", 3 },
                         { "distAmt", 35 },
                         { "distTone", 100 },
                         { "distRate", 0 },
                         { "distCrush", 0 },
                         { "resqOn", 1 },
                         { "resqBassF", 30 },
                         { "resqMidF", 55 },
                         { "resqHighF", 80 },
                         { "resqBassA", 24.0 / 36.0 * 100 },
                         { "resqMidA", 50 },
                         { "resqHighA", 15.0 / 36.0 * 100 },
                         { "procOn", 0 },
                         { "analogOn", 0 },
                         { "ensemble", 0 },
                         { "fxOn", 1 },
                         { "masterTune", 1 },
                         { "ensDepth", 600 },
                         { "arpDirection", 2 },
                     });
}

// Uses LF endings, covers Repro-5 modulation with separate direct and wheel keys, and has no
// Lyrebrd or ResQ sections; the line after "$$$$" is never read.
const char* const kRepro5File = "#AM=Repro-5\n"
                                "#Vers=1\n"
                                "#cm=OscA\n"
                                "Oct=1\nFreq=0.00\nFine=0.00\nSawOn=0\nRectOn=1\nPWidth=40.00\nSync=0\n"
                                "VModFM=1\nVModPWM=0\nGModFM=0\nGModPWM=1\n"
                                "#cm=OscB\n"
                                "Oct=0\nFreq=5.00\nFine=8.00\nSawOn=0\nTriOn=1\nRectOn=0\nLowFrq=1\nKPitch=0\n"
                                "PWidth=50.00\nGModFM=1\nGModPWM=0\n"
                                "#cm=MIX\nOscA=100.00\nOscB=60.00\nNoise=0.00\n"
                                "#cm=Filter\nCutoff=70.00\nReso=20.00\nEnvAmt=30.00\nKeyAmt=100.00\nVMod=1\nGMod=1\n"
                                "#cm=FEnv\nAtk=10.00\nDec=75.00\nSus=0.00\nRel=40.00\n"
                                "#cm=AEnv\nAtk=2.00\nDec=50.00\nSus=100.00\nRel=35.00\n"
                                "#cm=LFO\nFreq=45.00\nTriang=1\nSqre=0\nInvSaw=1\n"
                                "#cm=VMod\nOscBAmt=50.00\nEnvAmt=20.00\n"
                                "#cm=GMod\nLowLim=10.00\nUppLim=80.00\nSrcMix=25.00\n"
                                "#cm=Amp\nVol=90.00\n"
                                "#cm=MIDI\nGlide=0.00\nGldMode=0\n"
                                "#cm=Drench\nPre=112\nDecay=19\nTone=12\nMix=19\n"
                                "#cm=Jaws\nRipples=-0.5\nFolds=60\n"
                                "$$$$\n"
                                "AAECAwQFBgc=\n";

TEST_F (H2pTest, Repro5FileConvertsEveryParameter)
{
    // An upper-case .H2P extension is stripped from the preset name just like .h2p.
    const auto c = convertText (kRepro5File, "Glass Keys.H2P");
    ASSERT_TRUE (c.result.ok);
    EXPECT_EQ (c.result.model, H2pImporter::kRepro5);
    EXPECT_EQ (c.result.source, "Repro-5");
    EXPECT_EQ (c.result.presetName, "Glass Keys");
    EXPECT_EQ (c.result.mapped, 76);

    // For example, resonance 20 gives 0.2 + 0.035 = 0.235, revFocus is (12 + 100)/2 = 56, and
    // Filter VMod=1 with GMod=1 gives mmToFilter 3.
    expectValues (c, {
                         { "oscAFreq", 0 },
                         { "oscBFreq", -7 },
                         { "oscBFine", 0.08 },
                         { "oscASaw", 0 },
                         { "oscAPulse", 1 },
                         { "oscBSaw", 0 },
                         { "oscBPulse", 0 },
                         { "oscBTri", 1 },
                         { "oscBLo", 1 },
                         { "oscBKbd", 0 },
                         { "oscAPW", 0.6 },
                         { "oscBPW", 0.5 },
                         { "syncMode", 2 },
                         { "mixOscA", 1 },
                         { "mixOscB", 0.6 },
                         { "mixNoise", 0 },
                         // Cutoff 70 sits at 50 on the Repro-1 scale; the envelope amount is scaled.
                         { "cutoff", 0.5 },
                         { "filtEnvAmt", 0.25232014948614143 },
                         { "resonance", 0.235 },
                         { "filtKbdAmount", 1 },
                         { "filtAttack", 0.1 },
                         { "filtSustain", 0 },
                         { "filtRelease", 0.4 },
                         { "ampAttack", 0.02 },
                         { "ampDecay", 0.6 },
                         { "ampSustain", 1 },
                         { "ampRelease", 0.35 },
                         { "lfoTri", 1 },
                         { "lfoPulse", 0 },
                         { "lfoSaw", 1 },
                         // Triangle only, pitch and filter targets: 0.5 x sqrt(0.6651 x 0.6492).
                         { "mmOscBAmt", 0.3285509549521961 },
                         { "mmFilEnvAmt", 0.2 },
                         { "mmLfoAmt", 0.6 },
                         { "mmLfoRoute", 0 },
                         { "mmOscBRoute", 1 },
                         { "mmFilEnvRoute", 1 },
                         { "mmToOscAFreq", 2 },
                         { "mmToOscAPw", 0 },
                         { "mmToOscBFreq", 0 },
                         { "mmToOscBPw", 1 },
                         { "mmToFilter", 3 },
                         { "volume", 0.9 },
                         { "glide", 0 },
                         { "glideAuto", 0 },
                         { "vintageAmount", 1 },
                         { "arpOn", 0 },
                         // No delay section: all zero matches no reference, so the delay is on.
                         { "dlyOn", 1 },
                         { "dlySpread", 50 },
                         { "dlyTime", 0 },
                         { "dlyRegen", 0 },
                         { "dlyMix", 0 },
                         { "dlyMod", 0 },
                         // The reverb holds a reference setting: off; its pre-delay is limited.
                         { "revOn", 0 },
                         { "revPre", 170 },
                         { "revDecay", 19 },
                         { "revFocus", 56 },
                         { "revMix", 19 },
                         { "distOn", 1 },
                         { "distType", 3 },
                         { "distAmt", 60 },
                         { "distTone", 100 },
                         { "distRate", 0 },
                         { "distCrush", 0 },
                         { "resqOn", 0 },
                         { "resqBassF", 25 },
                         { "resqMidF", 50 },
                         { "resqHighF", 75 },
                         { "resqBassA", 50 },
                         { "resqMidA", 50 },
                         { "resqHighA", 50 },
                         { "procOn", 0 },
                         { "analogOn", 0 },
                         { "ensemble", 0 },
                         { "fxOn", 1 },
                     });
    // Checked apart from the list because these figures are worked to four places only, and
    // expectValues demands 1e-9.
    EXPECT_NEAR (c.value ("filtDecay"), 0.8711, kAbout);
    EXPECT_NEAR (c.value ("lfoFreq"), 0.4182, kAbout);
}

// With no Lyrebrd, Drench, Jaws or ResQ section, each effect parameter gets a fixed fallback; the
// Repro-1 oscillator key just keeps the file from being refused.
TEST_F (H2pTest, PresetWithoutEffectSectionsGetsEffectFallbacks)
{
    const auto c = convertText (presetTextOf (R1, { { "OscA", "Oct", "1" } }));
    ASSERT_TRUE (c.result.ok);
    expectValues (c, {
                         { "dlyOn", 1 },
                         { "dlySpread", 50 },
                         { "dlyTime", 0 },
                         { "dlyRegen", 0 },
                         { "dlyMix", 0 },
                         { "dlyMod", 0 },
                         { "revOn", 1 },
                         { "revPre", 0 },
                         { "revDecay", 50 },
                         { "revFocus", 50 },
                         { "revMix", 0 },
                         { "distOn", 0 },
                         { "distType", 3 },
                         { "distAmt", 0 },
                         { "distTone", 100 },
                         { "distRate", 0 },
                         { "distCrush", 0 },
                         { "resqOn", 0 },
                         { "resqBassF", 25 },
                         { "resqMidF", 50 },
                         { "resqHighF", 75 },
                         { "resqBassA", 50 },
                         { "resqMidA", 50 },
                         { "resqHighA", 50 },
                         { "procOn", 0 },
                         { "analogOn", 0 },
                         { "ensemble", 0 },
                         { "fxOn", 1 },
                     });
}

// A preset whose every mapped key is not a finite number converts exactly like
// one that holds none of them: nothing non-finite reaches the output.
TEST_F (H2pTest, NonFiniteValuesConvertLikeMissingOnes)
{
    // Runs once for each value a double cannot hold finitely; "1e400" overflows on reading.
    for (const char* bad : { "=nan\n", "=inf\n", "=-inf\n", "=1e400\n" })
    {
        std::string text;
        for (const auto& line : juce::StringArray::fromLines (juce::String (kRepro5File)))
        {
            // Header lines, the end marker and lines without "=" are copied unchanged. Every other
            // line keeps its key and takes the bad value, including the line after "$$$$", which
            // is never read anyway.
            if (line.startsWith ("#") || line.startsWith ("$") || ! line.containsChar ('='))
                text += line.toStdString() + "\n";
            else
                text += line.upToFirstOccurrenceOf ("=", false, false).toStdString() + bad;
        }
        const auto poisonedConversion = convertText (text, "Poisoned.h2p");
        // A Repro-5 preset whose only key is one no mapping reads, so every mapped parameter takes
        // its fallback.
        const auto plain = convertText (presetTextOf (R5, { { "Unused", "Key", "1" } }), "Plain.h2p");
        ASSERT_TRUE (poisonedConversion.result.ok);
        ASSERT_TRUE (plain.result.ok);
        EXPECT_EQ (poisonedConversion.result.mapped, 76);
        // The second argument false makes the comparison look only at element and attribute
        // content, not at whitespace or formatting, so both outputs must match value for value.
        EXPECT_TRUE (poisonedConversion.out->isEquivalentTo (plain.out.get(), false)) << bad;
        // Also rules out any non-finite value reaching a parameter the mapping leaves alone.
        for (const auto* child : poisonedConversion.out->getChildIterator())
            EXPECT_TRUE (std::isfinite (child->getDoubleAttribute ("value"))) << child->getStringAttribute ("id");
    }
}

//==============================================================================
// Files that are not convertible, and the reader's rules for the marker.
struct FileCase
{
    // Shown by PrintTo and used for nothing else; the test names are indices.
    const char* name;
    // std::string, so cases can hold zero bytes and long generated text.
    std::string text;
    bool ok;
    // 1 for Repro-1 and 2 for Repro-5 here; 0 when the marker is refused. It stays set when a
    // known model yields nothing to parse.
    int model;
    // The marker text as read after trimming, or empty when no marker was found.
    const char* source;
    const char* message;
};

void PrintTo (const FileCase& c, std::ostream* os) { *os << c.name; }

class WholeFile : public H2pTest, public testing::WithParamInterface<FileCase>
{
};

TEST_P (WholeFile, Outcome)
{
    const auto& c = GetParam();
    // Starts with a placeholder element, so the test can tell whether a failed conversion wrote to
    // the output.
    std::unique_ptr<juce::XmlElement> out = std::make_unique<juce::XmlElement> ("UNTOUCHED");
    const auto result = H2pImporter::convert (write (c.text, "Some Name.h2p"), store.apvts.copyState(), out);
    EXPECT_EQ (result.ok, c.ok);
    EXPECT_EQ (result.model, c.model);
    EXPECT_EQ (result.source, juce::String::fromUTF8 (c.source));
    EXPECT_EQ (result.message, juce::String::fromUTF8 (c.message));
    // The name comes from the file name even when the content is refused.
    EXPECT_EQ (result.presetName, "Some Name");
    ASSERT_NE (out, nullptr);
    if (c.ok)
    {
        EXPECT_EQ (result.mapped, 76);
        EXPECT_EQ (out->getTagName(), "PARAMETERS");
    }
    else
    {
        // A reading failure leaves the caller's output alone.
        EXPECT_EQ (result.mapped, 0);
        EXPECT_EQ (out->getTagName(), "UNTOUCHED");
    }
}

const char* const kNoMarker = "Not a u-he preset (no #AM= marker).";
const char* const kNothingParsed = "Couldn't parse any parameters out of this file.";

// The marker line "#AM=" + value, starting so that the line begins at character
// `column` of the file (counted from 0).
std::string markerAt (std::size_t column, const std::string& value)
{
    // column − 1 filler bytes plus the newline put "#" at index column. With 4085, the 11-byte
    // line "#AM=Repro-1" ends at index 4095 and is read whole. With 4089, only "#AM=Rep" fits
    // below 4096, and with 4096 the marker starts past that limit.
    return std::string (column - 1, 'x') + "\n#AM=" + value + "\n#cm=OscA\nOct=1\n";
}

// Blanks around the marker value are trimmed, but an indented marker is not one. The first marker
// wins, so "Diva" blocks a later Repro-1, and letter case must match. A zero byte hides the marker
// after it. A UTF-8 byte-order mark is skipped, and lone CR line endings are accepted. An invalid
// byte in the model name comes back as the UTF-8 replacement character.
INSTANTIATE_TEST_SUITE_P (
    H2p, WholeFile,
    testing::Values (
        FileCase { "Repro5Marker", "#AM=Repro-5\n#cm=OscA\nOct=2\n", true, 2, "Repro-5", "" },
        FileCase { "MarkerBlanksTrimmed", "#AM=  Repro-1 \t\n#cm=OscA\nOct=2\n", true, 1, "Repro-1", "" },
        FileCase { "IndentedMarkerIsNone", "  #AM=Repro-1\n#cm=OscA\nOct=2\n", false, 0, "", kNoMarker },
        FileCase { "MarkerAfterLimit", markerAt (4096, "Repro-1"), false, 0, "", kNoMarker },
        FileCase { "MarkerAtLimit", markerAt (4096 - 11, "Repro-1"), true, 1, "Repro-1", "" },
        // The limit cuts the marker line after "Rep".
        FileCase { "MarkerCutByLimit", markerAt (4096 - 7, "Repro-1"), false, 0, "Rep",
            "That's a Rep preset. Only Repro-1 and Repro-5 presets can be converted." },
        FileCase { "OtherLetterCase", "#AM=repro-1\n#cm=OscA\nOct=2\n", false, 0, "repro-1",
            "That's a repro-1 preset. Only Repro-1 and Repro-5 presets can be converted." },
        FileCase { "OtherModel", "#AM=Diva\n#AM=Repro-1\n#cm=OscA\nOct=2\n", false, 0, "Diva",
            "That's a Diva preset. Only Repro-1 and Repro-5 presets can be converted." },
        FileCase { "MarkerOfBlanks", "#AM=   \n#cm=OscA\nOct=2\n", false, 0, "", kNoMarker },
        FileCase { "EmptyFile", "", false, 0, "", kNoMarker },
        FileCase { "OwnPreset", "<?xml version=\"1.0\"?>\n<PARAMETERS>\n  <PARAM id=\"cutoff\" value=\"0.5\"/>\n</PARAMETERS>\n",
            false, 0, "", kNoMarker },
        FileCase { "SysexBytes", std::string ("\xf0\x00\x20\x33\x01\x10\x00\x00\xf7", 9), false, 0, "", kNoMarker },
        FileCase { "MarkerBehindZeroByte", std::string ("abc\0\n#AM=Repro-1\n#cm=OscA\nOct=2\n", 32), false, 0, "", kNoMarker },
        FileCase { "OnlyCommentsAndHeaders", "#AM=Repro-1\n#cm=OscA\n// Oct=2\n#Oct=2\nno value here\n\n", false, 1, "Repro-1",
            kNothingParsed },
        FileCase { "ValuesAfterEnd", "#AM=Repro-5\n$$$$\n#cm=OscA\nOct=2\n", false, 2, "Repro-5", kNothingParsed },
        // Keys in "main" only: read, though no mapping reads "main".
        FileCase { "MainOnly", "#AM=Repro-1\nOct=2\n", true, 1, "Repro-1", "" },
        // A byte-order mark before the marker, and a stray byte that is no UTF-8.
        FileCase { "ByteOrderMark", "\xef\xbb\xbf#AM=Repro-1\n#cm=OscA\nOct=2\n", true, 1, "Repro-1", "" },
        FileCase { "MarkerOnCrLines", "#AM=Repro-5\r#cm=OscA\rOct=2\r", true, 2, "Repro-5", "" },
        FileCase { "StrayByteInModel", "#AM=Re\xffpro\n#cm=OscA\nOct=2\n", false, 0, "Re\xef\xbf\xbdpro",
            "That's a Re\xef\xbf\xbdpro preset. Only Repro-1 and Repro-5 presets can be converted." }));

// A file that cannot be read gets the same message as one without a marker, and the output stays
// null.
TEST_F (H2pTest, UnreadableFileHasNoMarker)
{
    std::unique_ptr<juce::XmlElement> out;
    const auto result = H2pImporter::convert (folder.getChildFile ("Missing.h2p"), store.apvts.copyState(), out);
    EXPECT_FALSE (result.ok);
    EXPECT_EQ (result.message, kNoMarker);
    EXPECT_EQ (result.presetName, "Missing");
    EXPECT_EQ (out, nullptr);
    // A folder is no readable file, so describeSource gives an empty name.
    EXPECT_EQ (H2pImporter::describeSource (folder), "");
}

TEST_F (H2pTest, DescribeSourceReadsTheMarkerOnly)
{
    // Only the first marker counts; the byte-order mark and blanks around the value are skipped,
    // and a lower-case "#am=" is no marker.
    EXPECT_EQ (H2pImporter::describeSource (write ("#AM=Repro-5\n#AM=Repro-1\n")), "Repro-5");
    EXPECT_EQ (H2pImporter::describeSource (write ("\xef\xbb\xbf#AM= Diva\r\n")), "Diva");
    EXPECT_EQ (H2pImporter::describeSource (write ("#am=Repro-5\n")), "");
}

// A file is read up to a bound: values beyond it are never seen, and the
// marker is looked for at the start only.
TEST_F (H2pTest, ReadsNoFurtherThanTheBound)
{
    // Ends in "//", so the padding after it belongs to a comment line.
    const std::string head = "#AM=Repro-1\n#cm=OscA\n//";
    const std::string padding (H2pImporter::kMaxFileBytes - head.size() - 1, 'x');
    // head plus padding is kMaxFileBytes − 1 bytes, so the newline is the last byte read and
    // "Oct=2" starts just beyond the bound; nothing is parsed.
    const auto within = convertText (head + padding + "\nOct=2\n");
    EXPECT_FALSE (within.result.ok);
    EXPECT_EQ (within.result.message, kNothingParsed);

    // The same value placed before the padding is read, giving oscAFreq (2 − 1) × 12 = 12.
    const auto before = convertText (head + "\nOct=2\n//" + padding);
    ASSERT_TRUE (before.result.ok);
    EXPECT_EQ (before.value ("oscAFreq"), 12);
}

TEST_F (H2pTest, InvalidBaseEmptiesTheOutput)
{
    auto out = std::make_unique<juce::XmlElement> ("UNTOUCHED");
    // A default ValueTree is invalid, so there is no state to copy parameters from.
    const auto result = H2pImporter::convert (write (kRepro1File), juce::ValueTree(), out);
    EXPECT_FALSE (result.ok);
    EXPECT_EQ (result.model, H2pImporter::kRepro1);
    EXPECT_EQ (result.message, "Couldn't build a preset from the current state.");
    // Unlike a reading failure, this failure resets the output to null, while the model is already
    // known.
    EXPECT_EQ (out, nullptr);
}

// A base without a parameter gets it appended, in the order the values are
// written; a parameter the base holds (its tag in any letter case) is changed
// in place.
TEST_F (H2pTest, MissingParametersAreAppendedInWriteOrder)
{
    // Two parameters the mapping writes, the second with a lower-case tag, each holding a value
    // that the conversion must overwrite.
    juce::ValueTree base ("PARAMETERS");
    base.appendChild (juce::ValueTree ("PARAM", { { "id", "cutoff" }, { "value", 0.25 } }), nullptr);
    base.appendChild (juce::ValueTree ("param", { { "id", "glide" }, { "value", 0.5 } }), nullptr);
    const auto c = convertFile (write (kRepro1File), base);
    ASSERT_TRUE (c.result.ok);
    EXPECT_EQ (c.result.mapped, 76);
    // 2 parameters changed in place plus 74 appended give 76; the base holds nothing else.
    ASSERT_EQ (c.out->getNumChildElements(), 76);
    EXPECT_EQ (c.out->getChildElement (0)->getStringAttribute ("id"), "cutoff");
    EXPECT_DOUBLE_EQ (c.out->getChildElement (0)->getDoubleAttribute ("value"), 0.62);
    // The lower-case tag is kept, and the value still changes to glide 0.15.
    EXPECT_EQ (c.out->getChildElement (1)->getTagName(), "param");
    EXPECT_DOUBLE_EQ (c.out->getChildElement (1)->getDoubleAttribute ("value"), 0.15);
    // Appended parameters follow in write order: oscAFreq first, arpOn at index 47, dlyOn at 48
    // and fxOn last at 75.
    EXPECT_EQ (c.out->getChildElement (2)->getStringAttribute ("id"), "oscAFreq");
    EXPECT_EQ (c.out->getChildElement (3)->getStringAttribute ("id"), "oscBFreq");
    EXPECT_EQ (c.out->getChildElement (47)->getStringAttribute ("id"), "arpOn");
    EXPECT_EQ (c.out->getChildElement (48)->getStringAttribute ("id"), "dlyOn");
    EXPECT_EQ (c.out->getChildElement (75)->getStringAttribute ("id"), "fxOn");
    // The output root takes no attributes, as the base has none.
    EXPECT_EQ (c.out->getNumAttributes(), 0);
}

//==============================================================================
// The reader's sections and value look-up.
TEST (H2pSections, ReadingRules)
{
    // Holds four sections: main, OscA, OscB and the empty one. "#CM=Hidden" is not a header. "\r"
    // alone ends the "Big" line. "$$$$ end" still stops reading, so "After" is lost.
    const std::string text = "main1=1\n"
                             "#cm=OscA\n"
                             "  Oct = 2 \n"
                             "Name=Lead\n"
                             "#cm=OscB\n"
                             "Oct=0\n"
                             "#cm=OscA\n"
                             "Oct=3\n"
                             "Fine=4\n"
                             "#CM=Hidden\n"
                             "Shown=5\n"
                             "//Commented=1\n"
                             "#Hashed=1\n"
                             "=7\n"
                             "#cm=\n"
                             "Blank=8\r\n"
                             "Big=1e999\r"
                             "Nan=nan\n"
                             "$$$$ end\n"
                             "After=9\n";
    // Takes a byte pointer and length, and returns sections keyed by name, each mapping keys to
    // trimmed value text.
    const auto sections = H2pImporter::readSections (text.data(), text.size());

    ASSERT_EQ (sections.size(), 4u);
    // Keys before any header belong to the "main" section.
    EXPECT_EQ (H2pImporter::valueOf (sections, "main", "main1", -1), 1);
    // A section named twice collects both blocks; the later value wins.
    EXPECT_EQ (H2pImporter::valueOf (sections, "OscA", "Oct", -1), 3);
    EXPECT_EQ (H2pImporter::valueOf (sections, "OscA", "Fine", -1), 4);
    EXPECT_EQ (H2pImporter::valueOf (sections, "OscB", "Oct", -1), 0);
    // Letters read as 0; a missing key or section gives the fallback.
    EXPECT_EQ (H2pImporter::valueOf (sections, "OscA", "Name", -1), 0);
    EXPECT_EQ (H2pImporter::valueOf (sections, "OscA", "Missing", -1), -1);
    // Section names are matched with their letter case.
    EXPECT_EQ (H2pImporter::valueOf (sections, "oscA", "Oct", -1), -1);
    // A header in other letters is a comment: its keys stay in the section before.
    EXPECT_EQ (H2pImporter::valueOf (sections, "OscA", "Shown", -1), 5);
    EXPECT_EQ (H2pImporter::valueOf (sections, "Hidden", "Shown", -1), -1);
    // Lines starting with "//" or "#" store no key, even when they contain "=".
    EXPECT_EQ (sections.at ("OscA").count ("//Commented"), 0u);
    EXPECT_EQ (sections.at ("OscA").count ("#Hashed"), 0u);
    // "=7" stores its value under the empty key.
    EXPECT_EQ (H2pImporter::valueOf (sections, "OscA", "", -1), 7);
    // An empty header names the empty section.
    EXPECT_EQ (H2pImporter::valueOf (sections, "", "Blank", -1), 8);
    // 1e999 overflows a double, and like "nan" it reads as missing, so valueOf returns the
    // fallback.
    EXPECT_EQ (H2pImporter::valueOf (sections, "", "Big", -1), -1);
    EXPECT_EQ (H2pImporter::valueOf (sections, "", "Nan", -1), -1);
    // The text "nan" is still stored; only valueOf treats it as missing.
    EXPECT_EQ (sections.at ("").count ("Nan"), 1u);
    EXPECT_EQ (H2pImporter::valueOf (sections, "", "After", -1), -1);
}

TEST (H2pSections, StoredTextIsTrimmed)
{
    // Blanks and tabs around the header name, key and value are all trimmed before storing.
    const std::string text = "#cm= Filter \nCutoff =\t 42 \n";
    const auto sections = H2pImporter::readSections (text.data(), text.size());
    ASSERT_EQ (sections.count ("Filter"), 1u);
    // The value is kept as text; conversion to a number happens only in valueOf.
    EXPECT_EQ (sections.at ("Filter").at ("Cutoff"), "42");
}
} // namespace
