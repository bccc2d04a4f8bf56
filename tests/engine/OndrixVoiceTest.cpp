// The voice measured from the outside: envelope timing and levels, glide, LFO
// rates, modulation depths, the cutoff law (through the filter's self-oscillation),
// the silence rule, determinism, oscillator tuning rules, the amplifier smoother
// and the DC blocker. Every expectation is computed from the documented laws, not
// from the engine's own helpers.

#include "EngineTestSupport.h"
#include "SignalMeasure.h"
#include "Xorshift.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

namespace
{
using rig::kRate;
using rig::kSeed;
using rig::pitchHz;
using rig::samples;
using rig::semitonesOf;

using Env = OndrixVoice::Envelope;

// Envelope laws, in seconds, before the tolerance factors.
double attackTime (double k) { return 0.0007135 * std::pow (10.0, 4.419 * k); }
double decayTime (double k) { return std::max (0.0039, 0.0012007 * std::pow (10.0, 4.0018 * k)); }
double releaseTime (double k) { return std::max (0.011, 0.0014354 * std::pow (10.0, 4.4 * k)); }
double ampSustainLevel (double k) { return std::clamp (1.0635 * k - 0.0636, 0.0, 1.0); }
double filterSustainLevel (double k) { return std::clamp (0.996 * k - 0.0013, 0.0, 1.0); }

// Whole cycles an oscillator runs through while the voice renders n samples,
// from its phase (in cycles) read after every short block.
double cyclesRun (rig::Voice& v, const OndrixOscillator& osc, int n, int block = 32)
{
    double cycles = 0.0;
    for (int pos = 0; pos < n; pos += block)
    {
        const double before = osc.phase;
        v.render (std::min (block, n - pos));
        double moved = osc.phase - before;
        if (moved < 0.0)
            moved += 1.0;
        cycles += moved;
    }
    return cycles;
}

// Steady tone frequency of a held note, measured by zero crossings after a settling time.
double toneHz (rig::Voice& v, int note, double seconds = 0.3, double settle = 0.05)
{
    v.noteOn (note);
    const auto x = v.render (samples (seconds));
    return measure::zeroCrossingFrequency (x, kRate, static_cast<std::size_t> (samples (settle)));
}

// Self-oscillation frequency of the filter at full resonance with every source silent.
double selfOscillationHz (const std::function<void (rig::Voice&)>& setup, int note = 36)
{
    auto v = rig::neutralVoice();
    v.patch().resonance = 1.0;
    setup (v);
    v.noteOn (note);
    const auto x = v.render (samples (0.3));
    return measure::zeroCrossingFrequency (x, kRate, static_cast<std::size_t> (samples (0.15)));
}
} // namespace

//==============================================================================
// Envelopes

// Attack: the stage turns Decay on the sample where the level reaches 1, after
// TA x rate samples (TA with the unit's tolerance factor).
TEST (OndrixVoiceEnvelope, AttackTurnsDecayAfterTheLawTime)
{
    for (const double knob : { 0.0, 0.3, 0.6 })
    {
        auto v = rig::neutralVoice();
        v.patch().ampAttack = knob;
        v.patch().filtAttack = knob;
        const auto& tol = v.voice().envTimeTol;
        const double ampSamples = attackTime (knob) * tol[0] * kRate;
        const double filterSamples = 0.956 * attackTime (knob) * tol[3] * kRate;

        v.noteOn (60);
        int ampAt = -1, filterAt = -1;
        for (int i = 1; i <= static_cast<int> (ampSamples + filterSamples) + 10 && (ampAt < 0 || filterAt < 0); ++i)
        {
            v.render (1);
            if (ampAt < 0 && v.voice().ampEnv.stage == Env::decay)
            {
                ampAt = i;
                EXPECT_EQ (v.voice().ampEnv.level, 1.0);
            }
            if (filterAt < 0 && v.voice().filterEnv.stage == Env::decay)
                filterAt = i;
        }
        SCOPED_TRACE (testing::Message() << "attack knob " << knob);
        EXPECT_NEAR (ampAt, ampSamples, 1.0);
        EXPECT_NEAR (filterAt, filterSamples, 1.0);
    }
}

// The unit's seed must actually move the times, or the test above could not tell
// a tolerance-free envelope from a correct one.
TEST (OndrixVoiceEnvelope, SeedGivesEachUnitItsOwnTimes)
{
    rig::Voice a (kRate, kSeed), b (kRate, 777);
    for (std::size_t i = 0; i < 6; ++i)
    {
        EXPECT_NE (a.voice().envTimeTol[i], b.voice().envTimeTol[i]) << i;
        EXPECT_NEAR (a.voice().envTimeTol[i], 1.0, 0.135) << i;
    }
    // Knob 0.6 attack: 15 000 samples, so a factor off 1 by 0.5 % moves the turn by 75.
    EXPECT_GT (std::abs (a.voice().envTimeTol[0] - 1.0), 0.005);
}

