// The EQ/resonator's gains, measured with sines.

#include "EffectTestSupport.h"
#include "ResQEffect.h"

#include <gtest/gtest.h>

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
} // namespace
