/*
 * Checks the plugin's parameter layout against a hand-written table of 94 rows: position, ID,
 * name, kind, range, step, skew, raw default and global flag. Most checks go through a
 * juce::AudioProcessorValueTreeState built on a minimal processor from params::createLayout(),
 * then compare with the layout's own params::kParameters table and its lookups (indexOf, find,
 * isGlobal, hostId). The fixture's helpers move between raw values, normalised 0..1 values and
 * display text through the framework's parameter objects. Google Test builds a new fixture for
 * each test, so every test starts from the defaults. The free text converters are then tested on
 * their own, without a parameter around them.
 */
#include "ParameterLayout.h"
#include "ParameterText.h"

#include "MinimalProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
using TestProcessor = testing_support::MinimalProcessor;

// The parameter store as the processor builds it: every check below goes
// through the framework's parameter objects, which is what hosts, presets and
// saved state see.
class ParameterTableTest : public ::testing::Test
{
protected:
    // The GUI initialiser is made once before the suite's first test and kept in a static member,
    // so all the per-test fixtures create their framework objects while it exists.
    static void SetUpTestSuite() { juceInit = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
    // Released after the suite's last test, when no fixture and so no parameter object remains.
    static void TearDownTestSuite() { juceInit.reset(); }

    // Looks up a parameter through the store. An unknown ID throws a runtime_error naming it,
    // which Google Test reports as a failure of the running test, so a mistyped ID never yields a
    // null reference.
    juce::RangedAudioParameter& param (const char* id)
    {
        auto* p = apvts.getParameter (id);
        if (p == nullptr)
            throw std::runtime_error (std::string ("no parameter ") + id);
        return *p;
    }

    // The store's raw value is in the parameter's own units (0..100 for revMix, -24..24 for
    // oscAFreq), not the normalised 0..1 a host sends.
    float raw (const char* id) { return apvts.getRawParameterValue (id)->load(); }

    // Goes in as a host's change would; the store then holds the range's snapped value, which
    // SteppedParametersSnapContinuousOnesDoNot relies on.
    void setNormalised (const char* id, float n) { param (id).setValueNotifyingHost (n); }

    // Raw to normalised, then the parameter's display text. The default length of 1024 is long
    // enough that no text here is cut; TextsShownForRawValues passes shorter lengths to see which
    // texts honour them.
    std::string textOfRaw (const char* id, float rawValue, int maximumLength = 1024)
    {
        auto& p = param (id);
        return p.getText (p.convertTo0to1 (rawValue), maximumLength).toStdString();
    }

    // The inverse of textOfRaw: parse to normalised with getValueForText, then convert to raw. For
    // example, cutoff "70" becomes normalised 0.7 and raw 0.7 on its 0..1 range.
    float rawForText (const char* id, const char* text)
    {
        auto& p = param (id);
        return p.convertFrom0to1 (p.getValueForText (text));
    }

    static inline std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juceInit;
    // Must be declared before apvts: members are built in declaration order, and the store takes
    // this processor by reference and adds its parameters to it, which is why
    // processor.getParameters() sees them.
    TestProcessor processor;
    // Built from the same layout the plugin uses, with no undo manager, so the tests see exactly
    // what hosts and saved state see.
    juce::AudioProcessorValueTreeState apvts { processor, nullptr, "PARAMETERS", params::createLayout() };
};

// The test's own tag for a row's parameter class; KindsRangesDefaultsAndNamesMatchTheContract
// checks F against AudioParameterFloat, S against AudioParameterBool and C against
// AudioParameterChoice.
enum Kind
{
    F,
    S,
    C
};

// One expected parameter as stored. A step of 0 means continuous. A skew of 1 means linear; dlyMix
// alone has 0.5.
struct Row
{
    const char* id;
    const char* name;
    Kind kind;
    // For switches and choices the step is 1, so a host's in-between value snaps to a whole entry.
    float start, end, step, skew; // switches 0 .. 1, choices 0 .. size - 1
    // The default in raw units, e.g. 2 for syncMode, meaning its third entry.
    float def;                    // raw
    // True for exactly six rows, matched against a separate list in SixGlobalParameters.
    bool global;
};

// The whole table, position by position. IDs, kinds, ranges, defaults and
// order are the persistence contract with saved host state, preset files and
// the MIDI-learn file.
const Row kExpected[] {
    { "oscAFreq", "Osc A Freq", F, -24, 24, 0, 1, 0, false },
    { "oscASaw", "Osc A Saw", S, 0, 1, 1, 1, 1, false },
    { "oscAPulse", "Osc A Pulse", S, 0, 1, 1, 1, 0, false },
    { "oscAPW", "Osc A PW", F, 0, 1, 0, 1, 0.5f, false },
    { "syncMode", "Sync Mode", C, 0, 2, 1, 1, 2, false },
    { "oscBFreq", "Osc B Freq", F, -24, 24, 1, 1, 0, false },
    { "oscBFine", "Osc B Fine", F, -1, 1, 0, 1, 0, false },
    { "oscBTri", "Osc B Tri", S, 0, 1, 1, 1, 0, false },
    { "oscBSaw", "Osc B Saw", S, 0, 1, 1, 1, 1, false },
    { "oscBPulse", "Osc B Pulse", S, 0, 1, 1, 1, 0, false },
    { "oscBPW", "Osc B PW", F, 0, 1, 0, 1, 0.5f, false },
    { "oscBLo", "Osc B Lo Freq", S, 0, 1, 1, 1, 0, false },
    { "oscBKbd", "Osc B Kbd", S, 0, 1, 1, 1, 1, false },
    { "mixOscA", "Mix Osc A", F, 0, 1, 0, 1, 0.7f, false },
    { "mixOscB", "Mix Osc B", F, 0, 1, 0, 1, 0.5f, false },
    { "mixNoise", "Mix Noise", F, 0, 1, 0, 1, 0, false },
    { "cutoff", "Cutoff", F, 0, 1, 0, 1, 0.55f, false },
    { "resonance", "Resonance", F, 0, 1, 0, 1, 0.1f, false },
    { "filtEnvAmt", "Filter Env Amt", F, 0, 1, 0, 1, 0.45f, false },
    { "filtKbdAmount", "Filter Kbd Amt", F, 0, 1, 0, 1, 0.75f, false },
    { "filtAttack", "Filter Attack", F, 0, 1, 0, 1, 0.1f, false },
    { "filtDecay", "Filter Decay", F, 0, 1, 0, 1, 0.5f, false },
    { "filtSustain", "Filter Sustain", F, 0, 1, 0, 1, 0.3f, false },
    { "filtRelease", "Filter Release", F, 0, 1, 0, 1, 0.35f, false },
    { "ampAttack", "Amp Attack", F, 0, 1, 0, 1, 0.05f, false },
    { "ampDecay", "Amp Decay", F, 0, 1, 0, 1, 0.5f, false },
    { "ampSustain", "Amp Sustain", F, 0, 1, 0, 1, 0.8f, false },
    { "ampRelease", "Amp Release", F, 0, 1, 0, 1, 0.35f, false },
    { "volume", "Volume", F, 0, 1, 0, 1, 0.7f, true },
    { "glide", "Glide", F, 0, 1, 0, 1, 0, false },
    { "glideAuto", "Glide Auto", S, 0, 1, 1, 1, 0, false },
    { "masterTune", "Master Tune", F, -2, 2, 0, 1, 0, false },
    { "vintageAmount", "Vintage", F, 0, 1, 0, 1, 1, false },
    { "lfoFreq", "LFO Freq", F, 0, 1, 0, 1, 0.3f, false },
    { "lfoTri", "LFO Tri", S, 0, 1, 1, 1, 1, false },
    { "lfoSaw", "LFO Saw", S, 0, 1, 1, 1, 0, false },
    { "lfoPulse", "LFO Pulse", S, 0, 1, 1, 1, 0, false },
    { "mmFilEnvAmt", "Mod Fil Env Amt", F, 0, 1, 0, 1, 0, false },
    { "mmFilEnvRoute", "Mod Fil Env Route", C, 0, 1, 1, 1, 0, false },
    { "mmOscBAmt", "Mod Osc B Amt", F, 0, 1, 0, 1, 0, false },
    { "mmOscBRoute", "Mod Osc B Route", C, 0, 1, 1, 1, 0, false },
    { "mmLfoAmt", "Mod LFO Amt", F, 0, 1, 0, 1, 0, false },
    { "mmLfoRoute", "Mod LFO Route", C, 0, 1, 1, 1, 0, false },
    { "mmToOscAFreq", "Mod To Osc A Freq", C, 0, 3, 1, 1, 1, false },
    { "mmToOscAPw", "Mod To Osc A PW", C, 0, 3, 1, 1, 1, false },
    { "mmToOscBFreq", "Mod To Osc B Freq", C, 0, 3, 1, 1, 1, false },
    { "mmToOscBPw", "Mod To Osc B PW", C, 0, 3, 1, 1, 1, false },
    { "mmToFilter", "Mod To Filter", C, 0, 3, 1, 1, 1, false },
    { "modWheel", "Mod Wheel", F, 0, 1, 0, 1, 0, false },
    { "aftertouch", "Aftertouch", F, 0, 1, 0, 1, 0, true },
    { "arpOn", "Arp On", S, 0, 1, 1, 1, 0, false },
    { "arpDirection", "Arp Direction", C, 0, 2, 1, 1, 0, false },
    { "arpOctaves", "Arp Octaves", C, 0, 2, 1, 1, 2, false },
    { "arpClockDiv", "Arp Clock", C, 0, 18, 1, 1, 11, false },
    { "oscATri", "Osc A Tri", S, 0, 1, 1, 1, 0, false },
    { "aged", "Aged", S, 0, 1, 1, 1, 0, true },
    { "vxEnv", "VX Env", S, 0, 1, 1, 1, 0, true },
    { "rq", "RQ", S, 0, 1, 1, 1, 0, true },
    { "fxOn", "Effects On", S, 0, 1, 1, 1, 1, false },
    { "lfoBpmSync", "BPM Sync", S, 0, 1, 1, 1, 1, false },
    { "revOn", "Reverb On", S, 0, 1, 1, 1, 0, false },
    { "revPre", "Reverb Pre-Delay", F, 0, 170, 0.5f, 1, 0, false },
    { "revDecay", "Reverb Decay", F, 0, 100, 0.5f, 1, 50, false },
    { "revMix", "Reverb Mix", F, 0, 100, 0.5f, 1, 30, false },
    { "dlyOn", "Delay On", S, 0, 1, 1, 1, 0, false },
    { "dlySpread", "Delay Spread", F, 0, 100, 0.5f, 1, 0, false },
    { "dlyTime", "Delay Time", F, 0, 100, 0.5f, 1, 30, false },
    { "dlyRegen", "Delay Regen", F, 0, 100, 0.5f, 1, 40, false },
    { "dlyMix", "Delay Mix", F, 0, 100, 0.5f, 0.5f, 30, false },
    { "dlyMod", "Delay Modulation", F, 0, 100, 0.5f, 1, 0, false },
    { "resqOn", "EQ On", S, 0, 1, 1, 1, 0, false },
    { "resqBassF", "Bass Freq", F, 0, 100, 0.5f, 1, 25, false },
    { "resqBassA", "Bass Gain", F, 0, 100, 0.5f, 1, 50, false },
    { "resqMidF", "Mid Freq", F, 0, 100, 0.5f, 1, 50, false },
    { "resqMidA", "Mid Gain", F, 0, 100, 0.5f, 1, 50, false },
    { "resqHighF", "High Freq", F, 0, 100, 0.5f, 1, 75, false },
    { "resqHighA", "High Gain", F, 0, 100, 0.5f, 1, 50, false },
    { "distOn", "Distortion On", S, 0, 1, 1, 1, 0, false },
    { "distType", "Distortion Type", C, 0, 5, 1, 1, 0, false },
    { "distAmt", "Distortion Amount", F, 0, 100, 0.5f, 1, 20, false },
    { "distTone", "Distortion Tone", F, 0, 100, 0.5f, 1, 100, false },
    { "distRate", "Distortion Rate", F, 0, 100, 0.5f, 1, 0, false },
    { "distCrush", "Distortion Crush", F, 0, 100, 0.5f, 1, 0, false },
    { "procOn", "Process On", S, 0, 1, 1, 1, 0, false },
    { "procWidth", "Process Width", F, 0, 100, 0.5f, 1, 50, false },
    { "procTrans", "Process Transient", F, -12, 12, 0.1f, 1, 0, false },
    { "analogOn", "Analog On", S, 0, 1, 1, 1, 0, false },
    { "analogMode", "Analog Mode", C, 0, 3, 1, 1, 0, false },
    { "analogDrive", "Analog Drive", F, 0, 100, 0.5f, 1, 50, false },
    { "ensemble", "Ensemble", S, 0, 1, 1, 1, 0, false },
    { "ensRate", "Ensemble Rate", F, 10, 120, 1, 1, 65, false },
    { "ensDepth", "Ensemble Depth", F, 0, 2400, 10, 1, 1200, false },
    { "eco", "Eco", S, 0, 1, 1, 1, 1, true },
    { "revFocus", "Reverb Focus", F, 0, 100, 0.5f, 1, 50, false },
};

// Also the count of distinct host IDs and the sum of the kind counts (54 + 26 + 14).
constexpr int kExpectedCount = 94;
// Fails the build, not a test, when a row is added or removed without updating the count.
static_assert (std::size (kExpected) == kExpectedCount);

//==============================================================================
TEST_F (ParameterTableTest, HostSeesAllParametersFlatInTableOrder)
{
    // The processor's list holds the store's parameters in the order the layout added them.
    const auto& parameters = processor.getParameters();
    // An assertion, not an expectation: the loop below indexes positions 0 to 93 and must not run
    // past a shorter list.
    ASSERT_EQ (kExpectedCount, parameters.size());
    // A flat layout with no groups; a group would change the tree hosts present.
    EXPECT_TRUE (processor.getParameterTree().getSubgroups (false).isEmpty());

    for (int i = 0; i < kExpectedCount; ++i)
    {
        // Only parameters with an ID can be checked by ID. A null cast stops this test at the
        // first position that lacks one.
        const auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameters[i]);
        ASSERT_NE (nullptr, withId) << "position " << i + 1;
        EXPECT_EQ (std::string (kExpected[i].id), withId->getParameterID().toStdString()) << "position " << i + 1;
        // The index the processor assigned when the parameter was added must equal its position in
        // the table.
        EXPECT_EQ (i, parameters[i]->getParameterIndex());

        // The table and its index lookup agree with the host's order.
        EXPECT_EQ (kExpected[i].id, params::kParameters[static_cast<std::size_t> (i)].id);
        // indexOf must find each ID at its own position, so table lookups and host indices agree.
        EXPECT_EQ (i, params::indexOf (kExpected[i].id));
    }

