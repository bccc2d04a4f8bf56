// The transient shaper's gain on steps, its warm-up, and its warm-up surviving
// the chain's idle flush.

#include "EffectTestSupport.h"
#include "EffectsChain.h"
#include "ProcessTransientStage.h"

#include <gtest/gtest.h>

#include <algorithm>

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

struct StepCase
{
    const char* name;
    float amount;
    double silence;
    float expectExtreme; // largest gain for a boost, smallest for a softening
    float tolerance;
};

class TransientStep : public ::testing::TestWithParam<StepCase>
{
};

// A step of 0.5 raises the fast envelope over the slow one by up to 0.393 (about
// 4.5 ms in): amount 6 gives 1 + 6 x 0.393 = 3.36, amount -6 hits the 0.1 floor,
// and the gain stays on its own side of 1 while the slow envelope catches up.
// Within the 250 ms warm-up after a reset the effect is faded down linearly.
TEST_P (TransientStep, GainAfterAStepFromSilence)
{
    const auto c = GetParam();
    auto shaper = preparedOn<ProcessTransientStage> (kRate);
    shaper.setAmount (c.amount);
    const auto g = stepGains (shaper, c.silence);
    const auto [lowest, highest] = std::minmax_element (g.begin(), g.end());
    if (c.amount >= 0.0f)
    {
        EXPECT_NEAR (*highest, c.expectExtreme, c.tolerance);
        EXPECT_GE (*lowest, 1.0f);
    }
    else
    {
        EXPECT_NEAR (*lowest, c.expectExtreme, c.tolerance);
        EXPECT_LE (*highest, 1.0f);
    }
}

INSTANTIATE_TEST_SUITE_P (
    Process, TransientStep,
    ::testing::Values (StepCase { "boost_after_warm_up", 6.0f, 0.3, 3.36f, 0.01f },
                       StepCase { "soften_after_warm_up", -6.0f, 0.3, 0.1f, 0.0f },
                       StepCase { "half_boost", 3.0f, 0.3, 2.18f, 0.01f },
                       StepCase { "slight_softening", -1.0f, 0.3, 0.607f, 0.002f },
                       StepCase { "none", 0.0f, 0.3, 1.0f, 0.0f },
                       // The fade's share (t + 10 ms) / 250 ms peaks with the envelope
                       // difference about 15 ms after the step: 6 x 0.274 x 0.1.
                       StepCase { "boost_10ms_into_warm_up", 6.0f, 0.01, 1.165f, 0.01f },
                       StepCase { "boost_125ms_into_warm_up", 6.0f, 0.125, 2.22f, 0.02f }),
    [] (const auto& info) { return std::string (info.param.name); });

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
    EXPECT_NEAR (*std::max_element (step.left.begin(), step.left.end()) / 0.5f, 3.36f, 0.01f);
}
} // namespace
