// The delay's time law, echo positions and shapes, and its wet duck.

#include "DelayEffect.h"
#include "EffectTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace
{
using namespace fxtest;

constexpr double kRate = 48000.0;

struct TimeCase
{
    const char* name;
    bool synced;
    double knob;
    double bpm;
    double expectMs;
    int expectDivision;
};

void PrintTo (const TimeCase& c, std::ostream* os)
{
    *os << c.name << " (" << (c.synced ? "synced" : "free") << ", knob " << c.knob << ", " << c.bpm << " BPM)";
}

class DelayTime : public ::testing::TestWithParam<TimeCase>
{
};

TEST_P (DelayTime, FromTheKnob)
{
    const auto c = GetParam();
    const auto t = DelayEffect::timeForKnob (c.synced, c.knob, c.bpm);
    EXPECT_DOUBLE_EQ (t.ms, c.expectMs);
    EXPECT_EQ (t.division, c.expectDivision);
}

// Synced at 120 BPM the knob's seven zones run from "1 BAR" (2000 ms) down to
// "1/64" (31.25 ms); times above 4 s are halved until they fit. Free: 188 ms at
// 0 to 1501 ms at 1, linearly.
INSTANTIATE_TEST_SUITE_P (
    Delay, DelayTime,
    ::testing::Values (TimeCase { "bar_120", true, 0.0, 120.0, 2000.0, 2 }, TimeCase { "half_120", true, 1.5 / 7.0, 120.0, 1000.0, 3 },
        TimeCase { "quarter_120_default", true, 0.3, 120.0, 500.0, 4 },
        TimeCase { "eighth_120", true, 3.5 / 7.0, 120.0, 250.0, 5 },
        TimeCase { "sixteenth_120", true, 4.5 / 7.0, 120.0, 125.0, 6 },
        TimeCase { "thirtysecond_120", true, 5.5 / 7.0, 120.0, 62.5, 7 },
        TimeCase { "sixtyfourth_120", true, 1.0, 120.0, 31.25, 8 },
        TimeCase { "zone_edge_120", true, 1.0 / 7.0, 120.0, 1000.0, 3 },
        TimeCase { "bar_50_halved", true, 0.0, 50.0, 2400.0, 2 },
        TimeCase { "bar_60_stays", true, 0.0, 60.0, 4000.0, 2 },
        TimeCase { "bar_20_halved_twice", true, 0.0, 20.0, 3000.0, 2 },
        TimeCase { "free_0", false, 0.0, 120.0, 188.0, -1 }, TimeCase { "free_1", false, 1.0, 120.0, 1501.0, -1 },
        TimeCase { "free_half", false, 0.5, 90.0, 844.5, -1 },
        TimeCase { "free_beyond", false, 2.0, 120.0, 1501.0, -1 }),
    CaseName());

// An impulse in; the frames of the first echo on each side (first frame whose
// magnitude exceeds a tenth of the largest after the impulse itself).
struct Echo
{
    std::size_t left, right;
    float leftLevel, rightLevel;
};

Echo firstEcho (DelayEffect& delay, std::size_t frames)
{
    Stereo s (frames);
    s.left[0] = s.right[0] = 1.0f;
    run (delay, s);
    Echo e {};
    for (auto [side, at, level] : { std::tuple { &s.left, &e.left, &e.leftLevel }, std::tuple { &s.right, &e.right, &e.rightLevel } })
    {
        float loudest = 0.0f;
        for (std::size_t i = 1; i < frames; ++i)
            loudest = std::max (loudest, std::fabs ((*side)[i]));
        for (std::size_t i = 1; i < frames; ++i)
            if (std::fabs ((*side)[i]) > 0.1f * loudest)
            {
                *at = i;
                *level = (*side)[i];
                break;
            }
    }
    return e;
}

DelayEffect settledDelay (double ms, double spread, double regen, double mix)
{
    auto delay = preparedOn<DelayEffect> (kRate);
    delay.setDelayMs (ms);
    delay.setRegen (regen);
    delay.setMix (mix);
    delay.setSpread (spread);
    // Let the spread's glides settle on silence, then clear the lines.
    Stereo quiet (static_cast<std::size_t> (kRate));
    run (delay, quiet);
    delay.reset();
    return delay;
}

TEST (DelayEffect, DefaultTimeAt120BpmIs24000FramesAt48kHz)
{
    const auto t = DelayEffect::timeForKnob (true, 0.3, DelayEffect::kDefaultBpm);
    auto delay = settledDelay (t.ms, 0.0, 0.0, 0.3);
    EXPECT_DOUBLE_EQ (delay.getDelaySamples(), 24000.0);
    const auto e = firstEcho (delay, 30000);
    EXPECT_EQ (e.left, 24000u);
    EXPECT_EQ (e.right, 24000u);
    EXPECT_FLOAT_EQ (e.leftLevel, 0.3f);
}

TEST (DelayEffect, SpreadZeroGivesTwoEqualSides)
{
    auto delay = settledDelay (100.0, 0.0, 0.6, 0.5);
    Stereo s (48000);
    s.left[0] = 1.0f;
    s.right[0] = -0.2f; // the echo is of the mono sum
    run (delay, s);
    for (std::size_t i = 1; i < s.size(); ++i)
        ASSERT_EQ (s.left[i], s.right[i]) << i;
    // Echoes every 100 ms, each through the feedback low-pass and the regeneration.
    EXPECT_FLOAT_EQ (s.left[4800], 0.5f * 0.4f);
    EXPECT_GT (std::fabs (s.left[9600]), 0.0f);
    EXPECT_LT (std::fabs (s.left[9600]), 0.6f * 0.5f * 0.4f);
}

// Full spread: the left side echoes tap A at the delay time; the right side hears
// only line B, fed by line A's filtered feedback and read at half of tap B's
// delay, so its first echo comes at one and a half times the delay.
TEST (DelayEffect, SpreadOneIsAPingPongWithTheRightTapAtHalfTheDelay)
{
    auto delay = settledDelay (100.0, 1.0, 0.5, 1.0);
    const auto e = firstEcho (delay, 20000);
    EXPECT_EQ (e.left, 4800u);
    EXPECT_FLOAT_EQ (e.leftLevel, 1.0f);
    EXPECT_EQ (e.right, 4800u + 2400u);
}

// At spread 0.25 both lines carry the input and the taps sit 3 % either side of
// the delay: tap A (shorter) on the left, tap C (= tap B, longer) on the right.
// The offset's single-precision glide stops just short of 0.03, so the echoes
// land within a frame of the exact positions.
TEST (DelayEffect, SpreadAQuarterSeparatesTheSidesThreePercentApart)
{
    auto delay = settledDelay (100.0, 0.25, 0.0, 1.0);
    const auto e = firstEcho (delay, 20000);
    EXPECT_NEAR (static_cast<double> (e.left), 0.97 * 4800.0, 1.0);
    EXPECT_NEAR (static_cast<double> (e.right), 1.03 * 4800.0, 1.0);
}

TEST (DelayEffect, TimeBelowOneSampleUsesOneAndAboveFourSecondsUsesFour)
{
    auto delay = preparedOn<DelayEffect> (kRate);
    delay.setDelayMs (0.001);
    EXPECT_DOUBLE_EQ (delay.getDelaySamples(), 1.0);
    delay.setDelayMs (9000.0);
    EXPECT_DOUBLE_EQ (delay.getDelaySamples(), 4.0 * kRate);
}

// A delay a hair above a whole number of frames reads just before the newest
// sample of that age: wrapped around the line's start, the read position rounds
// up to the line's length, which must read the line's first point, not past its end.
TEST (DelayEffect, ADelayJustAboveWholeFramesReadsWithinTheLine)
{
    const auto length = static_cast<std::size_t> (std::ceil (DelayEffect::kLineSec * kRate)) + DelayEffect::kLineSpare;
    constexpr std::size_t kFrames = 1000;
    // Before the lines are written through once, and after.
    for (const std::size_t before : { std::size_t { 0 }, length })
    {
        auto delay = settledDelay (10.0, 0.0, 0.0, 1.0);
        double ms = 1000.0 * static_cast<double> (kFrames) / kRate;
        delay.setDelayMs (ms);
        // One step of the time is about one step of the length here; a delay
        // that rounds its time to whole samples would never get past kFrames.
        constexpr int kMaxSteps = 64;
        for (int step = 0; step < kMaxSteps && delay.getDelaySamples() <= static_cast<double> (kFrames); ++step)
        {
            ms = std::nextafter (ms, 1.0e9);
            delay.setDelayMs (ms);
        }
        ASSERT_GT (delay.getDelaySamples(), static_cast<double> (kFrames))
            << "the delay stays at " << kFrames << " frames up to " << ms << " ms";
        ASSERT_LT (delay.getDelaySamples() - static_cast<double> (kFrames), 1.0e-11);
        Stereo quiet (before);
        run (delay, quiet);

        Stereo s (2 * kFrames);
        s.left[0] = s.right[0] = 1.0f;
        run (delay, s);
        EXPECT_EQ (s.left[kFrames - 1], 0.0f) << before;
        EXPECT_NEAR (s.left[kFrames], 1.0f, 1.0e-6f) << before;
        EXPECT_NEAR (s.left[kFrames + 1], 0.0f, 1.0e-6f) << before;
    }
}

TEST (DelayEffect, RegenAtItsLimitDecays)
{
    auto delay = settledDelay (50.0, 0.0, 1.0, 1.0);
    Stereo s (static_cast<std::size_t> (4.0 * kRate));
    for (std::size_t i = 0; i < 2400; ++i)
        s.left[i] = s.right[i] = static_cast<float> (std::sin (0.05 * static_cast<double> (i)));
    run (delay, s);
    const double early = rmsOf (s.left, 4800, 24000);
    const double late = rmsOf (s.left, s.size() - 24000, s.size());
    EXPECT_LT (late, 0.5 * early);
}

struct DuckCase
{
    const char* name;
    bool fromSynced;
    int fromDivision;
    bool toSynced;
    int toDivision;
    bool ducks;
};

void PrintTo (const DuckCase& c, std::ostream* os)
{
    const auto mode = [] (bool synced, int division) { return synced ? "division " + std::to_string (division) : std::string ("free"); };
    *os << c.name << " (" << mode (c.fromSynced, c.fromDivision) << " -> " << mode (c.toSynced, c.toDivision) << ")";
}

class DelayDuck : public ::testing::TestWithParam<DuckCase>
{
};

// A steady echo of a constant input: the output is input + echo, 2.0; a duck
// pulls the echo's share down to about 0.68 for a few ms.
TEST_P (DelayDuck, OnlyAChangeOfModeOrSyncedDivisionDucks)
{
    const auto c = GetParam();
    auto delay = settledDelay (10.0, 0.0, 0.0, 1.0);
    delay.setTimeMode (c.fromSynced, c.fromDivision);
    Stereo steady (4800, 1.0f);
    run (delay, steady);
    ASSERT_FLOAT_EQ (steady.left.back(), 2.0f);

    delay.setTimeMode (c.toSynced, c.toDivision);
    Stereo after (9600, 1.0f); // the duck snaps back 100 ms after its hold
    run (delay, after);
    const float lowest = *std::min_element (after.left.begin(), after.left.end());
    if (c.ducks)
    {
        // The duck aims at 0.3 with a 5 ms time constant for its 3 ms hold.
        EXPECT_NEAR (lowest, 1.0 + 0.3 + 0.7 * std::exp (-3.0 / 5.0), 0.01);
    }
    else
    {
        EXPECT_EQ (lowest, 2.0f);
    }
    EXPECT_EQ (after.left.back(), 2.0f);
}

INSTANTIATE_TEST_SUITE_P (Delay, DelayDuck,
    ::testing::Values (DuckCase { "free_stays_free", false, -1, false, -1, false },
        DuckCase { "same_division", true, 4, true, 4, false },
        DuckCase { "other_division", true, 4, true, 5, true },
        DuckCase { "sync_off", true, 4, false, -1, true },
        DuckCase { "sync_on", false, -1, true, 4, true }),
    CaseName());

TEST (DelayEffect, HoldsPendingAudioUntilTheLinesAreSilent)
{
    auto delay = settledDelay (20.0, 0.0, 0.0, 1.0);
    EXPECT_FALSE (delay.holdsPendingAudio());
    Stereo s (10);
    s.left[0] = 1.0f;
    run (delay, s);
    EXPECT_TRUE (delay.holdsPendingAudio());
    Stereo quiet (static_cast<std::size_t> (4.2 * kRate));
    run (delay, quiet);
    EXPECT_FALSE (delay.holdsPendingAudio());
}

// One loud sample, nothing fed back: the line holds it until exactly one line
// length of writes has passed over it.
TEST (DelayEffect, HoldsPendingAudioUntilTheLastLoudSampleIsOverwritten)
{
    auto delay = settledDelay (20.0, 0.0, 0.0, 1.0);
    const auto length = static_cast<std::size_t> (std::ceil (DelayEffect::kLineSec * kRate)) + DelayEffect::kLineSpare;
    Stereo s (length);
    s.left[0] = 1.0f;
    run (delay, s, 997);
    EXPECT_TRUE (delay.holdsPendingAudio());
    Stereo one (1);
    run (delay, one);
    EXPECT_FALSE (delay.holdsPendingAudio());
}

// Noise bursts with silences between, the same for every run.
Stereo bursts (std::size_t n, unsigned seed)
{
    Stereo s (n);
    unsigned x = seed;
    for (std::size_t i = 0; i < n; ++i)
    {
        x = x * 1664525u + 1013904223u;
        const bool on = (i / 9000) % 3 != 2;
        const float v = on ? static_cast<float> (static_cast<int> (x >> 8) % 2001 - 1000) / 1000.0f : 0.0f;
        s.left[i] = v;
        s.right[i] = -0.5f * v;
    }
    return s;
}

// A reset line plays exactly as a new one: nothing written before the reset is
// heard, at any delay, across blocks that run over the line's end.
TEST (DelayEffect, AfterAResetPlaysExactlyAsANewDelay)
{
    auto configure = [] (DelayEffect& d) {
        d.setDelayMs (3900.0);
        d.setRegen (0.9);
        d.setMix (1.0);
        d.setModDepth (0.7);
        d.setSpread (0.6);
    };
    auto used = preparedOn<DelayEffect> (kRate, 4096);
    configure (used);
    auto loud = bursts (static_cast<std::size_t> (5.0 * kRate), 7u);
    run (used, loud, 4096);
    used.reset();
    EXPECT_FALSE (used.holdsPendingAudio());

    auto fresh = preparedOn<DelayEffect> (kRate, 4096);
    configure (fresh);
    fresh.reset(); // the settings' glides start where the used delay's reset put them
    auto a = bursts (static_cast<std::size_t> (9.0 * kRate), 11u);
    auto b = a;
    run (used, a, 3001);
    run (fresh, b, 3001);
    for (std::size_t i = 0; i < a.size(); ++i)
    {
        ASSERT_EQ (a.left[i], b.left[i]) << i;
        ASSERT_EQ (a.right[i], b.right[i]) << i;
    }
    EXPECT_TRUE (used.holdsPendingAudio());
}

// After a reset, silence in gives silence out although the lines were full.
TEST (DelayEffect, AResetLineIsSilent)
{
    auto delay = preparedOn<DelayEffect> (kRate);
    delay.setDelayMs (1000.0);
    delay.setRegen (0.95);
    delay.setMix (1.0);
    auto loud = bursts (static_cast<std::size_t> (6.0 * kRate), 3u);
    run (delay, loud);
    ASSERT_TRUE (delay.holdsPendingAudio());
    delay.reset();
    Stereo quiet (static_cast<std::size_t> (5.0 * kRate));
    run (delay, quiet);
    EXPECT_EQ (*std::max_element (quiet.left.begin(), quiet.left.end()), 0.0f);
    EXPECT_EQ (*std::min_element (quiet.left.begin(), quiet.left.end()), 0.0f);
    EXPECT_EQ (*std::max_element (quiet.right.begin(), quiet.right.end()), 0.0f);
    EXPECT_EQ (*std::min_element (quiet.right.begin(), quiet.right.end()), 0.0f);
    EXPECT_FALSE (delay.holdsPendingAudio());
}
} // namespace

