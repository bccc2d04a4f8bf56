// The reverb's first reflection, decay times and dry path.

#include "EffectTestSupport.h"
#include "ReverbEffect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace
{
using namespace fxtest;

ReverbEffect settledReverb (double rate, double pre, double decay, double focus, double mix)
{
    auto reverb = preparedOn<ReverbEffect> (rate);
    reverb.setParams (pre, decay, focus, mix);
    reverb.reset(); // the levels jump to their targets
    return reverb;
}

struct ReflectionCase
{
    double rate;
    double preMs;
    std::size_t expectFrame;
};

void PrintTo (const ReflectionCase& c, std::ostream* os) { *os << c.rate << " Hz, pre-delay " << c.preMs << " ms"; }

class ReverbFirstReflection : public ::testing::TestWithParam<ReflectionCase>
{
};

// Fully wet, an impulse comes back first through the earliest reflection tap
// (7 ms), after the pre-delay.
TEST_P (ReverbFirstReflection, ArrivesAfterSevenMillisecondsPlusThePreDelay)
{
    const auto c = GetParam();
    auto reverb = settledReverb (c.rate, c.preMs, 0.5, 0.0, 1.0);
    Stereo s (static_cast<std::size_t> (0.3 * c.rate));
    s.left[0] = s.right[0] = 1.0f;
    run (reverb, s);
    std::size_t first = 0;
    while (first < s.size() && s.left[first] == 0.0f)
        ++first;
    EXPECT_EQ (first, c.expectFrame);
}

INSTANTIATE_TEST_SUITE_P (Reverb, ReverbFirstReflection,
    ::testing::Values (ReflectionCase { 48000.0, 0.0, 336 }, ReflectionCase { 44100.0, 0.0, 309 },
        ReflectionCase { 96000.0, 0.0, 672 }, ReflectionCase { 48000.0, 100.0, 336 + 4800 },
        ReflectionCase { 48000.0, 170.0, 336 + 8160 }),
    [] (const auto& caseInfo) {
        return "At" + std::to_string (static_cast<int> (caseInfo.param.rate)) + "PreDelay"
               + std::to_string (static_cast<int> (caseInfo.param.preMs)) + "ms";
    });

struct DecayCase
{
    double decay;
    double expectRt60;
};

void PrintTo (const DecayCase& c, std::ostream* os) { *os << "decay " << c.decay << ", RT60 " << c.expectRt60 << " s"; }

class ReverbDecay : public ::testing::TestWithParam<DecayCase>
{
};

// The level of the tail falls by 60 dB in the reverberation time the decay
// control selects: 2.03 s at 50 (0.3 s, 1 s, 2.9 s, 11 s, 14 s at 0, 30, 60, 90,
// 100, interpolated logarithmically), 14 s at 100. Measured as the slope of the
// tail's level between -5 and -25 dB (focus 0: the lows and mids decay alike).
TEST_P (ReverbDecay, Rt60)
{
    const auto c = GetParam();
    constexpr double rate = 48000.0;
    auto reverb = settledReverb (rate, 0.0, c.decay, 0.0, 1.0);
    const auto seconds = std::min (0.6 * c.expectRt60, 9.0) + 0.5;
    Stereo s (static_cast<std::size_t> (seconds * rate));
    // Noise below about 300 Hz, where the damping leaves the decay alone.
    std::uint32_t noise = 1;
    float low = 0.0f;
    const auto smooth = static_cast<float> (1.0 - std::exp (-2.0 * kPi * 300.0 / rate));
    for (std::size_t i = 0; i < static_cast<std::size_t> (0.2 * rate); ++i)
    {
        noise = noise * 1664525u + 1013904223u;
        low += (static_cast<float> (static_cast<std::int32_t> (noise)) * 4.6e-10f - low) * smooth;
        s.left[i] = s.right[i] = low;
    }
    run (reverb, s);

    // Level in 50 ms windows after the burst.
    const auto window = static_cast<std::size_t> (0.05 * rate);
    std::vector<double> level;
    for (std::size_t start = static_cast<std::size_t> (0.3 * rate); start + window <= s.size(); start += window)
        level.push_back (db (rmsOf (s.left, start, start + window)));
    const double top = level.front();
    std::size_t a = 0, b = 0;
    while (a < level.size() && level[a] > top - 5.0)
        ++a;
    b = a;
    while (b < level.size() && level[b] > top - 25.0)
        ++b;
    ASSERT_LT (b, level.size());
    ASSERT_GT (b, a + 4);
    const double slope = (level[b] - level[a]) / (static_cast<double> (b - a) * 0.05); // dB per second
    EXPECT_NEAR (-60.0 / slope, c.expectRt60, 0.1 * c.expectRt60);
}

INSTANTIATE_TEST_SUITE_P (Reverb, ReverbDecay, ::testing::Values (DecayCase { 0.5, 2.03 }, DecayCase { 1.0, 14.0 }, DecayCase { 0.3, 1.0 }),
    [] (const auto& caseInfo) { return "Decay" + nameOf (caseInfo.param.decay); });

TEST (ReverbEffect, DecayLawEnds)
{
    EXPECT_DOUBLE_EQ (ReverbEffect::reverbTimeSec (0.0), 0.3);
    EXPECT_NEAR (ReverbEffect::reverbTimeSec (0.5), std::pow (2.9, 2.0 / 3.0), 1e-12);
    EXPECT_DOUBLE_EQ (ReverbEffect::reverbTimeSec (1.0), 14.0);
    EXPECT_DOUBLE_EQ (ReverbEffect::feedbackGain (0.3), 0.7); // 10^-0.3125 raised to the floor
    EXPECT_NEAR (ReverbEffect::feedbackGain (14.0), std::pow (10.0, -0.09375 / 14.0), 1e-12);
}

// Mix 0 leaves the dry path only. The mix glides in single precision without a
// snap, so the dry level settles a few parts in a million short of 1: the output
// equals the input within 1e-4 dB.
TEST (ReverbEffect, MixZeroPassesTheInput)
{
    constexpr double rate = 48000.0;
    auto reverb = preparedOn<ReverbEffect> (rate);
    reverb.setParams (0.0, 1.0, 0.0, 0.0);
    Stereo in = sine (static_cast<std::size_t> (3.0 * rate), 440.0, rate);
    Stereo out = in;
    run (reverb, out);
    EXPECT_LT (reverb.wetLevel(), 1e-30f);
    EXPECT_NEAR (reverb.dryLevel(), 1.0f, 1.2e-5f);
    const auto from = static_cast<std::size_t> (2.0 * rate);
    for (std::size_t i = from; i < out.size(); ++i)
        ASSERT_NEAR (out.left[i], in.left[i], 1.2e-5f * std::fabs (in.left[i]) + 1e-9f) << i;
}

TEST (ReverbEffect, FocusTiltsTheDecayBetweenLowsAndHighs)
{
    // A low (100 Hz) and a high (6 kHz) tone burst; the ratio of their tails'
    // levels moves towards the highs as focus goes from -1 to +1.
    constexpr double rate = 48000.0;
    auto tailRatioDb = [&] (double focus) {
        double levels[2] {};
        int k = 0;
        for (double hz : { 100.0, 6000.0 })
        {
            auto reverb = settledReverb (rate, 0.0, 0.7, focus, 1.0);
            Stereo s = sine (static_cast<std::size_t> (1.5 * rate), hz, rate);
            std::fill (s.left.begin() + static_cast<long> (0.3 * rate), s.left.end(), 0.0f);
            std::fill (s.right.begin() + static_cast<long> (0.3 * rate), s.right.end(), 0.0f);
            run (reverb, s);
            levels[k++] = rmsOf (s.left, static_cast<std::size_t> (1.0 * rate), s.size());
        }
        return db (levels[1] / levels[0]);
    };
    const double dark = tailRatioDb (-1.0);
    const double centre = tailRatioDb (0.0);
    const double bright = tailRatioDb (1.0);
    // 10 dB apart is our own bound for "clearly tilted", not a specified figure.
    EXPECT_LT (dark, centre - 10.0);
    EXPECT_LT (centre, bright - 10.0);
}
} // namespace