// Decay: after j decay samples the level is S' + (1 - S') e^(-3 j / (TD rate)),
// S' = S - 0.0238 (1 - S); it reaches S exactly (and stays there) when that curve
// crosses S.
TEST (OndrixVoiceEnvelope, DecayFollowsTheLawAndStopsAtSustain)
{
    struct Case
    {
        double decayKnob, sustainKnob;
    };
    for (const Case c : { Case { 0.0, 0.5 }, Case { 0.3, 0.5 }, Case { 0.6, 0.2 } })
    {
        SCOPED_TRACE (testing::Message() << "decay " << c.decayKnob << " sustain " << c.sustainKnob);
        auto v = rig::neutralVoice();
        v.patch().ampDecay = v.patch().filtDecay = c.decayKnob;
        v.patch().ampSustain = v.patch().filtSustain = c.sustainKnob;
        const auto& tol = v.voice().envTimeTol;

        struct Track
        {
            const Env* env;
            double tdSamples, sustain;
            int turnedAt = -1, settledAt = -1;
            double levelAfterTau = -1.0;
        };
        Track tracks[] {
            { &v.voice().ampEnv, decayTime (c.decayKnob) * tol[1] * kRate, ampSustainLevel (c.sustainKnob) },
            { &v.voice().filterEnv, 1.224 * decayTime (c.decayKnob) * tol[4] * kRate, filterSustainLevel (c.sustainKnob) },
        };
        v.noteOn (60);
        const int limit = static_cast<int> (2.0 * std::max (tracks[0].tdSamples, tracks[1].tdSamples)) + 200;
        for (int i = 1; i <= limit; ++i)
        {
            v.render (1);
            for (auto& t : tracks)
            {
                if (t.turnedAt < 0 && t.env->stage == Env::decay)
                    t.turnedAt = i;
                // One decay time constant (TD / 3) after the turn.
                if (t.turnedAt > 0 && i - t.turnedAt == static_cast<int> (t.tdSamples / 3.0))
                    t.levelAfterTau = t.env->level;
                if (t.turnedAt > 0 && t.settledAt < 0 && t.env->level == t.env->sustain)
                    t.settledAt = i;
            }
        }
        for (const auto& t : tracks)
        {
            const double aim = t.sustain - 0.0238 * (1.0 - t.sustain);
            const double j = static_cast<int> (t.tdSamples / 3.0);
            EXPECT_NEAR (t.levelAfterTau, aim + (1.0 - aim) * std::exp (-3.0 * j / t.tdSamples), 1e-9);
            // Crossing S: e^(-3 t / TD) = 0.0238 (1 - S) / (1 - S').
            const double settle = t.tdSamples / 3.0 * std::log ((1.0 - aim) / (0.0238 * (1.0 - t.sustain)));
            EXPECT_NEAR (t.settledAt - t.turnedAt, settle, 1.0);
            EXPECT_NEAR (t.env->level, t.sustain, 1e-15);
            EXPECT_EQ (t.env->stage, Env::decay);
        }
    }
}

// Sustain laws, including the limits: 0 below about 0.06 (amplifier) and 0.9999
// at the top of the amplifier knob.
TEST (OndrixVoiceEnvelope, SustainLevelsFollowTheKnobLaws)
{
    struct Case
    {
        double knob, amp, filter;
    };
    const Case cases[] {
        { 0.0, 0.0, 0.0 },
        { 0.05, 0.0, 0.0485 },
        { 0.0598, 0.0, 0.0582608 },
        { 0.5, 0.46815, 0.4967 },
        { 0.8, 0.7872, 0.7955 },
        { 1.0, 0.9999, 0.9947 },
        { 1.4, 0.9999, 0.9947 },
        { -0.3, 0.0, 0.0 },
    };
    for (const auto& c : cases)
    {
        auto v = rig::neutralVoice();
        v.patch().ampSustain = v.patch().filtSustain = c.knob;
        v.noteOn (60);
        v.render (samples (0.1));
        EXPECT_NEAR (v.voice().ampEnv.level, c.amp, 1e-12) << "knob " << c.knob;
        EXPECT_NEAR (v.voice().filterEnv.level, c.filter, 1e-12) << "knob " << c.knob;
    }
}

// Release from a held level L: towards -0.0548 L with tau TR / 3; Idle on the first
// sample below 1e-5. The filter envelope is timed with a long amplifier release:
// once the amplifier is idle the voice falls silent and freezes every envelope.
TEST (OndrixVoiceEnvelope, ReleaseFollowsTheLawAndGoesIdle)
{
    for (const double knob : { 0.0, 0.3, 0.5 })
        for (const bool amp : { true, false })
        {
            SCOPED_TRACE (testing::Message() << (amp ? "amplifier" : "filter") << " release knob " << knob);
            auto v = rig::neutralVoice();
            v.patch().ampSustain = v.patch().filtSustain = 0.8;
            v.patch().ampRelease = amp ? knob : 1.0;
            v.patch().filtRelease = knob;
            const auto& tol = v.voice().envTimeTol;
            const Env& env = amp ? v.voice().ampEnv : v.voice().filterEnv;
            const double trSamples = (amp ? tol[2] : 1.115 * tol[5]) * releaseTime (knob) * kRate;
            v.noteOn (60);
            v.render (samples (0.05));
            const double start = env.level;
            EXPECT_NEAR (start, amp ? 0.7872 : 0.7955, 1e-12);

            v.noteOff();
            const double aim = -0.0548 * start;
            EXPECT_NEAR (env.releaseTarget, aim, 1e-15);
            const int tau = static_cast<int> (trSamples / 3.0);
            v.render (tau);
            EXPECT_NEAR (env.level, aim + (start - aim) * std::exp (-3.0 * tau / trSamples), 1e-9);

            int idleAt = tau;
            while (env.stage != Env::idle && idleAt < static_cast<int> (2.0 * trSamples))
            {
                v.render (1);
                ++idleAt;
            }
            EXPECT_NEAR (idleAt, trSamples / 3.0 * std::log ((start - aim) / (1e-5 - aim)), 1.0);
            EXPECT_EQ (env.level, 0.0);
        }
}

