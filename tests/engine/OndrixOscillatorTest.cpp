#include "OndrixOscillator.h"
#include "SignalMeasure.h"
#include "Xorshift.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

namespace
{
constexpr int kSaw = OndrixOscillator::kSaw;
constexpr int kTri = OndrixOscillator::kTri;
constexpr int kPulse = OndrixOscillator::kPulse;

double noteHz (int note)
{
    return 440.0 * std::pow (2.0, (note - 69) / 12.0);
}

OndrixOscillator makeOscillator (double rate, int mode)
{
    OndrixOscillator osc;
    osc.prepare (rate);
    osc.setMode (static_cast<OndrixOscillator::Mode> (mode));
    return osc;
}

// One base-rate waveform of n calls at a fixed frequency, optionally after
// letting the decimators fill.
std::vector<float> renderWave (OndrixOscillator& osc, double hz, int n, int wave, double width = 0.5,
    double blendRefHz = 0.0, bool modVariant = false, int settle = 0)
{
    for (int i = 0; i < settle; ++i)
        osc.process ({ hz, width, false, 0.0, blendRefHz, -1.0 });
    std::vector<float> out;
    out.reserve (static_cast<std::size_t> (n));
    for (int i = 0; i < n; ++i)
    {
        const auto o = osc.process ({ hz, width, false, 0.0, blendRefHz, -1.0 });
        out.push_back (modVariant ? o.mod[static_cast<std::size_t> (wave)] : o.audio[static_cast<std::size_t> (wave)]);
    }
    return out;
}

bool sameOutput (const OndrixOscillator::Output& a, const OndrixOscillator::Output& b)
{
    return a.audio == b.audio && a.mod == b.mod && a.audio2x == b.audio2x && a.mod2x == b.mod2x;
}
} // namespace

// ---------------------------------------------------------------------------
// Decimation kernel

TEST (OndrixOscillatorKernel, MatchesReferenceTapsWithUnitDcGain)
{
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        OndrixOscillator osc;
        osc.prepare (rate);
        const auto& k = osc.kernel;
        EXPECT_EQ (k[31], 0.5000003784311948);
        EXPECT_EQ (k[30], 0.31709675221941014);
        EXPECT_EQ (k[32], 0.31709675221941014);
        EXPECT_EQ (k[0], -2.7442653950755244e-05);
        EXPECT_EQ (k[62], -2.7442653950755244e-05);

        double sum = 0.0;
        for (double tap : k)
            sum += tap;
        EXPECT_NEAR (sum, 1.0, 1e-15);
        for (std::size_t i = 0; i < k.size(); ++i)
            EXPECT_EQ (k[i], k[62 - i]) << "tap " << i;
        // Half-band: every other tap beside the centre is (numerically) zero.
        for (std::size_t i = 1; i < k.size(); i += 2)
            if (i != 31)
            {
                EXPECT_LT (std::fabs (k[i]), 1e-15) << "tap " << i;
            }
    }
}

namespace
{
// The decimator's sum read straight off the ring: the even taps over the
// newest samples plus the centre tap.
double directDot (const OndrixOscillator::FirChannel& ch, const double* k)
{
    double sum = k[31] * ch.ring[(ch.counter - 32u) & 63u];
    for (std::uint32_t i = 0; i < 64u; i += 2u)
        sum += k[i] * ch.ring[(ch.counter - 1u - i) & 63u];
    return sum;
}
} // namespace

TEST (OndrixOscillatorKernel, RotatedDotMatchesTheDirectSumAtEveryRingPosition)
{
    OndrixOscillator osc;
    osc.prepare (48000.0);
    OndrixOscillator::FirChannel ch;
    std::uint32_t noise = 12345u;
    // Odd counts too, although the stages only ever write pairs.
    for (int i = 0; i < 300; ++i)
    {
        ch.write (ond::Xorshift32::step (noise));
        const auto direct = static_cast<float> (directDot (ch, osc.kernel.data()));
        const float rotated = ch.dotRotated (osc.rotatedTaps.data(), osc.kernel[31]);
        ASSERT_NEAR (rotated, direct, 1e-6f) << "after " << i + 1 << " writes";
    }
}

// ---------------------------------------------------------------------------
// Pitch across the keyboard

