// The EQ/resonator's gains, measured with sines, and how a new setting takes
// over: gliding in play, at once while the EQ rests.

#include "EffectTestSupport.h"
#include "ResQEffect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace
{
using namespace fxtest;

constexpr double kRate = 48000.0;

struct GainCase
{
    const char* name;
    double bassF, bassA, midF, midA, highF, highA;
    double hz;       // measured at
    double expectDb; // gain there
    double toleranceDb;
};

void PrintTo (const GainCase& c, std::ostream* os) { *os << c.name << " (" << c.expectDb << " dB at " << c.hz << " Hz)"; }

double measureGainDb (const GainCase& c, double rate = kRate)
{
    auto eq = preparedOn<ResQEffect> (rate);
    eq.setParams (c.bassF, c.bassA, c.midF, c.midA, c.highF, c.highA);
    const auto n = static_cast<std::size_t> (rate);
    Stereo in = sine (n, c.hz, rate);
    Stereo out = in;
    run (eq, out);
    const std::size_t from = n / 2; // settled
    return db (rmsOf (out.left, from, n) / rmsOf (in.left, from, n));
}

class ResQGain : public ::testing::TestWithParam<GainCase>
{
};

// The peak band reaches its full gain at its centre; a shelf reaches half its
// gain at its corner and nearly all of it far beyond.
TEST_P (ResQGain, AtTheBandFrequency)
{
    const auto c = GetParam();
    EXPECT_NEAR (measureGainDb (c), c.expectDb, c.toleranceDb);
}

// Frequencies: 0.5 is about 146.8 Hz, 1 about 2634 Hz, 0.25 about 38.3 Hz.
INSTANTIATE_TEST_SUITE_P (
    EQ, ResQGain,
    ::testing::Values (GainCase { "flat", 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 1000.0, 0.0, 1e-4 },
        GainCase { "flat_low", 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 40.0, 0.0, 1e-4 },
        GainCase { "mid_plus18_at_146Hz", 0.5, 0.5, 0.5, 1.0, 0.5, 0.5, 146.80, 18.0, 0.02 },
        GainCase { "mid_minus18_at_146Hz", 0.5, 0.5, 0.5, 0.0, 0.5, 0.5, 146.80, -18.0, 0.02 },
        GainCase { "mid_plus9_at_2634Hz", 0.5, 0.5, 1.0, 0.75, 0.5, 0.5, 2633.96, 9.0, 0.02 },
        GainCase { "bass_half_at_corner", 0.5, 1.0, 0.5, 0.5, 0.5, 0.5, 146.80, 9.0, 0.02 },
        GainCase { "bass_full_far_below", 1.0, 0.0, 0.5, 0.5, 0.5, 0.5, 30.0, -18.0, 0.2 },
        GainCase { "high_half_at_corner", 0.5, 0.5, 0.5, 0.5, 1.0, 0.0, 2633.96, -9.0, 0.02 },
        GainCase { "high_full_far_above", 0.5, 0.5, 0.5, 0.5, 0.5, 1.0, 12000.0, 18.0, 0.2 }),
    CaseName());

TEST (ResQEffect, BandFrequenciesKeepAbove10HzAndBelowTheRatesLimit)
{
    EXPECT_DOUBLE_EQ (ResQEffect::bandFrequencyHz (0.0, 48000.0), 10.0);
    // 8.18 Hz x 322^control.
    EXPECT_NEAR (ResQEffect::bandFrequencyHz (0.25, 48000.0), 8.18 * std::pow (322.0, 0.25), 1e-9);
    EXPECT_NEAR (ResQEffect::bandFrequencyHz (0.5, 48000.0), 8.18 * std::sqrt (322.0), 1e-9);
    EXPECT_NEAR (ResQEffect::bandFrequencyHz (1.0, 48000.0), 8.18 * 322.0, 1e-9);
    EXPECT_DOUBLE_EQ (ResQEffect::bandFrequencyHz (1.0, 4000.0), 0.49 * 4000.0);
}

TEST (ResQEffect, ResetLeavesTheSettings)
{
    auto eq = preparedOn<ResQEffect> (kRate);
    eq.setParams (0.5, 0.5, 0.5, 1.0, 0.5, 0.5);
    Stereo warm = sine (4800, 146.8, kRate);
    run (eq, warm);
    eq.reset();
    const GainCase c { "", 0.5, 0.5, 0.5, 1.0, 0.5, 0.5, 146.80, 18.0, 0.02 };
    Stereo in = sine (48000, c.hz, kRate);
    Stereo out = in;
    run (eq, out);
    EXPECT_NEAR (db (rmsOf (out.left, 24000, 48000) / rmsOf (in.left, 24000, 48000)), 18.0, 0.02);
}

// The mid band (146.8 Hz at control 0.5) on a steady tone at its frequency, flat
// and at +18 dB, each from its first sample, and flat stepped to +18 dB at
// `step` in play, in 64-frame blocks.
struct StepRun
{
    Stereo flat, boosted, stepped;
    std::size_t step = 0;
};

StepRun midBandStepped()
{
    constexpr double kHz = 146.8;
    constexpr std::size_t kFrames = 24000, kStep = 12032; // a block start
    constexpr int kBlock = 64;
    StepRun r;
    r.step = kStep;
    const Stereo in = sine (kFrames, kHz, kRate);
    r.flat = r.boosted = r.stepped = in;
    auto flat = preparedOn<ResQEffect> (kRate, kBlock);
    auto boosted = preparedOn<ResQEffect> (kRate, kBlock);
    auto stepped = preparedOn<ResQEffect> (kRate, kBlock);
    boosted.setParams (0.5, 0.5, 0.5, 1.0, 0.5, 0.5);
    for (std::size_t pos = 0; pos < kFrames; pos += kBlock)
    {
        if (pos == kStep)
            stepped.setParams (0.5, 0.5, 0.5, 1.0, 0.5, 0.5);
        flat.process (r.flat.left.data() + pos, r.flat.right.data() + pos, kBlock);
        boosted.process (r.boosted.left.data() + pos, r.boosted.right.data() + pos, kBlock);
        stepped.process (r.stepped.left.data() + pos, r.stepped.right.data() + pos, kBlock);
    }
    return r;
}

// A band stepped in play glides to its new level: 1 ms after the step the
// output has covered well under half the way from the old level to the new
// (read frame by frame as a share of the way, where the two levels differ
// clearly; the 5 ms glide has gone 0.13 of it, a jump 0.47), and once the
// band's own ringing at +18 dB (Q 1.4, a 3 ms time constant) has died away it
// is within 0.1 dB of the new setting's output (from 18 ms on).
TEST (ResQEffect, ABandSteppedInPlayGlidesToItsNewLevel)
{
    const auto r = midBandStepped();
    const double peak = measure::peak (r.boosted.left, r.step);
    const std::size_t ms = static_cast<std::size_t> (kRate / 1000.0);

    double shareSum = 0.0;
    int shareFrames = 0;
    for (std::size_t i = r.step + ms; i < r.step + 2 * ms; ++i)
    {
        const double way = static_cast<double> (r.boosted.left[i]) - r.flat.left[i];
        if (std::abs (way) < 0.25 * peak)
            continue;
        shareSum += (static_cast<double> (r.stepped.left[i]) - r.flat.left[i]) / way;
        ++shareFrames;
    }
    ASSERT_GT (shareFrames, 10);
    EXPECT_LT (shareSum / shareFrames, 0.25) << "share of the way to the new level in the 2nd ms";

    const double withinTenthDb = std::pow (10.0, 0.1 / 20.0) - 1.0;
    EXPECT_LE (measure::largestDifference (r.stepped.left, r.boosted.left, r.step + 18 * ms).size, withinTenthDb * peak);
}

// A setting made while the EQ rests (after a reset; the chain's idle flush is
// one) plays from the next sound's first sample: as an EQ given the setting
// before any sound, to the rounding.
TEST (ResQEffect, ASettingMadeAtRestPlaysFromTheFirstSample)
{
    constexpr int kBlock = 64;
    auto eq = preparedOn<ResQEffect> (kRate, kBlock);
    Stereo before = sine (4800, 146.8, kRate);
    run (eq, before, kBlock);
    eq.reset();
    eq.setParams (0.3, 0.9, 0.5, 1.0, 0.7, 0.2);

    auto fresh = preparedOn<ResQEffect> (kRate, kBlock);
    fresh.setParams (0.3, 0.9, 0.5, 1.0, 0.7, 0.2);

    const Stereo in = sine (4800, 146.8, kRate);
    Stereo out = in, reference = in;
    run (eq, out, kBlock);
    run (fresh, reference, kBlock);
    const double peak = measure::peak (reference.left);
    ASSERT_GT (peak, 1.0);
    EXPECT_LE (measure::largestDifference (out.left, reference.left).size, 1e-6 * peak);
}
} // namespace