    // Near misses find nothing: a different case, a trailing blank or the empty string all give
    // -1.
    EXPECT_EQ (-1, params::indexOf ("OscAFreq")); // IDs are case-sensitive
    EXPECT_EQ (-1, params::indexOf ("revFocus "));
    EXPECT_EQ (-1, params::indexOf (""));
    // find reports an unknown ID with nullptr, not by throwing.
    EXPECT_EQ (nullptr, params::find ("nothing"));
}

TEST_F (ParameterTableTest, KindsRangesDefaultsAndNamesMatchTheContract)
{
    // Counted per kind so the totals at the end prove the table's mix, not only each row.
    int floats = 0, switches = 0, choices = 0;

    for (int i = 0; i < kExpectedCount; ++i)
    {
        const auto& row = kExpected[i];
        // Every failure in the loop is labelled with the row's ID.
        SCOPED_TRACE (row.id);
        auto& p = param (row.id);

        // A maximum length of 100 is longer than any name here, so the full name is compared.
        EXPECT_EQ (std::string (row.name), p.getName (100).toStdString());
        // Units never come from the label; the text converters add them, as in "0.32 Hz".
        EXPECT_TRUE (p.getLabel().isEmpty());
        EXPECT_EQ (juce::AudioProcessorParameter::genericParameter, p.getCategory());
        EXPECT_TRUE (p.isAutomatable());
        EXPECT_FALSE (p.isMetaParameter());

        const auto& range = p.getNormalisableRange();
        // Exact float equality holds because the layout and this table are written with the same
        // literals.
        EXPECT_EQ (row.start, range.start);
        EXPECT_EQ (row.end, range.end);
        // The interval is 0 for continuous floats and 1 for switches and choices.
        EXPECT_EQ (row.step, range.interval);

        // The store starts at the defaults, exactly (0.7 is the float nearest 0.7).
        EXPECT_EQ (row.def, raw (row.id));
        // Normalised defaults go through the range's skew and may round, so they are compared to
        // within a few float steps.
        EXPECT_FLOAT_EQ (p.convertTo0to1 (row.def), p.getDefaultValue());
        // A fresh store's current value is its default.
        EXPECT_FLOAT_EQ (p.getDefaultValue(), p.getValue());

        // The layout's own table at the same position, compared field by field with the test's
        // row.
        const auto& info = params::kParameters[static_cast<std::size_t> (i)];
        EXPECT_EQ (row.name, info.name);
        EXPECT_EQ (row.start, info.start);
        EXPECT_EQ (row.end, info.end);
        EXPECT_EQ (row.step, info.step);
        EXPECT_EQ (row.skew, info.skew);
        EXPECT_EQ (row.def, info.defaultValue);

        switch (row.kind)
        {
            case F:
                ++floats;
                ASSERT_NE (nullptr, dynamic_cast<juce::AudioParameterFloat*> (&p));
                // Skew is checked only for floats; the ranges of switches and choices are built by
                // the framework.
                EXPECT_EQ (row.skew, range.skew);
                // A symmetric skew would centre the curve on the middle of the range; none of
                // these ranges does.
                EXPECT_FALSE (range.symmetricSkew);
                EXPECT_EQ (params::Kind::floatParam, info.kind);
                break;
            case S:
                ++switches;
                ASSERT_NE (nullptr, dynamic_cast<juce::AudioParameterBool*> (&p));
                EXPECT_EQ (params::Kind::switchParam, info.kind);
                break;
            case C:
                ++choices;
                ASSERT_NE (nullptr, dynamic_cast<juce::AudioParameterChoice*> (&p));
                EXPECT_EQ (params::Kind::choiceParam, info.kind);
                break;
        }
    }

    // Together 94, so every row fell into one of the three kinds.
    EXPECT_EQ (54, floats);
    EXPECT_EQ (26, switches);
    EXPECT_EQ (14, choices);
}

