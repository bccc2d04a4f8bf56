// What must hold for every effect of the chain, run over the effect registry.

#include "EffectRegistry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

namespace
{
using fxtest::EffectEntry;
using fxtest::effectRegistry;

// Any sample whose magnitude is at or below this counts as silent in the tail and reset tests.
constexpr float kSilence = 1.0e-7f;

// Two channel buffers of equal length, both zero-filled on construction.
struct Stereo
{
    std::vector<float> left, right;

    explicit Stereo (std::size_t n = 0) : left (n, 0.0f), right (n, 0.0f) {}
};

// Noise and a low sine on different sides, full scale.
Stereo testSignal (std::size_t n, double sampleRate, std::uint32_t seed)
{
    // The left side gets a 220 Hz tone plus noise and the right side gets the inverted tone plus
    // independent noise, so the two sides always differ. Each sample peaks at 0.5 + 0.5 = 1.0. The
    // seed makes the signal the same on every run.
    Stereo s (n);
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
    for (std::size_t i = 0; i < n; ++i)
    {
        const float tone = static_cast<float> (0.5 * std::sin (2.0 * std::numbers::pi * 220.0 * static_cast<double> (i) / sampleRate));
        s.left[i] = tone + noise (rng);
        s.right[i] = -tone + noise (rng);
    }
    return s;
}

class EveryEffect : public ::testing::TestWithParam<int>
{
protected:
    // The test parameter is an index into the registry, so each instantiation checks one
    // registered effect.
    const EffectEntry& entry() const { return effectRegistry()[static_cast<std::size_t> (GetParam())]; }

    // Rate and maximum block are both scaled by the entry's rate factor. With a factor of 2, a
    // 48000 Hz host and a 512-frame block prepare the effect at 96000 Hz with 1024 frames.
    // Enabling before prepare lets the effect start in the chosen on or off state.
    std::unique_ptr<IEffect> prepared (double hostRate, int maxBlock, bool on = true) const
    {
        auto effect = entry().make();
        effect->setEnabled (on);
        effect->prepare (hostRate * entry().rateFactor, maxBlock * entry().rateFactor);
        return effect;
    }

