// An echo that comes back after the chain's idle threshold, through the processor.

#include "ProcessorRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
double rmsOf (const std::vector<float>& x, int from, int to)
{
    double sum = 0.0;
    for (int i = from; i < to; ++i)
        sum += static_cast<double> (x[static_cast<std::size_t> (i)]) * x[static_cast<std::size_t> (i)];
    return std::sqrt (sum / (to - from));
}
} // namespace

// A short note into the longest free delay (1501 ms), no regeneration: for more
// than the chain's half second of idle threshold nothing sounds, in or out, but
// the delay holds the echo, so the chain stays awake and the echo comes back at
// the delay mix's level (0.5), 1501 ms after the note.
TEST (EchoAfterSilence, ALongEchoComesBackAfterTheIdleThreshold)
{
    constexpr int kRate = 48000;
    auto p = prig::makeActiveProcessor (prig::plainTone ({ { "ampRelease", 0.0f }, { "fxOn", 1.0f }, { "dlyOn", 1.0f },
                                            { "lfoBpmSync", 0.0f }, { "dlyTime", 100.0f }, { "dlyRegen", 0.0f },
                                            { "dlyMix", 50.0f }, { "dlySpread", 0.0f } }),
        kRate, 256);
    constexpr int kNote = 2400;  // 50 ms
    constexpr int kEcho = 72048; // 1501 ms
    const auto out = prig::render (*p, 2 * kRate, 256, { prig::noteOn (0, 57), prig::noteOff (kNote, 57) });
    const auto& left = out.channels[0];

    // The note, and the silence between it and its echo: over a second, once the
    // voice has rung out (within 0.2 s).
    const double note = rmsOf (left, 480, kNote);
    ASSERT_GT (note, 0.05);
    double loudestBetween = 0.0;
    for (int i = kNote + kRate / 5; i < kEcho; ++i)
        loudestBetween = std::max (loudestBetween, std::abs (static_cast<double> (left[static_cast<std::size_t> (i)])));
    ASSERT_LT (loudestBetween, 1e-7) << "the chain never had a silence to rest in";

    EXPECT_NEAR (20.0 * std::log10 (rmsOf (left, kEcho + 480, kEcho + kNote) / note), 20.0 * std::log10 (0.5), 0.5);
}