namespace
{
struct PitchCase
{
    double rate;
    int mode;
};

void PrintTo (const PitchCase& c, std::ostream* os) { *os << "mode " << c.mode << " at " << c.rate << " Hz"; }
} // namespace

class OndrixOscillatorPitch : public ::testing::TestWithParam<PitchCase>
{
};

TEST_P (OndrixOscillatorPitch, SawAndTriangleRunAtTheRequestedFrequency)
{
    const auto param = GetParam();
    for (int note : { 21, 33, 45, 57, 69, 81, 93, 100 })
    {
        const double hz = noteHz (note);
        auto osc = makeOscillator (param.rate, param.mode);
        // At least one second and 60 cycles, after the decimators have filled.
        const int n = static_cast<int> (std::fmax (param.rate, 60.0 * param.rate / hz));

        std::vector<float> saw, tri;
        int wraps = 0;
        for (int i = 0; i < 200 + n; ++i)
        {
            const auto o = osc.process ({ hz, 0.5, false, 0.0, 0.0, -1.0 });
            if (i < 200)
                continue;
            saw.push_back (o.audio[kSaw]);
            tri.push_back (o.audio[kTri]);
            wraps += osc.wrapped;
        }

        const double sawHz = measure::zeroCrossingFrequency (saw, param.rate);
        const double triHz = measure::zeroCrossingFrequency (tri, param.rate);
        // 5e-5 is under a tenth of a cent; the triangle's leaky integrator still
        // settles during the render and shifts its crossings slightly.
        EXPECT_NEAR (sawHz / hz, 1.0, 1e-5) << "note " << note;
        EXPECT_NEAR (triHz / hz, 1.0, 5e-5) << "note " << note;
        EXPECT_NEAR (wraps, hz * n / param.rate, 1.0) << "note " << note;
    }
}

INSTANTIATE_TEST_SUITE_P (Rates, OndrixOscillatorPitch,
    ::testing::Values (PitchCase { 44100.0, 4 }, PitchCase { 48000.0, 4 },
        PitchCase { 96000.0, 4 }, PitchCase { 192000.0, 4 },
        PitchCase { 44100.0, 1 }, PitchCase { 48000.0, 1 },
        PitchCase { 96000.0, 1 }, PitchCase { 192000.0, 1 }),
    [] (const auto& caseInfo) {
        return "Mode" + std::to_string (caseInfo.param.mode) + "At"
               + std::to_string (static_cast<int> (caseInfo.param.rate));
    });

TEST (OndrixOscillatorPitch, EndFrequencyDrivesTheSecondHalfOfTheSubSteps)
{
    // Four sub-steps: two at 300 Hz and two at 500 Hz average to 400 Hz; with one
    // sub-step the end frequency is ignored.
    struct Case
    {
        int mode;
        double expectedHz;
    };
    for (const Case c : { Case { 4, 400.0 }, Case { 1, 300.0 } })
    {
        auto osc = makeOscillator (48000.0, c.mode);
        std::vector<float> saw;
        for (int i = 0; i < 48000; ++i)
            saw.push_back (osc.process ({ 300.0, 0.5, false, 0.0, 0.0, 500.0 }).audio[kSaw]);
        EXPECT_NEAR (measure::zeroCrossingFrequency (saw, 48000.0, 200), c.expectedHz, 1e-3) << "mode " << c.mode;
    }
}

TEST (OndrixOscillatorPitch, IncrementIsCappedAtJustBelowHalfASubStep)
{
    for (int mode : { 4, 2, 1 }) // 2: the two-sub-step path of a fresh oscillator
    {
        OndrixOscillator osc;
        osc.prepare (48000.0);
        if (mode != 2)
            osc.setMode (static_cast<OndrixOscillator::Mode> (mode));
        osc.process ({ 250000.0, 0.5, false, 0.0, 0.0, -1.0 });
        EXPECT_EQ (osc.phaseInc, 0.49) << "mode " << mode;

        // A negative frequency stands still.
        const double before = osc.phase;
        osc.process ({ -300.0, 0.5, false, 0.0, 0.0, -1.0 });
        EXPECT_EQ (osc.phaseInc, 0.0);
        EXPECT_EQ (osc.phase, before);
    }
}