TEST_F (ParameterTableTest, ChoiceListsInIndexOrder)
{
    // Shared lists: index 0 is "Wheel" in both. In the destination list index 1 is "Off", so a raw
    // default of 1 shows "Off".
    const std::vector<std::string> route { "Wheel", "Direct" };
    const std::vector<std::string> destination { "Wheel", "Off", "Direct", "Both" };
    const struct
    {
        const char* id;
        std::vector<std::string> texts;
    } cases[] {
        { "syncMode", { "Sync Wide", "Sync", "Off" } },
        { "mmFilEnvRoute", route },
        { "mmOscBRoute", route },
        { "mmLfoRoute", route },
        { "mmToOscAFreq", destination },
        { "mmToOscAPw", destination },
        { "mmToOscBFreq", destination },
        { "mmToOscBPw", destination },
        { "mmToFilter", destination },
        { "arpDirection", { "Up", "Up-Down", "Down" } },
        { "arpOctaves", { "3", "2", "1" } },
        { "arpClockDiv", { "1 BAR", "1/2 D", "1/2", "1/4 D", "1/2 T", "1/4", "1/8 D", "1/4 T", "1/8", "1/16 D",
                             "1/8 T", "1/16", "1/32 D", "1/16 T", "1/32", "1/64 D", "1/32 T", "1/64", "1/64 T" } },
        { "distType", { "Hard Clip", "Vintage", "Distortion", "Wavefolder", "Overdrive", "LoFi" } },
        { "analogMode", { "Sweet", "Breakup", "Warm", "Thick" } },
    };
    // Guards the list below against a dropped entry: there are 14 choice parameters, and this
    // covers them all.
    ASSERT_EQ (14u, std::size (cases));

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        auto* choice = dynamic_cast<juce::AudioParameterChoice*> (&param (c.id));
        ASSERT_NE (nullptr, choice);
        // Asserted first, so the loop below never indexes past either list.
        ASSERT_EQ (static_cast<int> (c.texts.size()), choice->choices.size());
        const auto* info = params::find (c.id);
        ASSERT_NE (nullptr, info);
        // The layout's table must carry the same entries as the framework's choice list.
        ASSERT_EQ (static_cast<int> (c.texts.size()), info->choices.size);

        // The entry index is the raw value: arpOctaves raw 0 is "3", and its default raw 2 is "1".
        for (int i = 0; i < choice->choices.size(); ++i)
        {
            EXPECT_EQ (c.texts[static_cast<std::size_t> (i)], choice->choices[i].toStdString());
            EXPECT_EQ (c.texts[static_cast<std::size_t> (i)], info->choices[i]);
            // Each entry shows its own text.
            EXPECT_EQ (c.texts[static_cast<std::size_t> (i)], textOfRaw (c.id, static_cast<float> (i)));
        }
    }
}