namespace
{
// Energy of one side in the window of an echo due `at` frames after the impulse
// (the feedback low-pass spreads each echo over some tens of frames).
double echoEnergy (const std::vector<float>& side, double at)
{
    const auto from = static_cast<std::size_t> (at) - 20;
    double sum = 0.0;
    for (std::size_t i = from; i < from + 400; ++i)
        sum += static_cast<double> (side[i]) * side[i];
    return sum;
}
} // namespace

// The lines are cross-fed: each takes the other's echo, never its own. In the
// full ping-pong the input enters line A alone and the left side hears line A,
// so its echoes come only at odd multiples of the delay (the odd passes through
// the two lines), the right side's half a delay after them; between them each
// side is silent.
TEST (DelayEffect, ThePingPongsLinesFeedEachOther)
{
    constexpr double D = 4800.0; // 100 ms
    auto delay = settledDelay (100.0, 1.0, 0.5, 1.0);
    Stereo s (static_cast<std::size_t> (6.2 * D));
    s.left[0] = s.right[0] = 1.0f;
    run (delay, s);
    // Against the first echo: each pass keeps half and the loop's low-pass takes
    // more, so the fifth is some 60 dB down; a gap holds only the low-pass's
    // decay from an echo a whole delay before, hundreds of dB down.
    const double first = echoEnergy (s.left, D);
    ASSERT_GT (first, 0.5);
    for (const double k : { 1.0, 3.0, 5.0 })
    {
        EXPECT_GT (echoEnergy (s.left, k * D), 1e-8 * first) << "left, " << k << " delays";
        EXPECT_LT (echoEnergy (s.left, (k + 1.0) * D), 1e-20 * first) << "left, " << k + 1.0 << " delays";
        EXPECT_GT (echoEnergy (s.right, (k + 0.5) * D), 1e-8 * first) << "right, " << k + 0.5 << " delays";
        EXPECT_LT (echoEnergy (s.right, (k - 0.5) * D), 1e-20 * first) << "right, " << k - 0.5 << " delays";
    }
}