namespace
{
// Steady noise on both sides, the same for every run.
Stereo steadyNoise (std::size_t n, float level)
{
    Stereo s (n);
    std::uint32_t x = 1;
    for (std::size_t i = 0; i < n; ++i)
    {
        x = x * 1664525u + 1013904223u;
        s.left[i] = s.right[i] = level * static_cast<float> (static_cast<std::int32_t> (x)) * 4.6566e-10f;
    }
    return s;
}

class ReverbResonance : public ::testing::TestWithParam<double>
{
};
} // namespace

// The combs feed back with a positive sign, so each of them resonates at 0 Hz
// (and every multiple of its loop's frequency): the tail's response to a steady
// input, the sum of its impulse response, stands above its average gain across
// the spectrum, the impulse response's RMS (3.5 dB above at decay 50). Fed back
// inverted, 0 Hz would fall between their resonances, 20 dB below that RMS.
TEST_P (ReverbResonance, ASteadyInputRingsAboveTheAverageGain)
{
    constexpr double rate = 48000.0;
    auto reverb = settledReverb (rate, 0.0, GetParam(), 0.0, 1.0);
    Stereo s (static_cast<std::size_t> (16.0 * rate));
    s.left[0] = s.right[0] = 1.0f;
    run (reverb, s);
    for (const auto* side : { &s.left, &s.right })
    {
        double sum = 0.0, squares = 0.0;
        for (const float h : *side)
        {
            sum += h;
            squares += static_cast<double> (h) * h;
        }
        EXPECT_GT (db (sum / std::sqrt (squares)), 0.0);
    }
}

