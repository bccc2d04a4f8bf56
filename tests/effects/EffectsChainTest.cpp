// The chain around the effects: latency ring, twice-the-rate section, master
// crossfade, idle skipping, and how the effects rest and wake with it.

#include "EffectsChain.h"
#include "EffectTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <functional>
#include <memory>
#include <ostream>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kLatency = 31;

std::vector<float> noise (std::size_t n, std::uint32_t seed, float level = 0.5f)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> d (-level, level);
    std::vector<float> x (n);
    for (auto& v : x)
        v = d (rng);
    return x;
}

std::unique_ptr<EffectsChain> makeChain (bool fxOn, int maxBlock = 512, double rate = kRate)
{
    auto chain = std::make_unique<EffectsChain>();
    chain->setFxOn (fxOn);
    chain->prepare (rate, maxBlock);
    return chain;
}

// Runs left/right through the chain in blocks of the given size.
void run (EffectsChain& chain, std::vector<float>& left, std::vector<float>& right, int block)
{
    for (std::size_t pos = 0; pos < left.size(); pos += static_cast<std::size_t> (block))
    {
        const int n = static_cast<int> (std::min<std::size_t> (static_cast<std::size_t> (block), left.size() - pos));
        chain.processStereo (left.data() + pos, right.data() + pos, n);
    }
}

class ChainBlockSizes : public ::testing::TestWithParam<int>
{
};

TEST_P (ChainBlockSizes, EveryEffectOffDelaysByExactly31Frames)
{
    const int block = GetParam();
    auto chain = makeChain (true, 8192);
    const auto in = noise (3 * 8192 + 77, 1);
    auto left = in, right = in;
    for (auto& v : right)
        v = -v;
    run (*chain, left, right, block);
    for (std::size_t i = 0; i < in.size(); ++i)
    {
        const float expected = i < kLatency ? 0.0f : in[i - kLatency];
        ASSERT_EQ (left[i], expected) << "frame " << i;
        ASSERT_EQ (right[i], -expected) << "frame " << i;
    }
}

TEST_P (ChainBlockSizes, MasterFullyOffPassesTheInputWithoutDelay)
{
    const int block = GetParam();
    auto chain = makeChain (false, 8192);
    chain->reverb.setEnabled (true); // runs, but is not heard
    const auto in = noise (2 * 8192 + 5, 2);
    auto left = in, right = in;
    run (*chain, left, right, block);
    EXPECT_EQ (left, in);
    EXPECT_EQ (right, in);
}

// Longer blocks than the ring can hold must still come out right.
INSTANTIATE_TEST_SUITE_P (Blocks, ChainBlockSizes, ::testing::Values (1, 2017, 2018, 4096, 8192),
    [] (const auto& caseInfo) { return "Block" + std::to_string (caseInfo.param); });

TEST (EffectsChain, ResetAndReactivationForgetTheLatencyRing)
{
    for (bool reactivate : { false, true })
    {
        auto chain = makeChain (true, 256);
        auto left = noise (1000, 3), right = noise (1000, 4);
        run (*chain, left, right, 256);
        if (reactivate)
            chain->prepare (kRate, 256);
        else
            chain->reset();

        std::vector<float> l (64, 0.25f), r (64, 0.25f);
        chain->processStereo (l.data(), r.data(), 64);
        for (int i = 0; i < 64; ++i)
        {
            ASSERT_EQ (l[static_cast<std::size_t> (i)], i < kLatency ? 0.0f : 0.25f) << "frame " << i << (reactivate ? " (re-activation)" : " (reset)");
            ASSERT_EQ (r[static_cast<std::size_t> (i)], i < kLatency ? 0.0f : 0.25f) << "frame " << i;
        }
    }
}

TEST (EffectsChain, ResetForgetsTheTwiceTheRateSection)
{
    auto chain = makeChain (true, 256);
    chain->distortion.setEnabled (true);
    auto left = noise (4096, 5), right = noise (4096, 6);
    run (*chain, left, right, 256);
    chain->reset();
    std::vector<float> l (256, 0.0f), r (256, 0.0f);
    chain->processStereo (l.data(), r.data(), 256);
    for (std::size_t i = 0; i < l.size(); ++i)
    {
        ASSERT_EQ (l[i], 0.0f) << "frame " << i;
        ASSERT_EQ (r[i], 0.0f) << "frame " << i;
    }
}