// ---------------------------------------------------------------------------
// Aliasing after decimation

namespace
{
// Level, relative to the fundamental, of the strongest alias component below
// 0.375 x rate. Every component of a waveform periodic at hz sits at k x hz
// folded about the base rate; those from harmonics above Nyquist are aliases.
double worstAliasDb (const std::vector<float>& rendered, double hz, double rate)
{
    const auto signal = measure::blackmanHarris (rendered);
    const double fundamental = measure::goertzelAmplitude (signal, hz, rate);
    EXPECT_GT (fundamental, 0.1);

    double worst = -400.0;
    for (int k = 1; k < 400; ++k)
    {
        if (k * hz < 0.5 * rate)
            continue;
        double f = std::fmod (k * hz, rate);
        if (f > 0.5 * rate)
            f = rate - f;
        if (f < 50.0 || f > 0.375 * rate)
            continue;
        const double h = std::round (f / hz);
        if (h >= 1.0 && std::fabs (f - h * hz) < 50.0)
            continue; // too close to a true harmonic to separate
        worst = std::fmax (worst, measure::toDb (measure::goertzelAmplitude (signal, f, rate) / fundamental));
    }
    return worst;
}

double worstAliasDb (double rate, int mode, int wave, double width, double hz)
{
    auto osc = makeOscillator (rate, mode);
    return worstAliasDb (renderWave (osc, hz, 65536, wave, width, 0.0, false, 200), hz, rate);
}

struct AliasCase
{
    double rate;
    int wave;
    double width;
    double hz;
    double boundDb;
};

const char* waveName (int wave) { return wave == kSaw ? "saw" : (wave == kTri ? "triangle" : "pulse"); }

void PrintTo (const AliasCase& c, std::ostream* os)
{
    *os << waveName (c.wave) << " width " << c.width << " at " << c.hz << " Hz, rate " << c.rate << ", bound " << c.boundDb << " dB";
}
} // namespace

class OndrixOscillatorAliasing : public ::testing::TestWithParam<AliasCase>
{
};

TEST_P (OndrixOscillatorAliasing, FourSubStepAliasesStayBelowBound)
{
    const auto c = GetParam();
    EXPECT_LT (worstAliasDb (c.rate, 4, c.wave, c.width, c.hz), c.boundDb);
}

// Measured: -78.8 to -80.9 dB at 48 kHz, -83.0 dB at 96 kHz.
INSTANTIATE_TEST_SUITE_P (Table, OndrixOscillatorAliasing,
    ::testing::Values (AliasCase { 48000.0, kSaw, 0.5, 1900.3, -75.0 },
        AliasCase { 48000.0, kSaw, 0.5, 3100.7, -75.0 },
        AliasCase { 48000.0, kPulse, 0.3, 2500.3, -75.0 },
        AliasCase { 96000.0, kSaw, 0.5, 3100.7, -78.0 }),
    [] (const auto& caseInfo) {
        return std::string (waveName (caseInfo.param.wave)) + std::to_string (static_cast<int> (caseInfo.param.hz))
               + "HzAt" + std::to_string (static_cast<int> (caseInfo.param.rate));
    });

TEST (OndrixOscillatorAliasing, DecimationBeatsPolyBlepAtTheBaseRateByThirtyDb)
{
    // Measured: -79.8 dB against -40.0 dB with one sub-step (polyBLEP alone).
    const double decimated = worstAliasDb (48000.0, 4, kSaw, 0.5, 1900.3);
    const double plain = worstAliasDb (48000.0, 1, kSaw, 0.5, 1900.3);
    EXPECT_LT (plain, -35.0);
    EXPECT_LT (decimated, plain - 30.0);
}

// ---------------------------------------------------------------------------
// Hard sync