// A new note during the release attacks from the present level, so it reaches 1
// after tau ln((1.3 - L) / 0.3) instead of the full attack time.
TEST (OndrixVoiceEnvelope, RetriggerDuringReleaseContinuesFromTheLevel)
{
    auto v = rig::neutralVoice();
    v.patch().ampAttack = 0.5;
    v.patch().ampSustain = 0.8;
    v.patch().ampRelease = 0.5;
    v.noteOn (60);
    v.render (samples (1.0));
    v.noteOff();
    v.render (samples (0.05));
    const double from = v.voice().ampEnv.level;
    ASSERT_GT (from, 0.2);
    ASSERT_LT (from, 0.7);

    v.noteOn (60);
    EXPECT_EQ (v.voice().ampEnv.level, from);
    v.render (1);
    EXPECT_GT (v.voice().ampEnv.level, from);
    EXPECT_LT (v.voice().ampEnv.level, from + 0.01);

    const double tauSamples = attackTime (0.5) * v.voice().envTimeTol[0] / std::log (1.3 / 0.3) * kRate;
    int turnedAt = 1;
    while (v.voice().ampEnv.stage == Env::attack && turnedAt < samples (1.0))
    {
        v.render (1);
        ++turnedAt;
    }
    EXPECT_NEAR (turnedAt, tauSamples * std::log ((1.3 - from) / 0.3), 1.0);
}

TEST (OndrixVoiceEnvelope, ReleaseWhileIdleChangesNothing)
{
    auto v = rig::oscAVoice (rig::Wave::triangle, 1.0);
    v.noteOff();
    for (const Env* env : { &v.voice().ampEnv, &v.voice().filterEnv })
    {
        EXPECT_EQ (env->stage, Env::idle);
        EXPECT_EQ (env->level, 0.0);
        EXPECT_EQ (env->releaseTarget, 0.0);
    }
    const auto x = v.render (256);
    EXPECT_EQ (measure::peak (x), 0.0);
    EXPECT_EQ (v.voice().ampEnv.stage, Env::idle);
}

// Raising sustain above the present level during the decay: the level rises
// towards the new sustain with the decay coefficient, without a limit.
TEST (OndrixVoiceEnvelope, RaisingSustainDuringDecayRisesWithTheDecayTime)
{
    auto v = rig::neutralVoice();
    v.patch().ampDecay = 0.3;
    v.patch().ampSustain = 0.3;
    v.noteOn (60);
    v.render (samples (0.3));
    const double low = ampSustainLevel (0.3);
    ASSERT_NEAR (v.voice().ampEnv.level, low, 1e-15);

    v.patch().ampSustain = 0.9;
    const double high = ampSustainLevel (0.9);
    const double tdSamples = decayTime (0.3) * v.voice().envTimeTol[1] * kRate;
    const int j = static_cast<int> (tdSamples / 3.0);
    v.render (j);
    EXPECT_EQ (v.voice().ampEnv.stage, Env::decay);
    EXPECT_NEAR (v.voice().ampEnv.level, high - (high - low) * std::exp (-3.0 * j / tdSamples), 1e-9);
    v.render (samples (0.5));
    EXPECT_NEAR (v.voice().ampEnv.level, high, 1e-9);
    EXPECT_LE (v.voice().ampEnv.level, high);
}

//==============================================================================
// Glide

// Constant semitones per sample: an octave takes T seconds, so half of it T / 2
// and the whole move ends after T x rate samples. T from the knob table,
// geometrically interpolated between its points.
TEST (OndrixVoiceGlide, TimePerOctaveFollowsTheKnob)
{
    struct Case
    {
        double knob, secondsPerOctave;
        int from, to;
    };
    const Case cases[] {
        { 1.0, 2.282, 57, 69 },
        { 0.55, std::sqrt (0.751 * 1.212), 57, 69 },
        { 0.55, std::sqrt (0.751 * 1.212), 81, 69 },
        { 0.3, 0.151, 45, 69 },
        { 0.05, std::sqrt (0.00172 * 0.00766), 57, 69 },
        { 0.0002, std::exp (0.998 * std::log (0.00172) + 0.002 * std::log (0.00766)), 57, 69 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "glide " << c.knob << " from " << c.from << " to " << c.to);
        auto v = rig::neutralVoice();
        v.patch().glide = c.knob;
        v.noteOn (c.from);
        v.render (64);
        v.noteOn (c.to);
        EXPECT_EQ (v.voice().pitchCurrent, c.from - 69.0);

        const double interval = c.to - c.from;
        const double total = std::abs (interval) / 12.0 * c.secondsPerOctave * kRate;
        const int half = static_cast<int> (total / 2.0);
        v.render (half);
        EXPECT_NEAR (v.voice().pitchCurrent, c.from - 69.0 + interval * half / total, 1e-6);
        v.render (static_cast<int> (std::floor (total)) - 1 - half);
        EXPECT_NE (v.voice().pitchCurrent, c.to - 69.0);
        v.render (2);
        EXPECT_EQ (v.voice().pitchCurrent, c.to - 69.0);
    }
}

// At or below 0.0001 the move is immediate, by a new note and by legato alike.
TEST (OndrixVoiceGlide, TinyKnobMovesAtOnce)
{
    for (const double knob : { 0.0, 0.0001 })
    {
        auto v = rig::neutralVoice();
        v.patch().glide = knob;
        v.noteOn (57);
        v.render (16);
        v.noteOn (69);
        EXPECT_EQ (v.voice().pitchCurrent, 0.0);
        v.synth->legatoTo (93);
        v.render (1);
        EXPECT_EQ (v.voice().pitchCurrent, 24.0) << knob;
    }
}