TEST (EffectsChain, MasterCrossfadeHasA15msTimeConstantAndSnapsAfter300ms)
{
    // Width 0 turns left 1 / right -1 into silence: the left output is then
    // exactly 1 - masterGain while the master fades in.
    auto chain = std::make_unique<EffectsChain>();
    chain->width.setEnabled (true);
    chain->prepare (kRate, 64);
    chain->width.setWidth (0.0f);
    float l = 1.0f, r = -1.0f;
    for (int i = 0; i < 100; ++i, l = 1.0f, r = -1.0f)
        chain->processStereo (&l, &r, 1);
    ASSERT_EQ (l, 1.0f); // fully off: the undelayed input

    chain->setFxOn (true);
    const int tau = static_cast<int> (0.015 * kRate);
    const int snap = static_cast<int> (0.3 * kRate);
    for (int i = 1; i <= snap; ++i)
    {
        l = 1.0f;
        r = -1.0f;
        chain->processStereo (&l, &r, 1);
        if (i == tau)
        {
            EXPECT_NEAR (1.0f - l, 1.0 - std::exp (-1.0), 1e-3);
        }
        if (i == snap - 1)
        {
            EXPECT_GT (l, 0.0f);
        }
    }
    // The snap applies at the end of the block that reaches it.
    EXPECT_EQ (chain->masterPosition(), 1.0f);
    l = 1.0f;
    r = -1.0f;
    chain->processStereo (&l, &r, 1);
    EXPECT_EQ (l, 0.0f);

    // Off again: back to the undelayed input the same way.
    chain->setFxOn (false);
    for (int i = 1; i <= snap; ++i)
    {
        l = 1.0f;
        r = -1.0f;
        chain->processStereo (&l, &r, 1);
        if (i == tau)
        {
            EXPECT_NEAR (l, 1.0 - std::exp (-1.0), 1e-3);
        }
    }
    EXPECT_EQ (chain->masterPosition(), 0.0f);
}

// Frames of silence (in and out) after which the chain reports idle, with the
// given blocks, after a loud stretch.
int framesUntilIdle (EffectsChain& chain, int block, int limit)
{
    auto left = noise (4800, 7), right = noise (4800, 8);
    run (chain, left, right, block);
    std::vector<float> l (static_cast<std::size_t> (block)), r (static_cast<std::size_t> (block));
    for (int frames = 0; frames < limit; frames += block)
    {
        if (chain.isIdle())
            return frames;
        std::fill (l.begin(), l.end(), 0.0f);
        std::fill (r.begin(), r.end(), 0.0f);
        chain.processStereo (l.data(), r.data(), block);
    }
    return -1;
}

TEST (EffectsChain, GoesIdleAfterHalfASecondOfSilenceInAndOut)
{
    auto chain = makeChain (true, 64);
    chain->resq.setEnabled (true);
    const int frames = framesUntilIdle (*chain, 16, 48000);
    // Counting starts once the 31-frame-late output has fallen silent too.
    EXPECT_GE (frames, 24000 + kLatency);
    EXPECT_LE (frames, 24000 + kLatency + 16);

    // A silent block is then returned untouched, and sound resumes at once.
    std::vector<float> l (16, 0.0f), r (16, 0.0f);
    chain->processStereo (l.data(), r.data(), 16);
    EXPECT_TRUE (chain->isIdle());
    l.assign (16, 0.5f);
    r.assign (16, 0.5f);
    chain->processStereo (l.data(), r.data(), 16);
    EXPECT_FALSE (chain->isIdle());
}

TEST (EffectsChain, StaysAwakeWhileTheDelayHoldsAnEcho)
{
    auto chain = makeChain (true, 64);
    chain->delay.setEnabled (true);
    chain->delay.setDelayMs (300.0);
    chain->delay.setRegen (0.8);
    chain->delay.setMix (0.5);
    const int frames = framesUntilIdle (*chain, 64, 48000 * 60);
    // The echo decays by 0.8 (and the loop's low-pass) every 300 ms: it takes
    // seconds, not half of one, to fall below the silence level.
    EXPECT_GT (frames, 48000 * 2);
    ASSERT_GT (frames, 0);
}

