// The transient shaper's gain on steps, its warm-up, and its warm-up surviving
// the chain's idle flush.

#include "EffectTestSupport.h"
#include "EffectsChain.h"
#include "ProcessTransientStage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace
{
using namespace fxtest;

constexpr double kRate = 48000.0;

// Gains (output over input) over 0.1 s after a step from silence to 0.5 that
// starts `silence` seconds after a reset.
std::vector<float> stepGains (ProcessTransientStage& shaper, double silence)
{
    const auto quiet = static_cast<std::size_t> (silence * kRate);
    Stereo s (quiet + 4800);
    std::fill (s.left.begin() + static_cast<long> (quiet), s.left.end(), 0.5f);
    std::fill (s.right.begin() + static_cast<long> (quiet), s.right.end(), 0.5f);
    run (shaper, s);
    std::vector<float> g;
    for (std::size_t i = quiet; i < s.size(); ++i)
        g.push_back (s.left[i] / 0.5f);
    return g;
}

// The extreme gain after a step of 0.5 from silence, from the shaper's rule in
// continuous time: the envelopes rise as 0.5 (1 - e^(-t / tau)) with tau 1.5 ms
// (fast) and 25 ms (slow); their difference is faded in over the 250 ms warm-up
// that began `silence` seconds before the step; g = 1 + amount x difference,
// kept within 0.1 .. 6. The largest gain for a boost, the smallest for a
// softening (after the warm-up: 1 + 0.3927 x amount, about 4.5 ms in).
double gainExtremeByRule (float amount, double silence)
{
    double extreme = 1.0;
    for (int micros = 0; micros <= 100000; ++micros)
    {
        const double t = 1e-6 * micros;
        const double difference = 0.5 * (std::exp (-t / 0.025) - std::exp (-t / 0.0015));
        const double warm = std::min (1.0, (silence + t) / 0.25);
        const double g = std::clamp (1.0 + static_cast<double> (amount) * difference * warm, 0.1, 6.0);
        extreme = amount >= 0.0f ? std::max (extreme, g) : std::min (extreme, g);
    }
    return extreme;
}

struct StepCase
{
    const char* name;
    float amount;
    double silence;
};

void PrintTo (const StepCase& c, std::ostream* os)
{
    *os << c.name << " (amount " << c.amount << ", after " << c.silence << " s of silence)";
}

class TransientStep : public ::testing::TestWithParam<StepCase>
{
};

// A step raises the fast envelope over the slow one: amount 6 lifts the gain to
// 3.36, amount -6 hits the 0.1 floor, and the gain stays on its own side of 1
// while the slow envelope catches up. Within the 250 ms warm-up after a reset the
// effect is faded down linearly.
TEST_P (TransientStep, GainAfterAStepFromSilence)
{
    const auto c = GetParam();
    auto shaper = preparedOn<ProcessTransientStage> (kRate);
    shaper.setAmount (c.amount);
    const auto g = stepGains (shaper, c.silence);
    const auto [lowest, highest] = std::minmax_element (g.begin(), g.end());
    // Single-precision envelopes sampled at 48 kHz against the rule's curve.
    constexpr double kTolerance = 1e-3;
    const double expected = gainExtremeByRule (c.amount, c.silence);
    if (c.amount >= 0.0f)
    {
        EXPECT_NEAR (*highest, expected, kTolerance);
        EXPECT_GE (*lowest, 1.0f);
    }
    else
    {
        EXPECT_NEAR (*lowest, expected, kTolerance);
        EXPECT_LE (*highest, 1.0f);
    }
}

INSTANTIATE_TEST_SUITE_P (
    Process, TransientStep,
    ::testing::Values (StepCase { "boost_after_warm_up", 6.0f, 0.3 }, StepCase { "soften_after_warm_up", -6.0f, 0.3 },
        StepCase { "half_boost", 3.0f, 0.3 }, StepCase { "slight_softening", -1.0f, 0.3 },
        StepCase { "none", 0.0f, 0.3 },
        // The fade's share (t + 10 ms) / 250 ms peaks with the envelope
        // difference about 15 ms after the step.
        StepCase { "boost_10ms_into_warm_up", 6.0f, 0.01 }, StepCase { "boost_125ms_into_warm_up", 6.0f, 0.125 }),
    CaseName());

TEST (ProcessTransientStage, AmountZeroPassesTheSignalUnchanged)
{
    auto shaper = preparedOn<ProcessTransientStage> (kRate);
    Stereo in = sine (9600, 110.0, kRate);
    for (std::size_t i = 0; i < in.size(); i += 1000)
        in.left[i] *= 3.0f; // clicks
    Stereo out = in;
    run (shaper, out);
    EXPECT_EQ (out.left, in.left);
    EXPECT_EQ (out.right, in.right);
}

TEST (ProcessTransientStage, FirstFrameAfterAResetHasGainOne)
{
    auto shaper = preparedOn<ProcessTransientStage> (kRate);
    shaper.setAmount (6.0f);
    float l = 0.9f, r = 0.9f;
    shaper.process (&l, &r, 1);
    EXPECT_EQ (l, 0.9f);
}

// After half a second of silence the chain flushes every effect; the shaper's
// next attack must still be shaped at once, not faded in again.
TEST (ProcessTransientStage, TheChainsIdleFlushDoesNotRestartTheWarmUp)
{
    EffectsChain chain;
    chain.setFxOn (true);
    chain.transients.setEnabled (true);
    chain.width.setEnabled (true); // width 1: unchanged
    chain.prepare (kRate, 480);
    chain.transients.setAmount (6.0f);

    Stereo s (static_cast<std::size_t> (0.3 * kRate), 0.5f);
    for (std::size_t pos = 0; pos < s.size(); pos += 480)
        chain.processStereo (s.left.data() + pos, s.right.data() + pos, 480);

    Stereo quiet (static_cast<std::size_t> (0.6 * kRate));
    for (std::size_t pos = 0; pos < quiet.size(); pos += 480)
        chain.processStereo (quiet.left.data() + pos, quiet.right.data() + pos, 480);
    ASSERT_TRUE (chain.isIdle());

    Stereo step (4800, 0.5f);
    for (std::size_t pos = 0; pos < step.size(); pos += 480)
        chain.processStereo (step.left.data() + pos, step.right.data() + pos, 480);
    EXPECT_NEAR (*std::max_element (step.left.begin(), step.left.end()) / 0.5f, gainExtremeByRule (6.0f, 1.0), 1e-3);
}
} // namespace