TEST_F (ParameterTableTest, DefaultsDescribeTheStartingSound)
{
    const struct
    {
        const char* id;
        const char* text;
    } cases[] {
        { "oscASaw", "On" },
        { "oscAPulse", "Off" },
        { "oscATri", "Off" },
        { "oscBSaw", "On" },
        { "oscBKbd", "On" },
        { "oscBTri", "Off" },
        { "oscBPulse", "Off" },
        { "syncMode", "Off" },
        { "mmToOscAFreq", "Off" },
        { "mmToOscAPw", "Off" },
        { "mmToOscBFreq", "Off" },
        { "mmToOscBPw", "Off" },
        { "mmToFilter", "Off" },
        { "arpOn", "Off" },
        { "arpDirection", "Up" },
        { "arpOctaves", "1" },
        { "arpClockDiv", "1/16" },
        { "fxOn", "On" },
        { "revOn", "Off" },
        { "dlyOn", "Off" },
        { "resqOn", "Off" },
        { "distOn", "Off" },
        { "procOn", "Off" },
        { "analogOn", "Off" },
        { "ensemble", "Off" },
        { "lfoBpmSync", "On" },
        { "eco", "On" },
        { "vintageAmount", "100.00" },
        { "volume", "70.00" },
        { "lfoFreq", "0.32 Hz" },
        { "oscAFreq", "+0.00" },
        { "ensRate", "0.65 Hz" },
        { "ensDepth", "1.20 ms" },
        { "dlyMix", "30.0" },
        { "procTrans", "0.0" },
    };
    // Each default shown as text: arpClockDiv raw 11 picks entry 11, "1/16"; volume 0.7 shows
    // "70.00"; ensRate 65 shows "0.65 Hz"; ensDepth 1200 shows "1.20 ms".
    for (const auto& c : cases)
        EXPECT_EQ (c.text, param (c.id).getCurrentValueAsText().toStdString()) << c.id;
}