TEST (EffectsChain, TwiceTheRateSectionRunsOnFor300msThenFadesOutIn10ms)
{
    auto chain = makeChain (true, 48);
    chain->distortion.setEnabled (true);
    auto left = noise (4800, 9), right = noise (4800, 10);
    run (*chain, left, right, 48);
    ASSERT_TRUE (chain->isOversamplingActive());

    chain->distortion.setEnabled (false);
    const auto in = noise (24000, 11);
    auto l = in, r = in;
    int inactiveAt = -1;
    for (int pos = 0; pos < 24000; pos += 48)
    {
        chain->processStereo (l.data() + pos, r.data() + pos, 48);
        if (inactiveAt < 0 && ! chain->isOversamplingActive())
            inactiveAt = pos + 48;
    }
    // 0.3 s of hold, counted down in whole blocks (the fade starts in the block
    // that ends it), then a 10 ms fade.
    EXPECT_GE (inactiveAt, 14400 - 48 + 480);
    EXPECT_LE (inactiveAt, 14400 + 480);
    // From then on the bypass is the exact delayed input.
    for (int i = inactiveAt; i < 24000; ++i)
        ASSERT_EQ (l[static_cast<std::size_t> (i)], in[static_cast<std::size_t> (i - kLatency)]) << "frame " << i;
}

// Re-activation starts the section from rest: no hold left over from before, so
// with both saturation effects off the bypass is exact from the first frame.
TEST (EffectsChain, ReactivationForgetsTheTwiceTheRateSectionsHold)
{
    auto chain = makeChain (true, 64);
    chain->analog.setEnabled (true);
    auto left = noise (640, 13), right = noise (640, 14);
    run (*chain, left, right, 64);
    ASSERT_TRUE (chain->isOversamplingActive());

    chain->analog.setEnabled (false);
    chain->prepare (kRate, 64);
    const auto in = noise (640, 15);
    auto l = in, r = in;
    run (*chain, l, r, 64);
    EXPECT_FALSE (chain->isOversamplingActive());
    for (std::size_t i = 0; i < in.size(); ++i)
        ASSERT_EQ (l[i], i < kLatency ? 0.0f : in[i - kLatency]) << "frame " << i;
}

TEST (EffectsChain, ABlockOfNoFramesChangesNothing)
{
    auto chain = makeChain (true, 64);
    chain->distortion.setEnabled (true);
    float l = 0.0f, r = 0.0f;
    chain->processStereo (&l, &r, 0);
    auto left = noise (200, 12), right = left;
    auto reference = makeChain (true, 64);
    reference->distortion.setEnabled (true);
    auto refLeft = left, refRight = right;
    run (*chain, left, right, 64);
    run (*reference, refLeft, refRight, 64);
    EXPECT_EQ (left, refLeft);
}

// The high-pass after the twice-the-rate section takes out the saturation's
// offset, far below the audio band: during the section's run-on (saturation
// off, the section still in the path) a 20 Hz tone keeps its level within
// 0.3 dB, and 40 Hz within 0.1 dB.
TEST (EffectsChain, OffsetHighPassLeavesTheLowestNotesAlone)
{
    for (const double hz : { 20.0, 40.0 })
    {
        SCOPED_TRACE (std::to_string (static_cast<int> (hz)) + " Hz");
        auto chain = makeChain (true, 48);
        chain->distortion.setEnabled (true);
        auto left = noise (4800, 9), right = noise (4800, 10);
        run (*chain, left, right, 48);
        chain->distortion.setEnabled (false);

        // 250 ms, within the 300 ms run-on; the last 100 ms are measured.
        constexpr std::size_t kFrames = 12000, kMeasured = 4800;
        constexpr double kAmplitude = 0.5;
        std::vector<float> l (kFrames);
        for (std::size_t i = 0; i < kFrames; ++i)
            l[i] = static_cast<float> (kAmplitude * std::sin (2.0 * std::numbers::pi * hz * static_cast<double> (i) / kRate));
        auto r = l;
        run (*chain, l, r, 48);
        ASSERT_TRUE (chain->isOversamplingActive());

        double peak = 0.0;
        for (std::size_t i = kFrames - kMeasured; i < kFrames; ++i)
            peak = std::max (peak, static_cast<double> (std::fabs (l[i])));
        const double db = 20.0 * std::log10 (peak / kAmplitude);
        EXPECT_GT (db, hz < 30.0 ? -0.3 : -0.1);
        EXPECT_LT (db, 0.05);
    }
}