TEST (OndrixOscillatorSync, SlaveWrapsWithTheMasterAndRepeatsAtItsPeriod)
{
    for (int mode : { 4, 1 })
    {
        const double rate = 48000.0;
        const double masterHz = 100.0; // 480 samples per period
        const int period = 480;
        auto master = makeOscillator (rate, mode);
        auto slave = makeOscillator (rate, mode);
        auto free = makeOscillator (rate, mode);

        std::vector<float> synced, unsynced;
        int masterWraps = 0;
        for (int i = 0; i < 40 * period + period / 2; ++i)
        {
            master.process ({ masterHz, 0.5, false, 0.0, 0.0, -1.0 });
            const auto o = slave.process ({ 237.3, 0.5, master.wrapped != 0, master.wrapPos, masterHz, -1.0 });
            synced.push_back (o.audio[kSaw]);
            unsynced.push_back (free.process ({ 237.3, 0.5, false, 0.0, masterHz, -1.0 }).audio[kSaw]);
            if (master.wrapped)
            {
                ++masterWraps;
                ASSERT_TRUE (slave.wrapped) << "sample " << i;
                EXPECT_NEAR (slave.wrapPos, master.wrapPos, 1e-12) << "sample " << i;
            }
        }
        EXPECT_EQ (masterWraps, 40);

        double syncedDiff = 0.0, freeDiff = 0.0;
        for (std::size_t i = 2 * period; i + period < synced.size(); ++i)
        {
            syncedDiff = std::fmax (syncedDiff, std::fabs (synced[i] - synced[i + period]));
            freeDiff = std::fmax (freeDiff, std::fabs (unsynced[i] - unsynced[i + period]));
        }
        EXPECT_LT (syncedDiff, 1e-5) << "mode " << mode; // measured: 0
        EXPECT_GT (freeDiff, 0.5) << "mode " << mode;    // measured: 1.25 and more
    }
}

namespace
{
struct SyncAliasCase
{
    double masterHz;
    int wave;
    double boundDb;
};

void PrintTo (const SyncAliasCase& c, std::ostream* os)
{
    *os << waveName (c.wave) << " synced to " << c.masterHz << " Hz, bound " << c.boundDb << " dB";
}
} // namespace

class OndrixOscillatorSyncAliasing : public ::testing::TestWithParam<SyncAliasCase>
{
};

// A slave at 1.37 times its master, four sub-steps at 48 kHz: the reset jump is
// corrected inside its sub-step. A master high enough to blend the slave
// towards its fundamentals (6 kHz gives a blend of about 0.73) has the
// fundamentals' own reset jump corrected too.
TEST_P (OndrixOscillatorSyncAliasing, SyncedWaveformsAliasBelowBound)
{
    const auto c = GetParam();
    const double rate = 48000.0;
    auto master = makeOscillator (rate, 4);
    auto slave = makeOscillator (rate, 4);
    std::vector<float> out;
    for (int i = 0; i < 65536 + 200; ++i)
    {
        master.process ({ c.masterHz, 0.5, false, 0.0, 0.0, -1.0 });
        const auto o = slave.process ({ 1.37 * c.masterHz, 0.3, master.wrapped != 0, master.wrapPos, c.masterHz, -1.0 });
        if (i >= 200)
            out.push_back (o.audio[static_cast<std::size_t> (c.wave)]);
    }
    EXPECT_LT (worstAliasDb (out, c.masterHz, rate), c.boundDb);
}

// Measured at 1234.5 Hz: saw -56.8 dB, pulse -52.7 dB; without the reset jump's
// correction -51.6 and -47.5 dB, with its sign flipped -48.1 and -44.0 dB. At
// 6000.3 Hz (blending): saw -68.9 dB, triangle -56.7 dB; without the
// fundamentals' correction -60.8 and -50.7 dB.
INSTANTIATE_TEST_SUITE_P (Table, OndrixOscillatorSyncAliasing,
    ::testing::Values (SyncAliasCase { 1234.5, kSaw, -55.0 }, SyncAliasCase { 1234.5, kPulse, -51.0 },
        SyncAliasCase { 6000.3, kSaw, -65.0 }, SyncAliasCase { 6000.3, kTri, -54.0 }),
    [] (const auto& caseInfo) {
        return std::string (waveName (caseInfo.param.wave)) + "SyncedTo" + std::to_string (static_cast<int> (caseInfo.param.masterHz)) + "Hz";
    });

namespace
{
struct SyncCase
{
    const char* name;
    int mode; // 2 stands for the two-sub-step path of a fresh oscillator
    double syncPos;
    double expectedWrapPos;
    double incsAfterReset; // phase at the end of the call, in phase increments
};

void PrintTo (const SyncCase& c, std::ostream* os)
{
    *os << c.name << " (mode " << c.mode << ", sync at " << c.syncPos << ")";
}
} // namespace

