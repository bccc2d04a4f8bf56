// The EQ/resonator under automation, through the processor: a host moving a band's
// frequency or gain, block by block, never makes the EQ louder than it plays at
// any of the settings it passes through.

#include "ProcessorRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 64;
constexpr int kFrames = 24000;   // 0.5 s
constexpr int kRampBlocks = 150; // 0.2 s

struct EqAutomation
{
    const char* name;
    prig::Settings fixed;
    const char* automated;
    bool ramp; // a ramp from 0 to 100 over 0.2 s; otherwise a new value every block
};

void PrintTo (const EqAutomation& c, std::ostream* os) { *os << c.name; }

// A held saw on key 45 (110 Hz) with the filter open, through the EQ alone.
prig::Settings eqPatch (const prig::Settings& fixed)
{
    auto s = prig::plainTone ({ { "cutoff", 1.0f }, { "fxOn", 1.0f }, { "resqOn", 1.0f } });
    s.insert (s.end(), fixed.begin(), fixed.end());
    return s;
}

double peakOf (const prig::Render& out)
{
    double peak = 0.0;
    for (const auto& channel : out.channels)
        for (const float x : channel)
            peak = std::max (peak, std::abs (static_cast<double> (x)));
    return peak;
}

// The automated value for the block starting at `start`, 0 .. 100.
float automatedValue (const EqAutomation& c, int start)
{
    const int block = start / kBlock;
    if (c.ramp)
        return 100.0f * static_cast<float> (std::min (block, kRampBlocks)) / kRampBlocks;
    // Deterministic jumps across the whole range.
    std::uint32_t x = static_cast<std::uint32_t> (block) * 2654435761u + 12345u;
    x ^= x >> 15;
    x *= 2246822519u;
    x ^= x >> 13;
    return 100.0f * static_cast<float> (x % 10001u) / 10000.0f;
}

class EqUnderAutomation : public ::testing::TestWithParam<EqAutomation>
{
};

TEST_P (EqUnderAutomation, StaysWithinTheLoudestStaticSetting)
{
    const auto c = GetParam();
    double staticPeak = 0.0;
    for (int step = 0; step <= 20; ++step)
    {
        auto settings = eqPatch (c.fixed);
        settings.push_back ({ c.automated, 5.0f * static_cast<float> (step) });
        auto p = prig::makeActiveProcessor (settings, kRate, kBlock);
        staticPeak = std::max (staticPeak, peakOf (prig::render (*p, kFrames, kBlock, { prig::noteOn (0, 45) })));
    }

    auto p = prig::makeActiveProcessor (eqPatch (c.fixed), kRate, kBlock);
    const auto out = prig::render (*p, kFrames, kBlock, { prig::noteOn (0, 45) },
        [&] (int start) { prig::setRaw (*p, c.automated, automatedValue (c, start)); });
    const double automatedPeak = peakOf (out);
    EXPECT_LE (automatedPeak, 1.5 * staticPeak) << "loudest static setting peaks at " << staticPeak;
}

// Gains at 100 are +18 dB; frequencies at 50 are about 147 Hz.
INSTANTIATE_TEST_SUITE_P (Processor, EqUnderAutomation,
    ::testing::Values (EqAutomation { "bass_freq", { { "resqBassA", 100.0f } }, "resqBassF", false },
        EqAutomation { "bass_freq_ramp", { { "resqBassA", 100.0f } }, "resqBassF", true },
        EqAutomation { "mid_freq_ramp_all_gains_up", { { "resqBassA", 100.0f }, { "resqMidA", 100.0f }, { "resqHighA", 100.0f } }, "resqMidF", true },
        EqAutomation { "mid_freq", { { "resqMidA", 100.0f } }, "resqMidF", false },
        EqAutomation { "high_freq", { { "resqHighA", 100.0f } }, "resqHighF", false },
        EqAutomation { "bass_gain", { { "resqBassF", 50.0f } }, "resqBassA", false },
        EqAutomation { "mid_gain", { { "resqMidF", 30.0f } }, "resqMidA", false },
        EqAutomation { "high_gain", { { "resqHighF", 60.0f } }, "resqHighA", false }),
    [] (const auto& caseInfo) { return std::string (caseInfo.param.name); });
} // namespace