// Glide Auto: a started note jumps, a legato move still glides.
TEST (OndrixVoiceGlide, AutoJumpsOnNewNotesOnly)
{
    auto v = rig::neutralVoice();
    v.patch().glide = 1.0;
    v.patch().glideAuto = 1;
    v.noteOn (57);
    v.render (64);
    v.noteOn (69);
    EXPECT_EQ (v.voice().pitchCurrent, 0.0);
    v.synth->legatoTo (81);
    v.render (samples (0.1));
    EXPECT_NEAR (v.voice().pitchCurrent, 12.0 * 0.1 / 2.282, 1e-6);

    // Without it, a note after a release glides from the released pitch.
    v.patch().glideAuto = 0;
    v.noteOff();
    v.render (samples (0.05));
    const double released = v.voice().pitchCurrent;
    v.noteOn (45);
    EXPECT_EQ (v.voice().pitchCurrent, released);
}

//==============================================================================
// LFO

// Free: 0.04783 x 588.28^v Hz. Synced: beats per second / the division's beats,
// 2 beats per second before any tempo.
TEST (OndrixVoiceLfo, RateFreeAndSynced)
{
    struct Case
    {
        double knob;
        bool sync;
        double bpm, hz;
    };
    const Case cases[] {
        { 0.0, false, 0.0, 0.04783 },
        { -0.2, false, 0.0, 0.04783 },
        { 0.5, false, 0.0, 0.04783 * std::sqrt (588.28) },
        { 1.0, false, 0.0, 28.13743 },
        { 1.5, false, 0.0, 28.13743 },
        { 0.5, true, 0.0, 2.0 },
        { 0.0, true, 0.0, 0.125 },
        { 0.11, true, 0.0, 0.125 },
        { 1.0, true, 0.0, 32.0 },
        { 0.5, true, 90.0, 1.5 },
        { 0.6, true, 90.0, 3.0 },
        { 0.05, true, 90.0, 0.09375 },
        { 0.5, true, 1.0, 2.0 },
    };
    for (const auto& c : cases)
    {
        auto v = rig::neutralVoice();
        v.patch().lfoFreq = c.knob;
        v.patch().lfoBpmSync = c.sync ? 1 : 0;
        v.patch().hostBpm = c.bpm;
        v.noteOn (60);
        const int n = samples (0.5);
        const double hz = cyclesRun (v, v.voice().lfo, n) * kRate / n;
        EXPECT_NEAR (hz / c.hz, 1.0, 2e-5) << "knob " << c.knob << " sync " << c.sync << " bpm " << c.bpm;
    }
}

// The LFO reaches the sound: its square wave on the cutoff switches a tone between
// loud and quiet, and the switching repeats at the synced rate (90 BPM, 1/8: 3 Hz).
TEST (OndrixVoiceLfo, SquareOnCutoffGatesTheToneAtTheRate)
{
    auto v = rig::oscAVoice (rig::Wave::triangle, 1.0);
    auto& p = v.patch();
    p.cutoff = 0.2;
    p.lfoTri = 0;
    p.lfoPulse = 1;
    p.lfoBpmSync = 1;
    p.hostBpm = 90.0;
    p.lfoFreq = 0.6;
    p.mmLfoAmt = 1.0;
    p.mmLfoRoute = 1;
    p.mmToFilter = 2;
    v.noteOn (69);
    const auto x = v.render (samples (2.0));

    // RMS over 2 ms frames; rising edges through the middle of its range.
    const int frame = samples (0.002);
    std::vector<double> level;
    for (std::size_t i = 0; i + static_cast<std::size_t> (frame) <= x.size(); i += static_cast<std::size_t> (frame))
        level.push_back (measure::rms (std::vector<float> (x.begin() + static_cast<long> (i), x.begin() + static_cast<long> (i) + frame)));
    const double mid = 0.5 * measure::peak (level);
    std::vector<double> rises;
    for (std::size_t i = 1; i < level.size(); ++i)
        if (level[i - 1] < mid && level[i] >= mid)
            rises.push_back (static_cast<double> (i));
    ASSERT_GE (rises.size(), 5u);
    const double periodSeconds = (rises.back() - rises.front()) / static_cast<double> (rises.size() - 1) * 0.002;
    EXPECT_NEAR (periodSeconds, 1.0 / 3.0, 0.002);
}

//==============================================================================
// Modulation routing

// Every route and destination choice with the wheel down and up, read from the
// pitch of oscillator A. The source is the filter envelope at amount 1, held at its
// sustain e = 0.9947, so a full path moves A by 32.4 e semitones.
TEST (OndrixVoiceModulation, RoutesAndChoicesOnOscillatorAFrequency)
{
    const double e = rig::filterSustainRead (1.0);
    for (int route = 0; route < 2; ++route)
        for (int choice = 0; choice < 4; ++choice)
            for (const double wheel : { 0.0, 1.0 })
            {
                // Wheel route: W bus, heard by Wheel and Both through the wheel.
                // Direct route: D bus, heard by Direct and Both whatever the wheel.
                double expected = 0.0;
                if (route == 0 && (choice == 0 || choice == 3))
                    expected = wheel;
                if (route == 1 && (choice == 2 || choice == 3))
                    expected = 1.0;

                auto v = rig::oscAVoice (rig::Wave::triangle, 1.0);
                auto& p = v.patch();
                p.mmFilEnvAmt = 1.0;
                p.mmFilEnvRoute = route;
                p.mmToOscAFreq = choice;
                v.synth->modWheel = wheel;
                const double hz = toneHz (v, 45, 0.2);
                const double offset = semitonesOf (hz, v.voice().pitchScaleCents[0]) + 24.0;
                EXPECT_NEAR (offset, expected * 32.4 * e, 0.002)
                    << "route " << route << " choice " << choice << " wheel " << wheel;
            }
}