class OndrixOscillatorSyncPosition : public ::testing::TestWithParam<SyncCase>
{
};

TEST_P (OndrixOscillatorSyncPosition, ResetsTheSubStepHoldingTheMastersWrap)
{
    const auto c = GetParam();
    OndrixOscillator osc;
    osc.prepare (48000.0);
    if (c.mode != 2)
        osc.setMode (static_cast<OndrixOscillator::Mode> (c.mode));
    osc.phase = 0.3; // far from a natural wrap

    osc.process ({ 1000.0, 0.5, true, c.syncPos, 0.0, -1.0 });
    EXPECT_TRUE (osc.wrapped);
    EXPECT_NEAR (osc.wrapPos, c.expectedWrapPos, 1e-12);
    EXPECT_NEAR (osc.phase / osc.phaseInc, c.incsAfterReset, 1e-9);
}

INSTANTIATE_TEST_SUITE_P (Table, OndrixOscillatorSyncPosition,
    ::testing::Values (SyncCase { "FourSubStepsThirdAtFourTenths", 4, 0.6, 0.6, 0.6 + 1.0 },
        SyncCase { "FourSubStepsFirstAtStart", 4, 0.0, 0.0, 4.0 },
        SyncCase { "FourSubStepsNegativeActsAsZero", 4, -0.5, 0.0, 4.0 },
        SyncCase { "FourSubStepsSecondAtStart", 4, 0.25, 0.25, 3.0 },
        SyncCase { "FourSubStepsOneActsAsLast", 4, 1.0, 0.999999, 0.000004 },
        SyncCase { "TwoSubStepsFirstAtSixTenths", 2, 0.3, 0.3, 0.4 + 1.0 },
        SyncCase { "TwoSubStepsSecondAtHalf", 2, 0.75, 0.75, 0.5 },
        SyncCase { "OneSubStep", 1, 0.3, 0.3, 0.7 }),
    [] (const auto& caseInfo) { return std::string (caseInfo.param.name); });

// ---------------------------------------------------------------------------
// Waveform shapes

TEST (OndrixOscillatorShape, PulseWidthZeroAndOneGiveConstantRails)
{
    struct Case
    {
        double width;
        float expected;
    };
    for (int mode : { 4, 1 })
        for (const Case c : { Case { 0.0, 1.0f }, Case { -0.3, 1.0f }, Case { 1.0, -1.0f }, Case { 1.7, -1.0f } })
        {
            auto osc = makeOscillator (48000.0, mode);
            for (int i = 0; i < 100; ++i) // fill both decimation stages
                osc.process ({ 330.0, c.width, false, 0.0, 0.0, -1.0 });
            for (int i = 0; i < 2000; ++i)
            {
                const auto o = osc.process ({ 330.0, c.width, false, 0.0, 0.0, -1.0 });
                ASSERT_EQ (o.audio[kPulse], c.expected) << "mode " << mode << " width " << c.width << " sample " << i;
                ASSERT_EQ (o.audio2x[kPulse][0], c.expected);
                ASSERT_EQ (o.audio2x[kPulse][1], c.expected);
            }
        }
}

TEST (OndrixOscillatorShape, TriangleStartsAtTopAndFallsForHalfACycle)
{
    const double rate = 48000.0;
    auto osc = makeOscillator (rate, 1);
    osc.reset();
    const auto tri = renderWave (osc, 100.0, 480, kTri); // one cycle

    EXPECT_GT (tri.front(), 0.99f);
    // Monotonic except for the few samples where the band-limited square turns.
    for (std::size_t i = 1; i < 236; ++i)
        ASSERT_LT (tri[i], tri[i - 1]) << "sample " << i;
    for (std::size_t i = 245; i < 476; ++i)
        ASSERT_GT (tri[i], tri[i - 1]) << "sample " << i;
    EXPECT_NEAR (tri[240], -1.0f, 0.02f);
    EXPECT_NEAR (tri[120], 0.0f, 0.02f);
}