TEST_F (ParameterTableTest, SixGlobalParameters)
{
    // The six IDs the layout must flag as global, all others not.
    const std::set<std::string> globals { "volume", "rq", "aftertouch", "vxEnv", "eco", "aged" };
    int count = 0;
    for (const auto& row : kExpected)
    {
        // set::count is 0 or 1, so this is plain membership.
        const bool expected = globals.count (row.id) > 0;
        EXPECT_EQ (expected, row.global) << row.id; // the test's own table agrees with the list
        EXPECT_EQ (expected, params::isGlobal (row.id)) << row.id;
        EXPECT_EQ (expected, params::find (row.id)->global) << row.id;
        count += params::isGlobal (row.id) ? 1 : 0;
    }
    // Counted from isGlobal itself, so an extra global flag on any row fails here as well.
    EXPECT_EQ (6, count);
    // Lookups match the exact ID only: a different case or a different name is not global.
    EXPECT_FALSE (params::isGlobal ("Volume"));
    EXPECT_FALSE (params::isGlobal ("masterVolume"));
}

TEST_F (ParameterTableTest, HostIdsAreTheJavaStyleStringHash)
{
    // Worked by hand: "rq" = 31 * 'r' + 'q' = 31 * 114 + 113.
    EXPECT_EQ (3647u, params::hostId ("rq"));
    // Each step multiplies the hash so far by 31 and adds the next character.
    EXPECT_EQ (100241u, params::hostId ("eco")); // (101 * 31 + 99) * 31 + 111
    // No characters means no steps, so the hash stays at its start value, 0.
    EXPECT_EQ (0u, params::hostId (""));
    // Long IDs wrap modulo 2^32; "revFocus" lands above 2^31, so the value is unsigned.
    EXPECT_EQ (2058640058u, params::hostId ("oscAFreq"));
    // Results are kept as unsigned 32-bit values, so this one stays positive.
    EXPECT_EQ (4001733109u, params::hostId ("revFocus"));
    EXPECT_EQ (2811006867u, params::hostId ("mmToFilter"));

    // Inserting each hash into a set finds duplicates: insert().second is false when the value is
    // already there.
    std::set<std::uint32_t> seen;
    for (const auto& row : kExpected)
    {
        const auto h = params::hostId (row.id);
        EXPECT_TRUE (seen.insert (h).second) << row.id << " collides";
        // The framework's own string hash is the same function.
        EXPECT_EQ (h, static_cast<std::uint32_t> (juce::String (row.id).hashCode())) << row.id;
    }
    // One distinct host ID for each of the 94 rows.
    EXPECT_EQ (94u, seen.size());
}