// Depth of the other destinations through Direct: B's pitch 32.4 semitones per unit,
// pulse widths 0.5 per unit (read from the pulse's second-to-first harmonic ratio,
// |cos(pi w)|, so w = 0.5 +- asin(ratio) / pi).
TEST (OndrixVoiceModulation, DestinationDepths)
{
    {
        auto v = rig::neutralVoice();
        auto& p = v.patch();
        p.oscBTri = 1;
        p.mixOscB = 1.0;
        p.mmFilEnvAmt = 1.0;
        p.mmFilEnvRoute = 1;
        p.mmToOscBFreq = 2;
        const double e = rig::filterSustainRead (1.0);
        const double hz = toneHz (v, 45, 0.2);
        EXPECT_NEAR (semitonesOf (hz, v.voice().pitchScaleCents[1]) + 24.0, 32.4 * e, 0.002);
    }
    for (const bool oscA : { true, false })
    {
        auto v = rig::neutralVoice();
        auto& p = v.patch();
        (oscA ? p.oscAPulse : p.oscBPulse) = 1;
        (oscA ? p.mixOscA : p.mixOscB) = 1.0;
        p.oscAPW = p.oscBPW = 0.5;
        p.filtSustain = 0.4;
        p.mmFilEnvAmt = 1.0;
        p.mmFilEnvRoute = 1;
        (oscA ? p.mmToOscAPw : p.mmToOscBPw) = 2;
        const double e = rig::filterSustainRead (0.4);
        v.noteOn (45);
        auto x = v.render (samples (0.25));
        x.erase (x.begin(), x.begin() + samples (0.05));
        const double f0 = pitchHz (-24.0, v.voice().pitchScaleCents[oscA ? 0 : 1]);
        const auto windowed = measure::blackmanHarris (x);
        const double ratio = measure::goertzelAmplitude (windowed, 2.0 * f0, kRate)
                             / measure::goertzelAmplitude (windowed, f0, kRate);
        EXPECT_NEAR (std::asin (ratio) / measure::kPi, 0.5 * e, 0.002) << (oscA ? "A" : "B");
    }
}

// Filter destination: 6.8 octaves per unit, the same cutoff as raising the knob by
// 6.8 e / 9.862.
TEST (OndrixVoiceModulation, FilterDepthIsSixPointEightOctaves)
{
    const double e = rig::filterSustainRead (0.25);
    const double base = selfOscillationHz ([] (rig::Voice& v) { v.patch().cutoff = 0.3; });
    const double modulated = selfOscillationHz ([] (rig::Voice& v) {
        auto& p = v.patch();
        p.cutoff = 0.3;
        p.filtSustain = 0.25;
        p.mmFilEnvAmt = 1.0;
        p.mmFilEnvRoute = 1;
        p.mmToFilter = 2;
    });
    const double byKnob = selfOscillationHz ([e] (rig::Voice& v) { v.patch().cutoff = 0.3 + 6.8 * e / 9.862; });
    EXPECT_NEAR (modulated / byKnob, 1.0, 2e-4);
    EXPECT_NEAR (std::log2 (modulated / base), 6.8 * e, 0.003);
}

//==============================================================================
// Cutoff law, read from the filter's self-oscillation. Ratios and equivalences
// only: the ladder's resonant peak sits a little off the nominal cutoff.

TEST (OndrixVoiceCutoff, KnobSpansNinePointEightSixTwoOctaves)
{
    std::vector<double> hz;
    for (const double knob : { 0.3, 0.4, 0.5 })
        hz.push_back (selfOscillationHz ([knob] (rig::Voice& v) { v.patch().cutoff = knob; }));
    EXPECT_NEAR (std::log2 (hz[1] / hz[0]), 0.9862, 0.003);
    EXPECT_NEAR (std::log2 (hz[2] / hz[1]), 0.9862, 0.003);
}

// Keyboard tracking: 1.3285 octaves per 12 semitones at amount 1, pivoting at
// note 36 (pitch -33), where the amount makes no difference.
TEST (OndrixVoiceCutoff, KeyboardTracking)
{
    const auto at = [] (double amount, int note) {
        return selfOscillationHz ([amount] (rig::Voice& v) {
            v.patch().cutoff = 0.35;
            v.patch().filtKbdAmount = amount;
        },
            note);
    };
    const double pivot = at (0.0, 36);
    EXPECT_NEAR (at (1.0, 36) / pivot, 1.0, 2e-4);
    EXPECT_NEAR (at (0.0, 60) / pivot, 1.0, 2e-4);
    EXPECT_NEAR (std::log2 (at (1.0, 48) / pivot), 1.3285, 0.003);
    EXPECT_NEAR (std::log2 (at (0.5, 60) / pivot), 1.3285, 0.003);
}