class DelayFraction : public ::testing::TestWithParam<double>
{
};

// A time between two frames puts the echo between them: the centre of an
// impulse's echo (its first moment) lies at the time set, to a thousandth of a
// frame, whatever the fraction.
TEST_P (DelayFraction, TheEchoOfAnImpulseIsCentredOnTheTimeSet)
{
    const double frames = GetParam();
    auto delay = settledDelay (1000.0 * frames / kRate, 0.0, 0.0, 1.0);
    ASSERT_NEAR (delay.getDelaySamples(), frames, 1e-9);
    Stereo s (static_cast<std::size_t> (frames) + 100);
    s.left[0] = s.right[0] = 1.0f;
    run (delay, s);
    double weight = 0.0, moment = 0.0;
    for (std::size_t i = 1; i < s.size(); ++i)
    {
        weight += s.left[i];
        moment += static_cast<double> (i) * s.left[i];
    }
    EXPECT_NEAR (weight, 1.0, 1e-6);
    EXPECT_NEAR (moment / weight, frames, 1e-3);
}

INSTANTIATE_TEST_SUITE_P (Delay, DelayFraction, ::testing::Values (100.25, 100.5, 100.75, 9024.1, 4800.0 + 1.0 / 3.0),
    [] (const auto& caseInfo) { return "Frames" + nameOf (caseInfo.param); });