INSTANTIATE_TEST_SUITE_P (Reverb, ReverbResonance, ::testing::Values (0.5, 1.0),
    [] (const auto& caseInfo) { return "Decay" + nameOf (caseInfo.param); });

// The right side's combs are longer than the left's, so the two tails repeat at
// different loop times. Each side's four strongest repeats (the peaks of its
// autocorrelation at lags of 1000 to 1800 frames, where the combs' loops lie at
// 44.1 kHz) sit at lags of their own: none within two frames of the other side's.
TEST (ReverbEffect, TheTwoSidesRepeatAtTheirOwnLoopTimes)
{
    constexpr double rate = 44100.0;
    auto reverb = settledReverb (rate, 0.0, 0.5, 0.0, 1.0);
    Stereo s = steadyNoise (static_cast<std::size_t> (3.1 * rate), 0.1f);
    run (reverb, s);
    const auto from = static_cast<std::size_t> (1.0 * rate); // the tail built up
    constexpr int kShortest = 1000, kLongest = 1800;

    auto strongestRepeats = [&] (const std::vector<float>& x) {
        const std::size_t n = x.size() - from - kLongest;
        std::vector<std::pair<double, int>> r;
        for (int lag = kShortest; lag <= kLongest; ++lag)
        {
            double sum = 0.0;
            for (std::size_t i = from; i < from + n; ++i)
                sum += static_cast<double> (x[i]) * x[i + static_cast<std::size_t> (lag)];
            r.push_back ({ sum, lag });
        }
        std::sort (r.rbegin(), r.rend());
        return std::vector<int> { r[0].second, r[1].second, r[2].second, r[3].second };
    };
    const auto left = strongestRepeats (s.left);
    const auto right = strongestRepeats (s.right);
    for (const int l : left)
        for (const int r : right)
            EXPECT_GT (std::abs (l - r), 2) << "both sides repeat after " << l << " and " << r << " frames";
}

// Fully wet at the longest decay, steady noise comes back at the dry level: the
// wet path's scale matches the tail's build-up (within 1 dB).
TEST (ReverbEffect, FullyWetAtTheLongestDecayPlaysSteadyNoiseAtTheDryLevel)
{
    constexpr double rate = 48000.0;
    auto reverb = settledReverb (rate, 0.0, 1.0, 0.0, 1.0);
    const Stereo in = steadyNoise (static_cast<std::size_t> (12.0 * rate), 0.1f);
    Stereo out = in;
    run (reverb, out);
    const auto from = static_cast<std::size_t> (8.0 * rate);
    for (const auto& [wet, dry] : { std::pair { &out.left, &in.left }, std::pair { &out.right, &in.right } })
        EXPECT_NEAR (db (rmsOf (*wet, from, wet->size()) / rmsOf (*dry, from, dry->size())), 0.0, 1.0);
}