// A short burst into a delay longer than the idle threshold, no regeneration:
// the line holds the echo through more than half a second of silence in and
// out, so the chain stays awake and the echo comes back at the mix's level.
TEST (EffectsChain, AnEchoStillInTheDelayKeepsTheChainAwake)
{
    constexpr int kBlock = 64;
    constexpr std::size_t kBurst = 2400; // 50 ms
    constexpr std::size_t kEcho = 67200; // 1400 ms
    auto chain = makeChain (true, kBlock);
    chain->delay.setEnabled (true);
    chain->delay.setDelayMs (1400.0);
    chain->delay.setRegen (0.0);
    chain->delay.setMix (0.5);
    chain->delay.setSpread (0.0);

    std::vector<float> left (kEcho + kBurst + 4800, 0.0f);
    for (std::size_t i = 0; i < kBurst; ++i)
        left[i] = static_cast<float> (0.5 * std::sin (2.0 * std::numbers::pi * 220.0 * static_cast<double> (i) / kRate));
    const auto in = left;
    auto right = left;
    bool restedBeforeTheEcho = false;
    for (std::size_t pos = 0; pos < left.size(); pos += kBlock)
    {
        const int n = static_cast<int> (std::min<std::size_t> (kBlock, left.size() - pos));
        chain->processStereo (left.data() + pos, right.data() + pos, n);
        restedBeforeTheEcho = restedBeforeTheEcho || (pos < kEcho && chain->isIdle());
    }
    EXPECT_FALSE (restedBeforeTheEcho);

    const std::size_t echoFrom = kEcho + kLatency + 480, echoTo = kEcho + kLatency + kBurst - 480;
    const double burst = fxtest::rmsOf (in, 480, kBurst - 480);
    double silentBetween = 0.0;
    for (std::size_t i = kBurst + kLatency + 480; i < kEcho; ++i)
        silentBetween = std::max (silentBetween, static_cast<double> (std::fabs (left[i])));
    ASSERT_LT (silentBetween, 1e-7) << "the chain never had a silence to rest in";
    EXPECT_NEAR (fxtest::db (fxtest::rmsOf (left, echoFrom, echoTo) / burst), fxtest::db (0.5), 0.5);
}

// A setting changed while the chain rests: what the effect is set to before the
// first sound and what is set once the chain is idle.
struct RestCase
{
    const char* name;
    std::function<void (EffectsChain&)> enable, before, after;
};

void PrintTo (const RestCase& c, std::ostream* os) { *os << c.name; }

class ChainRestChange : public ::testing::TestWithParam<RestCase>
{
};

// A 110 Hz tone for 0.2 s, 2 s of silence (the chain rests for at least 0.1 s)
// and the tone again, in 64-frame blocks. The effect takes `after` once the
// chain is idle (changeAtRest), or before the first sound. Returns the second
// tone's output and whether the chain rested.
std::vector<float> toneRestTone (const RestCase& c, bool changeAtRest, bool& rested)
{
    constexpr int kBlock = 64;
    constexpr std::size_t kTone = 9600, kRest = 96000, kSecond = 4800;
    auto chain = std::make_unique<EffectsChain>();
    chain->setFxOn (true);
    c.enable (*chain);
    chain->prepare (kRate, kBlock);
    (changeAtRest ? c.before : c.after) (*chain);

    std::vector<float> x (kTone + kRest + kSecond, 0.0f);
    for (std::size_t i = 0; i < x.size(); ++i)
        if (i < kTone || i >= kTone + kRest)
            x[i] = static_cast<float> (0.5 * std::sin (2.0 * std::numbers::pi * 110.0 * static_cast<double> (i) / kRate));
    auto left = x, right = x;
    rested = false;
    int restedBlocks = 0;
    for (std::size_t pos = 0; pos < x.size(); pos += kBlock)
    {
        if (changeAtRest && chain->isIdle() && ! rested)
            c.after (*chain);
        rested = rested || chain->isIdle();
        restedBlocks += chain->isIdle() ? 1 : 0;
        chain->processStereo (left.data() + pos, right.data() + pos, kBlock);
    }
    rested = rested && restedBlocks * kBlock >= static_cast<int> (0.1 * kRate);
    return { left.begin() + static_cast<std::ptrdiff_t> (kTone + kRest), left.end() };
}