// Envelope amount: 9.749 a e octaves; full pressure doubles it; vxEnv makes the
// amount 2a - 1 with scale 10.11, so 0.5 is no movement at all.
TEST (OndrixVoiceCutoff, EnvelopeAmountPressureAndVxEnv)
{
    const double e = rig::filterSustainRead (0.5);
    const auto at = [] (double amount, bool vx, double pressure, double knob = 0.3) {
        return selfOscillationHz ([=] (rig::Voice& v) {
            v.patch().cutoff = knob;
            v.patch().filtSustain = 0.5;
            v.patch().filtEnvAmt = amount;
            v.patch().vxEnv = vx ? 1 : 0;
            v.synth->aftertouch = pressure;
        });
    };
    const double base = at (0.0, false, 0.0);
    const double up = at (0.2, false, 0.0);
    EXPECT_NEAR (std::log2 (up / base), 9.749 * 0.2 * e, 0.003);
    EXPECT_NEAR (at (0.2, false, 1.0) / at (0.4, false, 0.0), 1.0, 2e-4);
    EXPECT_NEAR (at (0.0, false, 1.0) / base, 1.0, 2e-4);
    EXPECT_NEAR (at (0.5, true, 0.0) / base, 1.0, 2e-4);
    EXPECT_NEAR (at (0.6, true, 0.0) / at (0.2 * 10.11 / 9.749, false, 0.0), 1.0, 2e-4);
    // Amount 0 with vxEnv: 10.11 e octaves down, the same as lowering the knob.
    EXPECT_NEAR (at (0.0, true, 0.0, 0.8) / at (0.0, false, 0.0, 0.8 - 10.11 * e / 9.862), 1.0, 2e-4);
}

//==============================================================================
// Silence

// A released note sounds until the amplifier envelope is idle and the peak has
// fallen to 1e-5; from then on renders are exact zeros, clear the listed state once
// and leave every generator (noise included) where it was.
TEST (OndrixVoiceSilence, ReleasedNoteRunsOutThenRendersExactZeros)
{
    auto v = rig::oscAVoice (rig::Wave::saw, 0.8);
    auto& p = v.patch();
    p.mixNoise = 0.3;
    p.aged = 1;
    p.ampRelease = 0.2;
    v.noteOn (60);
    v.render (samples (0.2));
    v.noteOff();

    int idleAt = -1, silentAt = -1;
    for (int i = 0; i < samples (2.0) && silentAt < 0; ++i)
    {
        const auto noiseBefore = v.synth->noise.state;
        const bool sounding = v.voice().isSounding();
        const auto y = v.render (1);
        if (sounding)
        {
            // A sounding render draws exactly one noise value per sample.
            auto s = noiseBefore;
            ond::Xorshift32::step (s);
            ASSERT_EQ (v.synth->noise.state, s) << i;
        }
        else
        {
            silentAt = i;
            EXPECT_EQ (y[0], 0.0f);
        }
        if (idleAt < 0 && v.voice().ampEnv.stage == Env::idle)
            idleAt = i;
    }
    ASSERT_GT (idleAt, 0);
    ASSERT_GT (silentAt, idleAt); // the tail after the envelope still sounds (aged smoother, filter)
    EXPECT_LE (v.voice().peak, 1e-5);
    EXPECT_FALSE (v.voice().gate);

    // The one-time clearing.
    const auto& vo = v.voice();
    EXPECT_EQ (vo.peak, 0.0);
    EXPECT_EQ (vo.vcaLevel, 0.0);
    EXPECT_EQ (vo.vcaTarget, 0.0);
    EXPECT_EQ (vo.dcX1, 0.0);
    EXPECT_EQ (vo.dcY1, 0.0);
    EXPECT_EQ (vo.oscBSum, 0.0);
    for (const double s : vo.activeFilter.state)
        EXPECT_EQ (s, 0.0);
    EXPECT_TRUE (v.synth->silentResetDone);

    // Further silent renders: zeros, nothing advances.
    const auto noise = v.synth->noise.state;
    const double lfoPhase = vo.lfo.phase, oscPhase = vo.oscA.phase, warm = vo.warmupSeconds;
    const auto drift = vo.driftState;
    const auto x = v.render (4096, 100);
    EXPECT_EQ (measure::peak (x), 0.0);
    EXPECT_EQ (v.synth->noise.state, noise);
    EXPECT_EQ (vo.lfo.phase, lfoPhase);
    EXPECT_EQ (vo.oscA.phase, oscPhase);
    EXPECT_EQ (vo.warmupSeconds, warm);
    EXPECT_EQ (vo.driftState, drift);

    // The next note continues the noise sequence where it stopped.
    v.noteOn (60);
    v.render (37);
    auto s = noise;
    for (int i = 0; i < 37; ++i)
        ond::Xorshift32::step (s);
    EXPECT_EQ (v.synth->noise.state, s);
    EXPECT_FALSE (v.synth->silentResetDone);
}

// Before activation there is nothing to render: silence, no crash.
TEST (OndrixVoiceSilence, RenderBeforeActivationIsSilent)
{
    auto synth = std::make_unique<OndrixSynth>();
    synth->startNote (60);
    std::vector<float> out (64, 1.0f), scratch (64, 1.0f);
    synth->renderVoice (out.data(), 64, scratch.data());
    for (const float y : out)
        EXPECT_EQ (y, 0.0f);
}

