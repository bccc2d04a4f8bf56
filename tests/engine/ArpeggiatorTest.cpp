#include "SignalMeasure.h"
#include "VoiceRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace
{
constexpr int kAttack = OndrixVoice::Envelope::attack;
constexpr int kRelease = OndrixVoice::Envelope::release;
constexpr int kMaxBlock = 4096;

// A voice whose output does not depend on how a run is cut into segments (no drift
// or warm-up, the base-rate filter path) with a short percussive envelope, so
// that a step played one sample early or late changes the rendered signal.
std::unique_ptr<rig::Voice> makeVoice (double rate)
{
    auto v = std::make_unique<rig::Voice> (rate, 12345, kMaxBlock);
    auto& p = v->patch();
    p.vintageAmount = 0.0;
    p.eco = 1;
    p.ampAttack = 0.0;
    p.filtAttack = 0.0;
    p.ampDecay = 0.15;
    p.ampSustain = 0.0;
    p.arpClockDiv = 11; // "1/16"
    v->prepare (rate);
    return v;
}

// One segment the way block processing renders it.
void renderSegment (OndrixSynth& s, float* out, int n)
{
    s.updateArpMode();
    if (s.patch.arpOn)
    {
        s.renderArpeggiated (out, n, s.noiseScratch.data());
    }
    else
    {
        s.updateVoiceInputs();
        s.renderVoice (out, n, s.noiseScratch.data());
    }
}

// n samples cut into segments of `split` samples, or of random lengths when split is 0.
std::vector<float> renderSplit (OndrixSynth& s, int n, int split, std::uint32_t seed = 99)
{
    std::vector<float> out (static_cast<std::size_t> (n));
    std::mt19937 random (seed);
    std::uniform_int_distribution<int> length (1, kMaxBlock);
    for (int p = 0; p < n;)
    {
        const int m = std::min (split > 0 ? split : length (random), n - p);
        renderSegment (s, out.data() + p, m);
        p += m;
    }
    return out;
}

// The same notes started by hand (startNote) at the given samples: the signal an
// arpeggio with exactly those step positions must produce.
std::vector<float> playByHand (double rate, const std::vector<std::pair<long, int>>& starts, long n)
{
    auto v = makeVoice (rate);
    OndrixSynth& s = *v->synth;
    std::vector<float> out (static_cast<std::size_t> (n)); // silent before the first start
    for (std::size_t i = 0; i < starts.size() && starts[i].first < n; ++i)
    {
        const long end = i + 1 < starts.size() ? std::min (starts[i + 1].first, n) : n;
        s.startNote (starts[i].second);
        for (long p = starts[i].first; p < end;)
        {
            const int m = static_cast<int> (std::min<long> (kMaxBlock, end - p));
            s.updateVoiceInputs();
            s.renderVoice (out.data() + p, m, s.noiseScratch.data());
            p += m;
        }
    }
    return out;
}

// First sample where two signals differ by more than rounding, or -1.
long firstDifference (const std::vector<float>& a, const std::vector<float>& b)
{
    for (std::size_t i = 0; i < std::min (a.size(), b.size()); ++i)
        if (std::abs (a[i] - b[i]) > 1e-6f)
            return static_cast<long> (i);
    return a.size() == b.size() ? -1 : static_cast<long> (std::min (a.size(), b.size()));
}

// First sample of step j after a phrase's first: the first whole sample at or
// after j step lengths.
long stepStart (long j, double stepLength)
{
    return static_cast<long> (std::ceil (static_cast<double> (j) * stepLength - 1e-9));
}

struct Step
{
    long at;      // first sample of the step
    int note;     // the voice's target as a note number
    int ampStage; // right after the step was taken
    double velocity;
};

// Timed actions between samples; the run renders one sample per segment and
// records every step with the sample it starts on.
struct Action
{
    long at;
    std::function<void (OndrixSynth&)> act;
};

std::vector<Step> runScript (OndrixSynth& s, long n, const std::vector<Action>& actions = {})
{
    std::vector<Step> steps;
    float sample = 0.0f;
    std::size_t next = 0;
    for (long i = 0; i < n; ++i)
    {
        for (; next < actions.size() && actions[next].at == i; ++next)
            actions[next].act (s);

        const bool switchingOn = s.patch.arpOn && ! s.arpWasOn;
        const bool phraseStart = (s.arpStartPending || switchingOn) && s.patch.arpOn && ! s.heldNotes.empty();
        const double phaseBefore = s.arpPhase;
        renderSegment (s, &sample, 1);

        const auto record = [&] (long at) {
            steps.push_back ({ at, static_cast<int> (std::lround (s.voice.pitchTarget + 69.0)), s.voice.ampEnv.stage,
                s.voice.velocity });
        };
        if (phraseStart)
            record (i);
        else if (s.patch.arpOn && s.arpPhase < phaseBefore)
            record (i + 1); // the phase wrapped at the end of this sample
    }
    return steps;
}

std::vector<int> notesOf (const std::vector<Step>& steps)
{
    std::vector<int> notes;
    for (const auto& st : steps)
        notes.push_back (st.note);
    return notes;
}

std::vector<long> startsOf (const std::vector<Step>& steps)
{
    std::vector<long> at;
    for (const auto& st : steps)
        at.push_back (st.at);
    return at;
}

//==============================================================================
// Patterns, checked through the steps the voice actually plays.

struct PatternCase
{
    const char* name;
    std::vector<int> keys; // in press order
    int direction;
    int octaves;
    std::vector<int> cycle;
};

const std::vector<PatternCase>& patternCases()
{
    static const std::vector<PatternCase> cases {
        { "Up", { 64, 60, 67 }, 0, 1, { 60, 64, 67 } },
        { "UpDown", { 64, 60, 67 }, 1, 1, { 60, 64, 67, 64 } },
        { "Down", { 64, 60, 67 }, 2, 1, { 67, 64, 60 } },
        { "UpDownTwoOctaves", { 64, 60, 67 }, 1, 2, { 60, 64, 67, 72, 76, 79, 76, 72, 67, 64 } },
        { "UpDownTwoKeysAlternate", { 64, 60 }, 1, 1, { 60, 64 } },
        { "UpDownOneKeyRetriggers", { 60 }, 1, 1, { 60 } },
        { "UpThreeOctaves", { 60 }, 0, 3, { 60, 72, 84 } },
        { "HighKeyIsNotClipped", { 120 }, 0, 3, { 120, 132, 144 } },
        { "DownThreeOctaves", { 64, 60 }, 2, 3, { 88, 84, 76, 72, 64, 60 } },
        { "UpDownThreeOctaves", { 60, 64 }, 1, 3, { 60, 64, 72, 76, 84, 88, 84, 76, 72, 64 } },
        { "UnknownDirectionPlaysUp", { 67, 60 }, 7, 1, { 60, 67 } },
        { "OctavesBelowRangeMeanOne", { 64, 60 }, 0, 0, { 60, 64 } },
        { "OctavesAboveRangeMeanThree", { 64, 60 }, 0, 9, { 60, 64, 72, 76, 84, 88 } },
    };
    return cases;
}

void PrintTo (const PatternCase& c, std::ostream* os)
{
    *os << c.name;
}

class ArpeggiatorPattern : public ::testing::TestWithParam<PatternCase>
{
};

TEST_P (ArpeggiatorPattern, VoicePlaysEachEntryInTurn)
{
    const auto& c = GetParam();
    auto v = makeVoice (48000.0);
    OndrixSynth& s = *v->synth;
    s.patch.hostBpm = 240.0;
    s.patch.arpClockDiv = 18; // a 24th of a beat: 500 samples
    s.patch.arpOn = 1;
    s.patch.arpDirection = c.direction;
    s.patch.arpOctaves = c.octaves;
    for (const int key : c.keys)
        s.noteOn (key, 0.7);

    const long cycles = 2;
    const auto steps = runScript (s, cycles * static_cast<long> (c.cycle.size()) * 500 - 250);

    std::vector<int> expected;
    for (long k = 0; k < cycles; ++k)
        expected.insert (expected.end(), c.cycle.begin(), c.cycle.end());
    EXPECT_EQ (expected, notesOf (steps));
    EXPECT_EQ (c.cycle, s.arpSequence);
    for (const auto& st : steps)
    {
        EXPECT_EQ (kAttack, st.ampStage) << "every step retriggers, sample " << st.at;
        EXPECT_EQ (0.7, st.velocity);
    }
    EXPECT_TRUE (v->voice().gate);
}

INSTANTIATE_TEST_SUITE_P (Arpeggiator, ArpeggiatorPattern, ::testing::ValuesIn (patternCases()),
    [] (const auto& caseInfo) { return std::string (caseInfo.param.name); });

TEST (ArpeggiatorPatternPitch, HighKeyReachesTheVoiceUnclipped)
{
    auto v = makeVoice (48000.0);
    OndrixSynth& s = *v->synth;
    s.patch.hostBpm = 240.0;
    s.patch.arpClockDiv = 18;
    s.patch.arpOn = 1;
    s.patch.arpOctaves = 3;
    s.noteOn (120, 1.0);
    std::vector<double> pitches;
    std::vector<float> out (500);
    for (int step = 0; step < 3; ++step)
    {
        renderSegment (s, out.data(), 250);
        pitches.push_back (v->voice().pitchTarget);
        EXPECT_EQ (pitches.back(), v->voice().pitchCurrent) << "no glide";
        renderSegment (s, out.data(), 250);
    }
    EXPECT_EQ ((std::vector<double> { 51.0, 63.0, 75.0 }), pitches);
}

//==============================================================================
// Step timing: every step starts on the sample ceil(j x step length) after the
// phrase's first, whatever the block split.

struct ClockCase
{
    const char* name;
    double rate;
    double hostBpm;
    int division;
    double stepLength; // samples
};

void PrintTo (const ClockCase& c, std::ostream* os)
{
    *os << c.name;
}

const ClockCase kClockCases[] {
    { "Rate48kNoTempo", 48000.0, 0.0, 11, 6000.0 },
    { "Rate96kNoTempo", 96000.0, 0.0, 11, 12000.0 },
    { "Rate44k1NoTempo", 44100.0, 0.0, 11, 5512.5 },
    { "Host90Bpm", 48000.0, 90.0, 11, 8000.0 },
    { "HostTempoOfOneIgnored", 48000.0, 1.0, 11, 6000.0 },
    { "Host150BpmSixteenthTriplet", 44100.0, 150.0, 13, 2940.0 },
    { "DivisionAboveRangeIsLast", 48000.0, 0.0, 40, 1000.0 },
    { "DivisionBelowRangeIsFirst", 48000.0, 960.0, -3, 12000.0 },
};

const int kSplits[] { 1, 13, 64, 512, 4096, 0 }; // 0: random segment lengths

class ArpeggiatorClock : public ::testing::TestWithParam<std::tuple<ClockCase, int>>
{
};

// The arpeggio 60 64 67 against the same notes started by hand on the exact step
// samples: a step one sample early or late shows as a difference from that sample on.
TEST_P (ArpeggiatorClock, StepsStartOnTheirSampleForAnySplit)
{
    const auto& [c, split] = GetParam();
    const int notes[] { 60, 64, 67 };
    const long steps = 5; // after the first
    const long n = stepStart (steps, c.stepLength) + static_cast<long> (c.stepLength / 2);

    std::vector<std::pair<long, int>> starts;
    for (long j = 0; j <= steps; ++j)
        starts.push_back ({ stepStart (j, c.stepLength), notes[j % 3] });
    const auto expected = playByHand (c.rate, starts, n);

    auto v = makeVoice (c.rate);
    OndrixSynth& s = *v->synth;
    s.patch.hostBpm = c.hostBpm;
    s.patch.arpClockDiv = c.division;
    s.patch.arpOn = 1;
    for (const int key : { 64, 60, 67 })
        s.noteOn (key, 1.0);
    const auto played = renderSplit (s, static_cast<int> (n), split);

    const long diff = firstDifference (played, expected);
    std::string where;
    for (const auto& st : starts)
        where += std::to_string (st.first) + " ";
    EXPECT_EQ (-1, diff) << "first differing sample " << diff << "; steps expected at " << where;
    EXPECT_GT (measure::peak (played), 0.05);

    // The fraction left at each step carries over: no drift in the phase.
    EXPECT_EQ (static_cast<int> (steps % 3), s.arpIndex);
    EXPECT_NEAR (static_cast<double> (n) / c.stepLength - static_cast<double> (steps), s.arpPhase, 1e-9);
}

INSTANTIATE_TEST_SUITE_P (Arpeggiator, ArpeggiatorClock,
    ::testing::Combine (::testing::ValuesIn (kClockCases), ::testing::ValuesIn (kSplits)),
    [] (const auto& caseInfo) {
        const int split = std::get<1> (caseInfo.param);
        return std::string (std::get<0> (caseInfo.param).name) + "_Split"
               + (split > 0 ? std::to_string (split) : std::string ("Random"));
    });

// A step length with a fraction (918.75 samples) over 1000 steps: each step within
// a sample of its exact position, the lengths only 918 or 919.
TEST (ArpeggiatorClockLong, ThousandStepsDoNotDrift)
{
    const double stepLength = 44100.0 / 24.0 / 2.0;
    auto v = makeVoice (44100.0);
    OndrixSynth& s = *v->synth;
    s.patch.arpClockDiv = 18;
    s.patch.arpOn = 1;
    s.noteOn (60, 1.0);
    const long count = 1000;
    const auto steps = runScript (s, static_cast<long> (std::ceil (count * stepLength)) + 10);

    ASSERT_EQ (count + 1, static_cast<long> (steps.size()));
    int badPosition = 0, badLength = 0;
    for (long j = 0; j <= count; ++j)
    {
        const long at = steps[static_cast<std::size_t> (j)].at;
        if (std::abs (static_cast<double> (at) - static_cast<double> (j) * stepLength) > 1.0 && badPosition++ < 5)
            ADD_FAILURE() << "step " << j << " at " << at << ", exact " << j * stepLength;
        if (j > 0)
        {
            const long length = at - steps[static_cast<std::size_t> (j - 1)].at;
            if ((length < 918 || length > 919) && badLength++ < 5)
                ADD_FAILURE() << "step " << j << " lasts " << length;
        }
    }
    EXPECT_NEAR (count * stepLength, static_cast<double> (steps.back().at), 1.0);
}

//==============================================================================
// Where a phrase starts.

TEST (ArpeggiatorPhrase, FirstStepSoundsOnTheKeysOwnSample)
{
    const double rate = 48000.0;
    const int block = 512;
    for (const int offset : { 0, 1, 100, 511 })
    {
        SCOPED_TRACE (offset);
        auto v = makeVoice (rate);
        OndrixSynth& s = *v->synth;
        s.patch.arpOn = 1;
        std::vector<float> played (3 * block);
        if (offset > 0)
            renderSegment (s, played.data(), offset);
        s.noteOn (60, 1.0);
        renderSegment (s, played.data() + offset, block - offset);
        renderSegment (s, played.data() + block, block);
        renderSegment (s, played.data() + 2 * block, block);

        const auto expected = playByHand (rate, { { offset, 60 } }, 3 * block);
        EXPECT_EQ (-1, firstDifference (played, expected));
        for (int i = 0; i < offset; ++i)
            ASSERT_EQ (0.0f, played[static_cast<std::size_t> (i)]) << i;
        EXPECT_GT (measure::peak (played, static_cast<std::size_t> (offset)), 0.05);
        EXPECT_EQ (0, s.arpIndex);
        EXPECT_NEAR ((3 * block - offset) / 6000.0, s.arpPhase, 1e-12) << "the clock starts at the key";
    }
}

// Switching on with keys held starts a phrase at the block's first sample with the
// phase at 0; switching off releases but keeps the keys; a key pressed then must
// still be heard: it starts a note on the lowest held key with a new attack.
TEST (ArpeggiatorPhrase, SwitchingOnAndOffWithKeysHeld)
{
    auto v = makeVoice (48000.0);
    OndrixSynth& s = *v->synth;
    auto& voice = v->voice();
    s.patch.ampDecay = 0.5;
    s.patch.ampSustain = 0.8; // a held note sustains
    std::vector<float> out (kMaxBlock);

    s.patch.arpOn = 1;
    for (const int key : { 64, 60, 67 })
        s.noteOn (key, 0.9);
    renderSplit (s, 9000, 500); // halfway through the second step
    ASSERT_EQ (1, s.arpIndex);
    ASSERT_NEAR (0.5, s.arpPhase, 1e-9);

    s.patch.arpOn = 0;
    renderSegment (s, out.data(), 1);
    EXPECT_FALSE (voice.gate);
    EXPECT_EQ (kRelease, voice.ampEnv.stage);
    EXPECT_EQ (kRelease, voice.filterEnv.stage);
    EXPECT_EQ (-1, s.arpIndex);
    EXPECT_EQ ((std::vector<int> { 64, 60, 67 }), s.heldNotes);
    renderSegment (s, out.data(), 2000);

    s.patch.arpOn = 1;
    const double levelBefore = voice.ampEnv.level;
    renderSegment (s, out.data(), 1);
    EXPECT_EQ (0, s.arpIndex);
    EXPECT_EQ (60 - 69.0, voice.pitchTarget);
    EXPECT_TRUE (voice.gate);
    EXPECT_EQ (kAttack, voice.ampEnv.stage);
    EXPECT_DOUBLE_EQ (levelBefore + (1.3 - levelBefore) * voice.ampEnv.attackCoef, voice.ampEnv.level)
        << "the step's attack covers the block's first sample";
    EXPECT_NEAR (1.0 / 6000.0, s.arpPhase, 1e-12) << "phase restarted, not carried from 0.5";

    renderSegment (s, out.data(), 2000);
    s.patch.arpOn = 0;
    renderSegment (s, out.data(), 1000);
    ASSERT_FALSE (voice.gate);
    ASSERT_EQ (kRelease, voice.ampEnv.stage);

    // Keys still held from the arpeggio; the voice is released.
    const double releasedLevel = voice.ampEnv.level;
    s.noteOn (72, 0.6);
    EXPECT_EQ ((std::vector<int> { 64, 60, 67, 72 }), s.heldNotes);
    EXPECT_TRUE (voice.gate);
    EXPECT_EQ (kAttack, voice.ampEnv.stage);
    EXPECT_EQ (kAttack, voice.filterEnv.stage);
    EXPECT_EQ (releasedLevel, voice.ampEnv.level);
    EXPECT_EQ (60 - 69.0, voice.pitchTarget) << "the lowest held key";
    EXPECT_EQ (0.6, voice.velocity);
    const auto heard = renderSplit (s, 4000, 512);
    EXPECT_GT (measure::rms (heard, 3000), 0.05) << "the new note sustains";

    // With the gate open again, the next key is legato.
    s.noteOn (55, 0.2);
    EXPECT_NE (kAttack, voice.ampEnv.stage);
    EXPECT_EQ (55 - 69.0, voice.pitchTarget);
    EXPECT_EQ (0.6, voice.velocity);
}

//==============================================================================
// Keys and settings changing while the arpeggio runs. The clock runs at 239 BPM so
// that steps fall between whole samples: 502.09 samples each.

constexpr double kRunBpm = 239.0;
constexpr double kRunStep = 48000.0 / 24.0 * 60.0 / kRunBpm;

std::unique_ptr<rig::Voice> runningVoice (std::vector<int> keys, int direction = 0)
{
    auto v = makeVoice (48000.0);
    auto& p = v->patch();
    p.hostBpm = kRunBpm;
    p.arpClockDiv = 18;
    p.arpOn = 1;
    p.arpDirection = direction;
    for (const int key : keys)
        v->synth->noteOn (key, 1.0);
    return v;
}

std::vector<long> expectedStarts (int count, long from = 0)
{
    std::vector<long> at;
    for (int j = 0; j < count; ++j)
        at.push_back (from + stepStart (j, kRunStep));
    return at;
}

TEST (ArpeggiatorRunning, NewKeyJoinsAtItsSortedPlaceWithoutRestart)
{
    auto v = runningVoice ({ 67, 60 });
    const auto steps = runScript (*v->synth, 2300, { { 250, [] (OndrixSynth& s) { s.noteOn (64, 0.4); } } });
    EXPECT_EQ ((std::vector<int> { 60, 64, 67, 60, 64 }), notesOf (steps));
    EXPECT_EQ (expectedStarts (5), startsOf (steps));
    EXPECT_EQ (1.0, steps[0].velocity);
    for (std::size_t i = 1; i < steps.size(); ++i)
        EXPECT_EQ (0.4, steps[i].velocity) << "steps use the latest key's velocity";
}

TEST (ArpeggiatorRunning, UpDownRebuildWhileDescendingFindsFirstOccurrence)
{
    // 60 64 67 64: during the second 64 a rebuild (the same keys) must resume after
    // the first 64, so the next step goes up to 67.
    auto v = runningVoice ({ 60, 64, 67 }, 1);
    const long during = stepStart (3, kRunStep) + 100;
    const auto steps = runScript (*v->synth, 2800, { { during, [] (OndrixSynth& s) { s.noteOn (60, 1.0); } } });
    EXPECT_EQ ((std::vector<int> { 60, 64, 67, 64, 67, 64 }), notesOf (steps));
    EXPECT_EQ (expectedStarts (6), startsOf (steps));
}

TEST (ArpeggiatorRunning, ReleasedSoundingKeyPlaysOnUntilNextStep)
{
    auto v = runningVoice ({ 60, 64, 67 });
    OndrixSynth& s = *v->synth;
    const long during = stepStart (1, kRunStep) + 200;
    const auto steps = runScript (s, during + 1, {});
    ASSERT_EQ (64 - 69.0, v->voice().pitchTarget);
    s.noteOff (64);
    EXPECT_EQ (64 - 69.0, v->voice().pitchTarget);
    EXPECT_TRUE (v->voice().gate);
    const auto rest = runScript (s, 1200);
    ASSERT_GE (rest.size(), 2u);
    EXPECT_EQ (60, rest[0].note) << "the first entry of the new arpeggio";
    EXPECT_EQ (stepStart (2, kRunStep) - (during + 1), rest[0].at);
    EXPECT_EQ (67, rest[1].note);
}

TEST (ArpeggiatorRunning, DirectionAndOctaveChangesKeepThePlace)
{
    auto v = runningVoice ({ 60, 64, 67 });
    const long duringSecond = stepStart (1, kRunStep) + 200; // 64 sounding
    const long duringFifth = stepStart (4, kRunStep) + 200;
    const auto steps = runScript (*v->synth, stepStart (8, kRunStep) + 10,
        { { duringSecond, [] (OndrixSynth& s) { s.patch.arpDirection = 2; } },
            { duringFifth, [] (OndrixSynth& s) { s.patch.arpOctaves = 2; } } });
    // Up 60 64 | Down from 64: 60 67 64 | two octaves Down 79 76 72 67 64 60 from 64: 60 79 ...
    EXPECT_EQ ((std::vector<int> { 60, 64, 60, 67, 64, 60, 79, 76, 72 }), notesOf (steps));
    EXPECT_EQ (expectedStarts (9), startsOf (steps));
}

TEST (ArpeggiatorRunning, LastKeyUpStopsThenNewKeyStartsNewPhrase)
{
    auto v = runningVoice ({ 60, 64 });
    OndrixSynth& s = *v->synth;
    const long up = stepStart (1, kRunStep) + 250;
    const long press = up + 333;
    std::vector<Action> actions {
        { up, [] (OndrixSynth& x) { x.noteOff (64); x.noteOff (60); } },
        { up + 1, [] (OndrixSynth& x) {
             EXPECT_FALSE (x.voice.gate);
             EXPECT_EQ (kRelease, x.voice.ampEnv.stage);
             EXPECT_EQ (-1, x.arpIndex);
         } },
        { press, [] (OndrixSynth& x) { x.noteOn (67, 1.0); x.noteOn (72, 1.0); } },
    };
    const auto steps = runScript (s, press + stepStart (2, kRunStep) + 10, actions);
    std::vector<long> starts { 0, stepStart (1, kRunStep), press, press + stepStart (1, kRunStep), press + stepStart (2, kRunStep) };
    EXPECT_EQ ((std::vector<int> { 60, 64, 67, 72, 67 }), notesOf (steps));
    EXPECT_EQ (starts, startsOf (steps));
}

TEST (ArpeggiatorRunning, DivisionChangeKeepsThePhase)
{
    // "1/16" at 120 BPM (6000 samples) for 3001 samples, then a "1/8 T" (8000): the
    // remaining 2999/6000 of the step takes 3998.67 samples at the new rate.
    auto v = makeVoice (48000.0);
    OndrixSynth& s = *v->synth;
    s.patch.arpOn = 1;
    s.noteOn (60, 1.0);
    s.noteOn (67, 1.0);
    renderSplit (s, 3001, 3001);
    s.patch.arpClockDiv = 10;
    const auto steps = runScript (s, 12500);
    ASSERT_EQ (2u, steps.size());
    EXPECT_EQ (7000 - 3001, steps[0].at);
    EXPECT_EQ (67, steps[0].note);
    EXPECT_EQ (15000 - 3001, steps[1].at);
}

//==============================================================================

TEST (ArpeggiatorStorage, KeysAndArpeggioNeverAllocate)
{
    auto v = makeVoice (48000.0);
    OndrixSynth& s = *v->synth;
    ASSERT_GE (s.heldNotes.capacity(), 128u);
    ASSERT_GE (s.arpSequence.capacity(), 766u);
    const auto* held = s.heldNotes.data();
    const auto* arp = s.arpSequence.data();
    const auto heldCapacity = s.heldNotes.capacity();
    const auto arpCapacity = s.arpSequence.capacity();

    s.patch.arpOn = 1;
    s.patch.arpDirection = 1;
    s.patch.arpOctaves = 3;
    for (int key = 127; key >= 0; --key)
        s.noteOn (key, 1.0);
    s.noteOn (5, 1.0); // moves to the end
    renderSplit (s, 512, 512);
    ASSERT_EQ (128u, s.heldNotes.size());
    EXPECT_EQ (5, s.heldNotes.back());
    ASSERT_EQ (766u, s.arpSequence.size());
    EXPECT_EQ (0, s.arpSequence.front());
    EXPECT_EQ (127 + 24, s.arpSequence[383]);
    EXPECT_EQ (127 + 24 - 1, s.arpSequence[384]);
    EXPECT_EQ (1, s.arpSequence.back());

    s.noteOff (64);
    s.patch.arpDirection = 2;
    renderSplit (s, 512, 512);
    EXPECT_EQ (381u, s.arpSequence.size());
    s.allNotesOff();
    s.patch.arpOn = 0;
    for (int key = 0; key < 128; ++key)
        s.noteOn (key, 1.0);
    renderSplit (s, 512, 512);

    EXPECT_EQ (held, s.heldNotes.data());
    EXPECT_EQ (arp, s.arpSequence.data());
    EXPECT_EQ (heldCapacity, s.heldNotes.capacity());
    EXPECT_EQ (arpCapacity, s.arpSequence.capacity());

    s.reset();
    EXPECT_EQ (heldCapacity, s.heldNotes.capacity());
    EXPECT_EQ (arpCapacity, s.arpSequence.capacity());
}
} // namespace