TEST (OndrixOscillatorShape, PulseDutyCycleFollowsWidth)
{
    for (double width : { 0.1, 0.25, 0.5, 0.8 })
    {
        auto osc = makeOscillator (48000.0, 1);
        const auto pulse = renderWave (osc, 100.0, 48000, kPulse, width);
        int low = 0;
        for (float v : pulse)
            low += v < 0.0f;
        EXPECT_NEAR (low / 48000.0, width, 0.002) << "width " << width;
        EXPECT_NEAR (measure::peak (pulse), 1.0, 0.02);
    }
}

// ---------------------------------------------------------------------------
// Blend towards the fundamental

namespace
{
struct BlendCase
{
    const char* name;
    int mode; // 4: oversampled thresholds; 1: base-rate thresholds
    double shiftOctaves;
    double refHz;
    double expectedBlend;
};

void PrintTo (const BlendCase& c, std::ostream* os)
{
    *os << c.name << " (mode " << c.mode << ", shift " << c.shiftOctaves << " octaves, " << c.refHz << " Hz)";
}
} // namespace

class OndrixOscillatorBlend : public ::testing::TestWithParam<BlendCase>
{
};

// A saw's second harmonic comes only from the band-limited waveform, never from
// its fundamental, so it shrinks in proportion to 1 - blend.
TEST_P (OndrixOscillatorBlend, SecondHarmonicShrinksByTheBlendAmount)
{
    const auto c = GetParam();
    const double rate = 48000.0, hz = 1000.0;
    auto reference = makeOscillator (rate, c.mode);
    auto blended = makeOscillator (rate, c.mode);
    blended.blendOctaves = c.shiftOctaves;

    const auto plain = renderWave (reference, hz, 48000, kSaw, 0.5, 1.0, false, 200);
    const auto mixed = renderWave (blended, hz, 48000, kSaw, 0.5, c.refHz, false, 200);

    const double h2Plain = measure::toneAmplitude (plain, 2.0 * hz, rate);
    const double h2Mixed = measure::toneAmplitude (mixed, 2.0 * hz, rate);
    EXPECT_NEAR (h2Mixed / h2Plain, 1.0 - c.expectedBlend, 1e-6); // measured within 3e-8
    // The fundamental keeps its level across the blend.
    EXPECT_NEAR (measure::toneAmplitude (mixed, hz, rate) / measure::toneAmplitude (plain, hz, rate), 1.0, 2e-3);

    if (c.expectedBlend == 0.0)
    {
        EXPECT_EQ (plain, mixed); // at the lower threshold nothing is blended
    }
}

INSTANTIATE_TEST_SUITE_P (Table, OndrixOscillatorBlend,
    ::testing::Values (BlendCase { "OversampledMidpoint", 4, 0.0, 4750.0, 0.5 },
        BlendCase { "OversampledLowerThreshold", 4, 0.0, 2000.0, 0.0 },
        BlendCase { "OversampledUpperThreshold", 4, 0.0, 7500.0, 1.0 },
        BlendCase { "OversampledAboveUpper", 4, 0.0, 12000.0, 1.0 },
        BlendCase { "OversampledFifthOfTheWay", 4, 0.0, 3100.0, 0.104 },
        BlendCase { "ShiftedOneOctave", 4, 1.0, 2375.0, 0.5 },
        BlendCase { "NegativeShiftIgnored", 4, -1.0, 4750.0, 0.5 },
        BlendCase { "BaseRateMidpoint", 1, 0.0, 2400.0, 0.5 },
        BlendCase { "BaseRateUpperThreshold", 1, 0.0, 3800.0, 1.0 }),
    [] (const auto& caseInfo) { return std::string (caseInfo.param.name); });