// The setting changed at rest plays from the next sound's first sample: the
// second tone is what a chain set that way from the start plays (the rest
// flushes what the first tone left behind).
TEST_P (ChainRestChange, PlaysFromTheNextSoundsFirstSample)
{
    const auto& c = GetParam();
    bool rested = false, referenceRested = false;
    const auto changed = toneRestTone (c, true, rested);
    const auto reference = toneRestTone (c, false, referenceRested);
    ASSERT_TRUE (rested);
    ASSERT_TRUE (referenceRested);
    const double peak = measure::peak (reference);
    const auto worst = measure::largestDifference (changed, reference);
    ASSERT_GT (peak, 0.05);
    EXPECT_LE (worst.size, 1e-4 * peak) << "at frame " << worst.at << " of the second tone, peak " << peak;
}

INSTANTIATE_TEST_SUITE_P (Chain, ChainRestChange,
    ::testing::Values (
        RestCase { "distortion_type", [] (EffectsChain& c) { c.distortion.setEnabled (true); },
            [] (EffectsChain& c) { c.distortion.setParams (DistortionEffect::hardClip, 0.8, 0.5, 0.0, 0.0); },
            [] (EffectsChain& c) { c.distortion.setParams (DistortionEffect::loFi, 0.8, 0.5, 0.0, 0.0); } },
        RestCase { "distortion_drive", [] (EffectsChain& c) { c.distortion.setEnabled (true); },
            [] (EffectsChain& c) { c.distortion.setParams (DistortionEffect::vintage, 0.1, 0.5, 0.0, 0.0); },
            [] (EffectsChain& c) { c.distortion.setParams (DistortionEffect::vintage, 0.95, 0.5, 0.0, 0.0); } },
        RestCase { "analog_mode", [] (EffectsChain& c) { c.analog.setEnabled (true); },
            [] (EffectsChain& c) { c.analog.setParams (0, 0.9); }, [] (EffectsChain& c) { c.analog.setParams (2, 0.9); } },
        RestCase { "eq_gains", [] (EffectsChain& c) { c.resq.setEnabled (true); },
            [] (EffectsChain& c) { c.resq.setParams (0.5, 0.5, 0.5, 0.5, 0.5, 0.5); },
            [] (EffectsChain& c) { c.resq.setParams (0.5, 0.9, 0.5, 1.0, 0.5, 0.2); } }),
    [] (const auto& caseInfo) { return std::string (caseInfo.param.name); });

class TransientsSwitchedBackOn : public ::testing::TestWithParam<float>
{
};

// The transient stage switched off during a steady input, long enough to fade
// out and be flushed, then on again: it warms up again, so it comes back at
// gain 1 instead of swelling (or dipping) as envelopes started from nothing
// would. A constant input, 31 frames late through the chain: every output frame
// from the switch on stays within 0.1 % of it.
TEST_P (TransientsSwitchedBackOn, ComesBackWithoutASwell)
{
    constexpr int kBlock = 64;
    constexpr float kLevel = 0.5f;
    auto chain = std::make_unique<EffectsChain>();
    chain->setFxOn (true);
    chain->transients.setEnabled (true);
    chain->prepare (kRate, kBlock);
    chain->transients.setAmount (GetParam());

    const auto play = [&] (double seconds) {
        std::vector<float> l (static_cast<std::size_t> (seconds * kRate), kLevel), r = l;
        run (*chain, l, r, kBlock);
        return l;
    };
    play (0.5);
    chain->transients.setEnabled (false);
    play (0.6);
    ASSERT_EQ (chain->transients.wetPosition(), 0.0f);
    chain->transients.setEnabled (true);
    const auto on = play (0.5);
    double worst = 0.0;
    for (const float y : on)
        worst = std::max (worst, static_cast<double> (std::fabs (y - kLevel)));
    EXPECT_LE (worst, 1e-3 * kLevel);
}

INSTANTIATE_TEST_SUITE_P (Chain, TransientsSwitchedBackOn, ::testing::Values (6.0f, -6.0f),
    [] (const auto& caseInfo) { return caseInfo.param > 0.0f ? std::string ("boost") : std::string ("soften"); });
} // namespace