TEST_F (ParameterTableTest, NormalisedAndRawValuesConvertBothWays)
{
    const struct
    {
        const char* id;
        float raw;
        float normalised;
    } cases[] {
        { "dlyMix", 25.0f, 0.5f }, // skew 0.5: n = (raw / 100)^0.5
        { "dlyMix", 30.0f, 0.5477226f },
        { "dlyMix", 100.0f, 1.0f },
        { "dlyTime", 25.0f, 0.25f }, // the other effect knobs are linear
        { "oscAFreq", 12.0f, 0.75f },
        { "oscAFreq", -24.0f, 0.0f },
        { "oscBFine", -0.5f, 0.25f },
        { "masterTune", 1.0f, 0.75f },
        { "cutoff", 0.55f, 0.55f },
        { "procTrans", -6.0f, 0.25f },
        { "revPre", 170.0f, 1.0f },
        { "revPre", 85.0f, 0.5f },
        { "ensRate", 65.0f, 0.5f },
        { "ensDepth", 600.0f, 0.25f },
        { "oscASaw", 1.0f, 1.0f },
        { "syncMode", 1.0f, 0.5f },
        { "mmToFilter", 1.0f, 1.0f / 3.0f },
        { "arpClockDiv", 11.0f, 11.0f / 18.0f },
    };
    // Each case goes both ways through the range, then through the store as a host would.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.id) + " raw " + std::to_string (c.raw));
        auto& p = param (c.id);
        // dlyMix shows the skew: raw 30 is (30 / 100)^0.5 = 0.5477226. oscAFreq is linear: 12 is
        // (12 + 24) / 48 = 0.75.
        EXPECT_NEAR (c.normalised, p.convertTo0to1 (c.raw), 1e-6f);
        // Raw values span up to 2400 (ensDepth), so the check back to raw allows more than the
        // normalised one.
        EXPECT_NEAR (c.raw, p.convertFrom0to1 (c.normalised), 1e-4f);

        // Set as the host does; the store's raw value follows.
        setNormalised (c.id, c.normalised);
        // Every raw value here sits on its range's step, so snapping in the store leaves it
        // unchanged.
        EXPECT_NEAR (c.raw, raw (c.id), 1e-4f);
        EXPECT_NEAR (c.normalised, p.getValue(), 1e-6f);
    }
}

TEST_F (ParameterTableTest, SteppedParametersSnapContinuousOnesDoNot)
{
    const struct
    {
        const char* id;
        float requestedRaw;
        float heldRaw;
    } cases[] {
        { "oscBFreq", 12.4f, 12.0f },
        { "oscBFreq", 12.6f, 13.0f },
        { "oscBFreq", -7.45f, -7.0f },
        { "oscAFreq", 12.4f, 12.4f },
        { "oscBFine", 0.074f, 0.074f },
        { "revPre", 33.3f, 33.5f },
        { "revMix", 42.6f, 42.5f },
        { "procTrans", -3.46f, -3.5f },
        { "ensRate", 50.4f, 50.0f },
        { "ensDepth", 1234.0f, 1230.0f },
        { "arpClockDiv", 11.3f, 11.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.id) + " requested " + std::to_string (c.requestedRaw));
        // The linear formula below is right because every ID in these cases has skew 1.
        const auto& range = param (c.id).getNormalisableRange();
        // A normalised value between two legal values, as a host might send it.
        const float n = (c.requestedRaw - range.start) / (range.end - range.start);
        // The store snaps to the nearest step: 12 for oscBFreq (step 1), 33.5 for revPre 33.3
        // (step 0.5). oscAFreq has step 0 and keeps 12.4.
        setNormalised (c.id, n);
        // Compared to 1e-4 because the normalised value itself is rounded to float.
        EXPECT_NEAR (c.heldRaw, raw (c.id), 1e-4f);
    }
}

TEST_F (ParameterTableTest, TextsShownForRawValues)
{
    const struct
    {
        const char* id;
        float raw;
        const char* text;
    } cases[] {
        { "oscAFreq", 12.0f, "+12.00" },
        { "oscAFreq", 0.0f, "+0.00" },
        { "oscAFreq", -24.0f, "-24.00" },
        { "oscBFine", -0.25f, "-0.25" },
        { "masterTune", 1.5f, "+1.50" },
        { "cutoff", 0.555f, "55.50" },
        { "cutoff", 1.0f, "100.00" },
        { "mixNoise", 0.0f, "0.00" },
        { "lfoFreq", 0.3f, "0.32 Hz" },
        { "lfoFreq", 0.0f, "0.05 Hz" },
        { "lfoFreq", 1.0f, "28.14 Hz" },
        { "ensRate", 10.0f, "0.10 Hz" },
        { "ensRate", 120.0f, "1.20 Hz" },
        { "ensDepth", 0.0f, "0.00 ms" },
        { "ensDepth", 2400.0f, "2.40 ms" },
        // Standard float text: one decimal for the 0.5 and 0.1 steps.
        { "revMix", 50.0f, "50.0" },
        { "revPre", 170.0f, "170.0" },
        { "dlyMix", 25.0f, "25.0" },
        { "procTrans", -3.5f, "-3.5" },
        { "procTrans", 12.0f, "12.0" },
        { "oscASaw", 0.0f, "Off" },
        { "oscASaw", 1.0f, "On" },
        { "distType", 5.0f, "LoFi" },
    };
    // Each text comes from the raw value through its normalised form, as the editor and host would
    // show it.
    for (const auto& c : cases)
        EXPECT_EQ (c.text, textOfRaw (c.id, c.raw)) << c.id << " raw " << c.raw;

    // The "oscAFreq" example: normalised 0.75 is +12 semitones.
    EXPECT_EQ ("+12.00", param ("oscAFreq").getText (0.75f, 0).toStdString());

    // Only the standard float text honours a maximum length.
    EXPECT_EQ ("170", textOfRaw ("revPre", 170.0f, 3));
    // Given 2 characters, the LFO text is still shown whole.
    EXPECT_EQ ("0.32 Hz", textOfRaw ("lfoFreq", 0.3f, 2));
    // The semitone text ignores the maximum length too, unlike revPre above, which is cut from
    // "170.0" to "170".
    EXPECT_EQ ("+12.00", textOfRaw ("oscAFreq", 12.0f, 3));
}