TEST (OndrixOscillatorBlend, ModulationVariantAtTwentyFourOctavesIsThePureFundamental)
{
    const double rate = 48000.0, hz = 220.0;
    for (std::uint8_t decimate : { std::uint8_t { 1 }, std::uint8_t { 0 } })
    {
        auto osc = makeOscillator (rate, 4);
        osc.modBlendOctaves = 24.0;
        osc.decimate = decimate; // the modulation variant does not depend on it
        std::vector<float> audio, mod, mod2x;
        for (int i = 0; i < 48200; ++i)
        {
            const auto o = osc.process ({ hz, 0.5, false, 0.0, 0.0, -1.0 });
            if (i < 200)
                continue;
            audio.push_back (o.audio[kSaw]);
            mod.push_back (o.mod[kSaw]);
            mod2x.push_back (o.mod2x[kSaw][0]);
            mod2x.push_back (o.mod2x[kSaw][1]);
        }

        const double twoOverPi = 2.0 / measure::kPi;
        EXPECT_NEAR (measure::toneAmplitude (mod, hz, rate), twoOverPi, 1e-4);
        EXPECT_LT (measure::toDb (measure::toneAmplitude (mod, 2.0 * hz, rate) / twoOverPi), -100.0);
        EXPECT_LT (measure::toDb (measure::toneAmplitude (mod2x, 2.0 * hz, 2.0 * rate) / twoOverPi), -100.0);
        if (decimate)
        {
            EXPECT_NEAR (measure::toneAmplitude (audio, 2.0 * hz, rate), twoOverPi / 2.0, 1e-3);
        }
        else
        {
            EXPECT_EQ (measure::peak (audio), 0.0);
        }
    }
}

// ---------------------------------------------------------------------------
// Waveform switches and the decimation rings

TEST (OndrixOscillatorSwitches, WaveformsOffGiveSilenceButKeepTheirRingsCurrent)
{
    auto silent = makeOscillator (48000.0, 4);
    auto reference = makeOscillator (48000.0, 4);
    silent.sawOn = silent.triOn = silent.pulseOn = 0;
    silent.modBlendOctaves = reference.modBlendOctaves = 3.0; // exercise the modulation channels too

    auto drive = [] (OndrixOscillator& osc, int i) {
        const double hz = 2500.0 + 400.0 * std::sin (0.01 * i); // audible blend on both variants
        return osc.process ({ hz, 0.3, false, 0.0, 0.0, -1.0 });
    };

    for (int i = 0; i < 1000; ++i)
    {
        const auto o = drive (silent, i);
        drive (reference, i);
        for (std::size_t w = 0; w < 3; ++w)
        {
            ASSERT_EQ (o.audio[w], 0.0f);
            ASSERT_EQ (o.mod[w], 0.0f);
            ASSERT_EQ (o.audio2x[w][0], 0.0f);
            ASSERT_EQ (o.audio2x[w][1], 0.0f);
            ASSERT_EQ (o.mod2x[w][0], 0.0f);
            ASSERT_EQ (o.mod2x[w][1], 0.0f);
        }
    }

    // Switched on, the twice-rate values continue at once as if the waveforms had
    // never been off; the base-rate outputs once the second stage has taken 32
    // samples of them (it was fed zeros meanwhile, not old history).
    silent.sawOn = silent.triOn = silent.pulseOn = 1;
    for (int i = 1000; i < 1032; ++i)
    {
        const auto a = drive (silent, i);
        const auto b = drive (reference, i);
        ASSERT_EQ (a.audio2x, b.audio2x) << "sample " << i;
        ASSERT_EQ (a.mod2x, b.mod2x) << "sample " << i;
    }
    for (int i = 1032; i < 1100; ++i)
        ASSERT_TRUE (sameOutput (drive (silent, i), drive (reference, i))) << "sample " << i;
}

TEST (OndrixOscillatorSwitches, DecimateOffSilencesOnlyTheBaseRateAudio)
{
    auto full = makeOscillator (48000.0, 4);
    auto twiceOnly = makeOscillator (48000.0, 4);
    twiceOnly.decimate = 0;
    for (int i = 0; i < 500; ++i)
    {
        const auto a = full.process ({ 440.0, 0.4, false, 0.0, 0.0, -1.0 });
        const auto b = twiceOnly.process ({ 440.0, 0.4, false, 0.0, 0.0, -1.0 });
        for (std::size_t w = 0; w < 3; ++w)
        {
            ASSERT_EQ (b.audio[w], 0.0f);
            ASSERT_EQ (b.mod[w], 0.0f);
            ASSERT_EQ (b.audio2x[w], a.audio2x[w]);
            ASSERT_EQ (a.mod[w], a.audio[w]); // no separate modulation blend
        }
    }
}