// Activation and reset leave nothing of the old sound, the amplifier smoother included.
TEST (OndrixVoiceSilence, ActivationAndResetSilenceTheAmplifier)
{
    for (const bool activate : { false, true })
    {
        auto v = rig::oscAVoice (rig::Wave::triangle, 1.0);
        v.patch().aged = 1;
        v.noteOn (60);
        v.render (samples (0.1));
        ASSERT_GT (v.voice().vcaLevel, 0.9);
        if (activate)
            v.prepare (kRate);
        else
            v.synth->reset();
        EXPECT_EQ (v.voice().vcaLevel, 0.0);
        EXPECT_EQ (v.voice().vcaTarget, 0.0);
        EXPECT_EQ (v.voice().ampEnv.stage, Env::idle);
        EXPECT_EQ (measure::peak (v.render (256)), 0.0);
    }
}

//==============================================================================
// Determinism

namespace
{
constexpr int kReleaseStart = 5004; // where renderStream releases the note

// A fixed note stream (retrigger, legato, release, retrigger) rendered with every
// segment cut into blocks of `split` samples. The release lasts 1000 samples (the
// voice still sounds when the next note comes) or 7000 (it falls silent).
std::vector<float> renderStream (double vintage, std::uint32_t seed, int split, bool fallSilent = false)
{
    rig::Voice v (kRate, seed);
    auto& p = v.patch();
    p.vintageAmount = vintage;
    p.cutoffCeilingHz = ond::cutoffCeilingFor (vintage);
    p.mixNoise = 0.3;
    p.mmLfoAmt = 0.4;
    p.mmToOscAFreq = 0;
    p.lfoFreq = 0.5;
    p.glide = 0.3;
    p.ampAttack = 0.2;
    v.synth->modWheel = 0.5;
    std::vector<float> out;
    const auto add = [&] (int n) {
        const auto x = v.render (n, split);
        out.insert (out.end(), x.begin(), x.end());
    };
    v.noteOn (60);
    add (3001);
    v.synth->legatoTo (67);
    add (2003);
    v.noteOff();
    add (fallSilent ? 7000 : 1000);
    v.noteOn (55, 0.6);
    add (4000);
    return out;
}

double maxDifference (const std::vector<float>& a, const std::vector<float>& b, std::size_t end)
{
    double worst = 0.0;
    for (std::size_t i = 0; i < end; ++i)
        worst = std::max (worst, std::abs (static_cast<double> (a[i]) - static_cast<double> (b[i])));
    return worst;
}

// First sample of the exact-zero run that ends the release, searched backwards
// from the next note.
std::size_t silenceStart (const std::vector<float>& x)
{
    std::size_t i = kReleaseStart + 7000;
    while (i > kReleaseStart && x[i - 1] == 0.0f)
        --i;
    return i;
}
} // namespace

// Without vintage behaviour, and while the voice keeps sounding, the block split
// changes nothing, bit for bit.
TEST (OndrixVoiceDeterminism, BlockSplitsAreBitIdenticalWithoutVintage)
{
    const auto reference = renderStream (0.0, kSeed, 512);
    ASSERT_GT (measure::peak (reference), 0.05);
    EXPECT_EQ (renderStream (0.0, kSeed, 512), reference);
    for (const int split : { 1, 7, 64 })
        EXPECT_EQ (renderStream (0.0, kSeed, split), reference) << "split " << split;
}

// With vintage behaviour each call takes its thermal gain and drive from the
// warm-up clock at the call's end, so a 512-sample block uses a clock up to 10.7 ms
// ahead of per-sample calls. Early in the warm-up the gain falls by about
// 0.045 x (1/120) per second, so the outputs differ by a few parts in a million of
// the level: close, not bit-identical. The same split is always bit-identical.
TEST (OndrixVoiceDeterminism, BlockSplitsAgreeWithVintage)
{
    const auto reference = renderStream (1.0, kSeed, 512);
    ASSERT_GT (measure::peak (reference), 0.05);
    EXPECT_EQ (renderStream (1.0, kSeed, 512), reference);
    for (const int split : { 1, 7, 64 })
    {
        const auto x = renderStream (1.0, kSeed, split);
        ASSERT_EQ (x.size(), reference.size());
        EXPECT_LT (maxDifference (x, reference, x.size()), 3e-6) << "split " << split;
    }
}

// The silence test runs once per call, so a voice that fluctuates around the
// 1e-5 peak threshold falls silent at the first call boundary that finds it
// there. Until the finest split goes silent the renders are identical; a coarser
// split plays on, far below audibility, until one of its own call boundaries finds
// the peak at or below the threshold. From
// there on the generators have run for different numbers of samples, so the next
// note starts from other phases.
TEST (OndrixVoiceDeterminism, SilenceStartsAtACallBoundary)
{
    const auto fine = renderStream (0.0, kSeed, 1, true);
    const std::size_t fineStop = silenceStart (fine);
    ASSERT_GT (fineStop, static_cast<std::size_t> (kReleaseStart));
    ASSERT_LT (fineStop, static_cast<std::size_t> (kReleaseStart + 6000));
    for (const int split : { 7, 64, 512 })
    {
        const auto x = renderStream (0.0, kSeed, split, true);
        const std::size_t stop = silenceStart (x);
        EXPECT_EQ (maxDifference (x, fine, fineStop), 0.0) << "split " << split;
        EXPECT_GE (stop, fineStop);
        EXPECT_EQ (stop % static_cast<std::size_t> (split), (kReleaseStart % static_cast<std::size_t> (split))) << "split " << split;
        EXPECT_LT (measure::peak (std::vector<float> (x.begin() + static_cast<long> (fineStop), x.begin() + static_cast<long> (stop))), 1e-4);
    }
}

TEST (OndrixVoiceDeterminism, DifferentSeedsGiveDifferentUnits)
{
    const auto a = renderStream (1.0, kSeed, 64);
    const auto b = renderStream (1.0, 4242, 64);
    EXPECT_GT (maxDifference (a, b, a.size()), 1e-2);
}