TEST_F (ParameterTableTest, TypedTextsGiveClampedAndSnappedValues)
{
    const struct
    {
        const char* id;
        const char* text;
        float raw;
        float tolerance;
    } cases[] {
        { "oscAFreq", "+12.00", 12.0f, 0 },
        { "oscAFreq", "-3.5 st", -3.5f, 0 },
        { "oscAFreq", "30", 24.0f, 0 }, // clamped by the range
        { "oscBFreq", "7.4", 7.0f, 0 }, // whole semitones only
        { "masterTune", "-0.25", -0.25f, 0 },
        { "cutoff", "70", 0.7f, 1e-7f },
        { "cutoff", "150", 1.0f, 0 },
        { "cutoff", "-5", 0.0f, 0 },
        { "cutoff", "abc", 0.0f, 0 },
        { "lfoFreq", "0.32 Hz", 0.2980410f, 1e-6f },
        { "lfoFreq", "1 Hz", 0.4767140f, 1e-6f },
        { "lfoFreq", "0.04", 0.0f, 0 },
        { "lfoFreq", "100", 1.0f, 0 },
        { "ensRate", "0.65 Hz", 65.0f, 0 },
        { "ensRate", "5 Hz", 120.0f, 0 }, // 500, held at the top of the range
        { "ensRate", "fast", 10.0f, 0 },  // no number: 0, held at the bottom
        { "ensDepth", "1.2", 1200.0f, 0 },
        { "ensDepth", "1.234 ms", 1230.0f, 0 },
        { "revMix", "42.5", 42.5f, 0 },
        { "revMix", "42.7", 42.5f, 0 },
        { "revPre", "200", 170.0f, 0 },
        { "procTrans", "-3.46", -3.5f, 1e-5f },
        { "dlyMix", "25", 25.0f, 1e-4f },
        { "oscASaw", "on", 1, 0 },
        { "oscASaw", "Yes", 1, 0 },
        { "oscASaw", "TRUE", 1, 0 },
        { "oscASaw", "off", 0, 0 },
        { "oscASaw", "No", 0, 0 },
        { "oscASaw", "false", 0, 0 },
        { "oscASaw", "2", 1, 0 },
        { "oscASaw", "0", 0, 0 },
        { "oscASaw", "maybe", 0, 0 },
        { "arpClockDiv", "1/32 T", 16, 0 },
        { "arpClockDiv", "1/16", 11, 0 },
        { "arpOctaves", "3", 0, 0 },
        { "mmToFilter", "Both", 3, 0 },
        { "distType", "Wavefolder", 3, 0 },
    };
    // A tolerance of 0 requires the exact float. Text is read, then clamped and snapped by the
    // range: ensRate "5 Hz" gives 500 and is held at 120, and oscBFreq "7.4" gives 7.
    for (const auto& c : cases)
        EXPECT_NEAR (c.raw, rawForText (c.id, c.text), c.tolerance) << c.id << " \"" << c.text << "\"";
}

TEST_F (ParameterTableTest, EveryShownTextReadsBackToItself)
{
    // What a user sees, typed back in, must show the same again and land within
    // the text's resolution of the original value.
    const float normalisedValues[] { 0.0f, 0.013f, 0.1f, 0.25f, 0.3f, 0.5f, 0.61f, 0.77f, 0.999f, 1.0f };

    // Covers every row, so every text kind is checked at every sample position.
    for (const auto& row : kExpected)
    {
        auto& p = param (row.id);
        // The text kind tells which resolution a round trip may lose.
        const auto* info = params::find (row.id);
        ASSERT_NE (nullptr, info);

        for (const float n : normalisedValues)
        {
            SCOPED_TRACE (std::string (row.id) + " n " + std::to_string (n));
            // Full length, so no text is cut before it is read back.
            const auto text = p.getText (n, 1024);
            const float readBack = p.getValueForText (text);
            // A shown text, read back, shows the same text again: repeated edits of a value never
            // drift.
            EXPECT_EQ (text, p.getText (readBack, 1024));

            // Compared in raw units, where each text kind's resolution is known.
            const float before = p.convertFrom0to1 (n);
            const float after = p.convertFrom0to1 (readBack);
            switch (info->text)
            {
                case params::Text::standard: // steps of 0.5, 0.1, whole entries: shown exactly
                case params::Text::ensRate:  // steps of 1, shown in hundredths
                case params::Text::ensDepth: // steps of 10, shown in thousandths
                    // 1e-5 allows only float rounding; these texts show every legal value exactly.
                    EXPECT_NEAR (before, after, 1e-5f);
                    break;
                // Two decimals of a semitone: the value read back may be off by up to half of
                // 0.01.
                case params::Text::semis:
                    EXPECT_NEAR (before, after, 0.005f + 1e-5f);
                    break;
                // Percent to two decimals of a 0..1 range: half of 0.0001 in raw units.
                case params::Text::pct:
                    EXPECT_NEAR (before, after, 0.00005f + 1e-6f);
                    break;
                case params::Text::lfoHz: // 0.01 Hz near 0.05 Hz is 1.6 % of the knob
                    EXPECT_NEAR (before, after, 0.02f);
                    break;
            }
        }
    }
}