    // Runs the whole signal through in blocks of the given size (scaled by the
    // effect's rate factor), calling perBlock before each.
    void run (IEffect& effect, Stereo& s, int block, const std::function<void()>& perBlock = {}) const
    {
        // Block length is counted in host frames, and the last block takes whatever remains. For
        // example, 13230 frames in blocks of 8192 at factor 1 run as 8192 and then 5038.
        const int step = block * entry().rateFactor;
        for (std::size_t pos = 0; pos < s.left.size(); pos += static_cast<std::size_t> (step))
        {
            const int n = static_cast<int> (std::min<std::size_t> (static_cast<std::size_t> (step), s.left.size() - pos));
            if (perBlock)
                perBlock();
            effect.process (s.left.data() + pos, s.right.data() + pos, n);
        }
    }
};

// The registry entry's name becomes the suffix of each generated test name.
std::string testName (const ::testing::TestParamInfo<int>& info)
{
    return effectRegistry()[static_cast<std::size_t> (info.param)].name;
}

TEST_P (EveryEffect, OutputStaysFiniteAndBoundedAtEveryRateAndBlockSize)
{
    // Random settings every few blocks and the switch toggled now and then, so that
    // crossfades, ducks and setter changes meet every rate and block size.
    for (double rate : { 22050.0, 44100.0, 48000.0, 96000.0, 192000.0 })
        for (int block : { 1, 13, 256, 8192 })
        {
            SCOPED_TRACE ("rate " + std::to_string (rate) + ", block " + std::to_string (block));
            auto effect = prepared (rate, 8192);
            // Seeding from rate plus block gives each combination its own repeatable sequence of
            // settings and toggles.
            std::mt19937 rng (static_cast<std::uint32_t> (rate) + static_cast<std::uint32_t> (block));
            // Every run is prepared for 8192 frames, the largest block tried, and carries 0.3 s of
            // signal at the effect's own rate.
            Stereo s = testSignal (static_cast<std::size_t> (0.3 * rate * entry().rateFactor), rate * entry().rateFactor, 7);
            int calls = 0;
            run (*effect, s, block, [&] {
                // Settings are re-randomised before blocks 0, 4, 8 and so on. The on/off switch
                // flips before roughly one block in sixteen, so crossfades start mid-stream.
                if (calls++ % 4 == 0)
                    entry().randomise (*effect, rng);
                if (rng() % 16 == 0)
                    effect->setEnabled (! effect->isEnabled());
            });
            float loudest = 0.0f;
            for (const auto* side : { &s.left, &s.right })
                for (float x : *side)
                {
                    // An ASSERT ends this test at the first non-finite sample instead of reporting
                    // every one.
                    ASSERT_TRUE (std::isfinite (x));
                    loudest = std::max (loudest, std::fabs (x));
                }
            // Each entry supplies its own ceiling, since some effects may legitimately exceed full
            // scale.
            EXPECT_LT (loudest, entry().outputBound);
        }
}

// Half a second of signal is followed by the entry's tail length of zeros. The final 0.1 s must
// then be silent at both a low rate and a high rate.
TEST_P (EveryEffect, SilenceInGivesSilenceOutAfterTheTail)
{
    for (double rate : { 44100.0, 192000.0 })
    {
        SCOPED_TRACE ("rate " + std::to_string (rate));
        auto effect = prepared (rate, 512);
        const double effectRate = rate * entry().rateFactor;
        const auto loud = static_cast<std::size_t> (0.5 * effectRate);
        const auto quiet = static_cast<std::size_t> (entry().tailSeconds * effectRate);
        Stereo s = testSignal (loud + quiet, effectRate, 3);
        std::fill (s.left.begin() + static_cast<long> (loud), s.left.end(), 0.0f);
        std::fill (s.right.begin() + static_cast<long> (loud), s.right.end(), 0.0f);
        run (*effect, s, 512);

        const auto lastTenth = s.left.size() - static_cast<std::size_t> (0.1 * effectRate);
        for (std::size_t i = lastTenth; i < s.left.size(); ++i)
        {
            ASSERT_LE (std::fabs (s.left[i]), kSilence) << "frame " << i;
            ASSERT_LE (std::fabs (s.right[i]), kSilence) << "frame " << i;
        }
    }
}

TEST_P (EveryEffect, ResetClearsAudibleState)
{
    auto effect = prepared (48000.0, 512);
    std::mt19937 rng (11);
    entry().randomise (*effect, rng);
    Stereo loud = testSignal (static_cast<std::size_t> (0.5 * 48000.0 * entry().rateFactor), 48000.0, 5);
    run (*effect, loud, 512);
    // After reset, the same settings (seed 11) are re-applied before every block of silence. Any
    // output must therefore be state that reset left behind, not a response to changed settings.
    effect->reset();

    Stereo quiet (static_cast<std::size_t> (0.2 * 48000.0 * entry().rateFactor));
    run (*effect, quiet, 512, [&] {
        std::mt19937 same (11);
        entry().randomise (*effect, same);
    });
    for (std::size_t i = 0; i < quiet.left.size(); ++i)
    {
        ASSERT_LE (std::fabs (quiet.left[i]), kSilence) << "frame " << i;
        ASSERT_LE (std::fabs (quiet.right[i]), kSilence) << "frame " << i;
    }
}

TEST_P (EveryEffect, SettersThatRepeatTheirLastArgumentsChangeNothing)
{
    // Two equal effects get the same settings once; from then on only one of them
    // hears the same settings again before every block. Their outputs must agree
    // bit for bit.
    for (std::uint32_t seed : { 1u, 2u, 3u })
    {
        auto once = prepared (48000.0, 256);
        auto every = prepared (48000.0, 256);
        // Separate generators with equal seeds give both effects identical settings.
        std::mt19937 a (seed), b (seed);
        entry().randomise (*once, a);
        entry().randomise (*every, b);

        Stereo s1 = testSignal (static_cast<std::size_t> (0.25 * 48000.0 * entry().rateFactor), 48000.0, seed);
        Stereo s2 = s1;
        run (*once, s1, 256);
        run (*every, s2, 256, [&] {
            // A fresh generator before each block reproduces exactly the settings of the first
            // call, so only the repetition itself differs between the two effects.
            std::mt19937 same (seed);
            entry().randomise (*every, same);
        });
        ASSERT_EQ (s1.left, s2.left) << "seed " << seed;
        ASSERT_EQ (s1.right, s2.right) << "seed " << seed;
    }
}

// The effect is prepared off and switched on, then fed one silent frame at a time. For tau 0.01 s
// at 48000 Hz and factor 1, the wet position should be near 0.632 at frame 480, still below 1 at
// frame 9599, and exactly 1 at frame 9600.
TEST_P (EveryEffect, EnableCrossfadeMovesWithItsTimeConstantAndSnapsAfterTwentyOfThem)
{
    const double rate = 48000.0 * entry().rateFactor;
    auto effect = prepared (48000.0, 64, false);
    effect->setEnabled (true);

    const double tau = entry().enableTau;
    const auto atTau = static_cast<int> (std::lround (tau * rate));
    const auto snap = static_cast<int> (std::lround (20.0 * tau * rate));
    float left = 0.0f, right = 0.0f;
    for (int i = 1; i <= snap; ++i)
    {
        effect->process (&left, &right, 1);
        if (i == atTau)
        {
            EXPECT_NEAR (effect->wetPosition(), 1.0 - std::exp (-1.0), 2e-3);
        }
        if (i == snap - 1)
        {
            EXPECT_LT (effect->wetPosition(), 1.0f);
        }
    }
    // An exact comparison: the crossfade must land on 1, not merely approach it.
    EXPECT_EQ (effect->wetPosition(), 1.0f);

    // And back: off fades out the same way and then no longer runs.
    effect->setEnabled (false);
    for (int i = 1; i <= snap; ++i)
        effect->process (&left, &right, 1);
    EXPECT_EQ (effect->wetPosition(), 0.0f);
}

INSTANTIATE_TEST_SUITE_P (Registry, EveryEffect, ::testing::ValuesIn (fxtest::registryIndices()), testName);
} // namespace