//==============================================================================
// Oscillator tuning rules

// B off the keyboard with everything neutral: 440 Hz for any note (the pitch-scale
// error vanishes at pitch 0), seven octaves lower with Lo.
TEST (OndrixVoicePitch, OscillatorBOffTheKeyboard)
{
    for (const int note : { 30, 69, 100 })
    {
        auto v = rig::neutralVoice();
        auto& p = v.patch();
        p.oscBTri = 1;
        p.mixOscB = 1.0;
        p.oscBKbd = 0;
        EXPECT_NEAR (toneHz (v, note), 440.0, 0.01) << "note " << note;
        // From the oscillator's phase: exactly one cycle per 440th of a second.
        EXPECT_NEAR (cyclesRun (v, v.voice().oscB, samples (0.1)), 44.0, 1e-6);

        p.oscBLo = 1;
        EXPECT_NEAR (cyclesRun (v, v.voice().oscB, samples (1.0)), 3.4375, 1e-6) << "note " << note;
    }
}

// Oscillator A's semitone setting: rounded without sync (halves away from zero),
// continuous with sync, spread over -24..+40 by wide sync. B is kept slow enough
// (0.86 Hz) that it never resets A within the measurement.
TEST (OndrixVoicePitch, OscillatorASettingRoundingAndWideSync)
{
    struct Case
    {
        bool sync, wide;
        double knob, semitones;
    };
    const Case cases[] {
        { false, false, 0.5, 1.0 },
        { false, false, -0.5, -1.0 },
        { false, false, 0.49, 0.0 },
        { false, false, 1.5, 2.0 },
        { false, true, 0.5, 1.0 },
        { true, false, 0.5, 0.5 },
        { true, false, -7.25, -7.25 },
        { true, true, 24.0, 40.0 },
        { true, true, 0.0, 8.0 },
        { true, true, -24.0, -24.0 },
    };
    for (const auto& c : cases)
    {
        auto v = rig::oscAVoice (rig::Wave::triangle, 1.0);
        auto& p = v.patch();
        p.oscBTri = 1;
        p.oscBKbd = 0;
        p.oscBLo = 1;
        p.oscBFreq = -24.0;
        p.sync = c.sync ? 1 : 0;
        p.syncWide = c.wide ? 1 : 0;
        p.oscAFreq = c.knob;
        const double hz = toneHz (v, 45, 0.5, 0.1);
        EXPECT_NEAR (semitonesOf (hz, v.voice().pitchScaleCents[0]) + 24.0, c.semitones, 0.001)
            << "sync " << c.sync << " wide " << c.wide << " knob " << c.knob;
    }
}

//==============================================================================
// Amplifier

// A fast attack with the "aged" smoother off reaches the sound at once; on, the
// level is smoothed: a step beyond 0.4898 is pulled in with the 1/1100 s
// coefficient, the rest follows with 10 ms. Read from the output's level against
// its steady level, and from the smoother's state.
TEST (OndrixVoiceAmplifier, AgedSmoothsTheEnvelope)
{
    for (const bool aged : { false, true })
    {
        auto v = rig::oscAVoice (rig::Wave::triangle, 0.5);
        auto& p = v.patch();
        p.aged = aged ? 1 : 0;
        v.noteOn (81);
        const auto x = v.render (samples (0.2));
        // Peak to peak, which a slowly settling DC offset does not disturb.
        const auto swing = [&x] (double from, double to) {
            const auto a = x.begin() + samples (from), b = x.begin() + samples (to);
            return static_cast<double> (*std::max_element (a, b) - *std::min_element (a, b));
        };
        const double steady = swing (0.15, 0.2);
        // 2..4 ms after the start: the envelope has been at 1 since about 0.75 ms.
        const double early = swing (0.002, 0.004);
        if (! aged)
        {
            EXPECT_NEAR (early / steady, 1.0, 0.01);
        }
        else
        {
            // About 0.51 after the fast catch-up, then 1 - 0.49 e^(-t / 10 ms): 0.59..0.66.
            EXPECT_GT (early / steady, 0.55);
            EXPECT_LT (early / steady, 0.7);
        }
        EXPECT_NEAR (v.voice().vcaLevel, 0.9999, 1e-6);
    }

    // The smoother's own path: the fast coefficient takes it past 0.5 within 2 ms,
    // far beyond the 0.18 a 10 ms one-pole alone would reach.
    auto v = rig::neutralVoice();
    v.patch().aged = 1;
    v.noteOn (69);
    v.render (samples (0.002));
    EXPECT_GT (v.voice().vcaLevel, 0.5);
    EXPECT_LT (v.voice().vcaLevel, 0.62);
    EXPECT_EQ (v.voice().vcaTarget, static_cast<double> (static_cast<float> (v.voice().ampEnv.level)));
}

//==============================================================================
// DC blocker

TEST (OndrixVoiceDcBlocker, PoleScalesWithTheRate)
{
    struct Case
    {
        double rate, pole;
    };
    for (const Case c : { Case { 48000.0, 0.9993 }, Case { 96000.0, std::sqrt (0.9993) },
             Case { 44100.0, std::pow (0.9993, 48000.0 / 44100.0) },
             Case { 192000.0, std::pow (0.9993, 0.25) } })
    {
        rig::Voice v (c.rate, kSeed);
        EXPECT_NEAR (v.voice().dcCoef, c.pole, 1e-15) << c.rate;
    }
}