//==============================================================================
// The converters on their own, as the editor's readouts call them.
TEST (ParameterText, ValueToText)
{
    using Fn = juce::String (*) (float, int);
    // Each case names a converter directly, so no parameter or range is involved.
    const struct
    {
        Fn fn;
        float value;
        const char* text;
    } cases[] {
        { params::semisText, 0.0f, "+0.00" },
        { params::semisText, -0.0f, "+0.00" },
        { params::semisText, -0.25f, "-0.25" },
        { params::semisText, 12.0f, "+12.00" },
        { params::semisText, -7.5f, "-7.50" },
        { params::semisText, 0.004f, "+0.00" },
        { params::pctText, 0.7f, "70.00" },
        { params::pctText, 0.555f, "55.50" },
        { params::pctText, 1.0f, "100.00" },
        { params::pctText, 1.5f, "100.00" },
        { params::pctText, -0.2f, "0.00" },
        { params::pctText, 0.0f, "0.00" },
        { params::lfoHzText, 0.3f, "0.32 Hz" },
        { params::lfoHzText, 0.0f, "0.05 Hz" },
        { params::lfoHzText, 1.0f, "28.14 Hz" },
        { params::lfoHzText, 0.5f, "1.16 Hz" }, // 0.04783 x sqrt (588.28)
        { params::lfoHzText, -1.0f, "0.05 Hz" },
        { params::lfoHzText, 2.0f, "28.14 Hz" },
        { params::ensRateText, 65.0f, "0.65 Hz" },
        { params::ensRateText, 10.0f, "0.10 Hz" },
        { params::ensRateText, 120.0f, "1.20 Hz" },
        { params::ensDepthText, 1200.0f, "1.20 ms" },
        { params::ensDepthText, 0.0f, "0.00 ms" },
        { params::ensDepthText, 2400.0f, "2.40 ms" },
    };
    // Called with a maximum length of 0, while the expected texts are full length: a converter
    // that cut to that length would fail. The cases also show clamping here: pctText turns 1.5
    // into "100.00", and lfoHzText turns -1 into "0.05 Hz".
    for (const auto& c : cases)
        EXPECT_EQ (c.text, c.fn (c.value, 0).toStdString()) << "value " << c.value;
}

TEST (ParameterText, TextToValue)
{
    using Fn = float (*) (const juce::String&);
    // Text back to value, with a tolerance for results that pass through a curve.
    const struct
    {
        Fn fn;
        const char* text;
        float value;
        float tolerance;
    } cases[] {
        { params::semisValue, "+12.00", 12.0f, 0 },
        { params::semisValue, "  -3.5 semitones", -3.5f, 0 },
        { params::semisValue, "1e1", 10.0f, 0 },
        { params::semisValue, "none", 0.0f, 0 },
        { params::semisValue, "nan", 0.0f, 0 },
        { params::pctValue, "70", 0.7f, 0 },
        { params::pctValue, "70.00", 0.7f, 0 },
        { params::pctValue, "150", 1.0f, 0 },
        { params::pctValue, "-5", 0.0f, 0 },
        { params::pctValue, "", 0.0f, 0 },
        { params::lfoHzValue, "1 Hz", 0.4767140f, 1e-6f },
        { params::lfoHzValue, "0.32 Hz", 0.2980410f, 1e-6f },
        { params::lfoHzValue, "0.04783", 0.0f, 1e-6f },
        { params::lfoHzValue, "0.04", 0.0f, 0 },
        { params::lfoHzValue, "-3", 0.0f, 0 },
        { params::lfoHzValue, "28.14", 1.0f, 0 },
        { params::lfoHzValue, "100", 1.0f, 0 },
        { params::lfoHzValue, "Hz", 0.0f, 0 },
        { params::ensRateValue, "0.65 Hz", 65.0f, 0 },
        { params::ensRateValue, "5", 500.0f, 0 }, // not clamped here
        { params::ensRateValue, "x", 0.0f, 0 },
        { params::ensDepthValue, "1.2", 1200.0f, 0 },
        { params::ensDepthValue, "3 ms", 3000.0f, 0 },
    };
    // A text without a number gives 0, as "none" and "x" do, and so does "nan" for semisValue.
    // pctValue clamps (150 gives 1); ensRateValue does not ("5" gives 500), which leaves clamping
    // to the parameter's range.
    for (const auto& c : cases)
        EXPECT_NEAR (c.value, c.fn (c.text), c.tolerance) << "\"" << c.text << "\"";

    // Values are computed in single precision: 70 / 100 is exactly the float 0.7.
    EXPECT_EQ (0.7f, params::pctValue ("70"));
    // Exact equality, with no tolerance: "0.65" scaled by 100 must land on 65 itself, the ensRate
    // default.
    EXPECT_EQ (65.0f, params::ensRateValue ("0.65"));
}
} // namespace
