// Switching the filter revision ("eco", "rq") while a note sounds: the 25 ms
// fade into the spare filter is click-free. Measured on a tone whose period is
// one 1 ms frame (1 kHz at 48 kHz), so every frame's level is the tone's level.

#include "ProcessorRig.h"
#include "SignalMeasure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kFrame = 48; // 1 ms
constexpr int kBlock = 48;

double frameDb (const std::vector<float>& x, int frame)
{
    double sum = 0.0;
    for (int i = frame * kFrame; i < (frame + 1) * kFrame; ++i)
        sum += double (x[static_cast<std::size_t> (i)]) * x[static_cast<std::size_t> (i)];
    return 10.0 * std::log10 (sum / kFrame + 1e-30);
}

// A steady 1 kHz tone: saw A only, no envelope movement, no drift, filter open
// enough to pass it.
std::unique_ptr<OndrixAudioProcessor> toneProcessor (bool eco)
{
    return prig::makeActiveProcessor (prig::plainTone ({ { "mixOscA", 1.0f }, { "cutoff", 0.8f }, { "masterTune", 0.2131f },
                                          { "eco", eco ? 1.0f : 0.0f }, { "rq", 0.0f } }),
        kRate, kBlock);
}

struct Switch
{
    int atFrame;
    const char* id;
    float value;
};

// Renders 300 ms of the held note, the switches at their frames, and returns
// the left channel.
std::vector<float> renderWith (OndrixAudioProcessor& p, const std::vector<Switch>& switches)
{
    const auto out = prig::render (p, 300 * kFrame, kBlock, { prig::noteOn (0, 83) }, [&] (int start) {
        for (const auto& s : switches)
            if (start == s.atFrame * kFrame)
                prig::setRaw (p, s.id, s.value);
    });
    return out.channels[0];
}

struct FadeCase
{
    const char* name;
    bool ecoAtStart;
    std::vector<Switch> switches;
};

void PrintTo (const FadeCase& c, std::ostream* os)
{
    *os << c.name << (c.ecoAtStart ? " (eco at start:" : " (oversampled at start:");
    for (const auto& s : c.switches)
        *os << ' ' << s.id << '=' << s.value << " at " << s.atFrame << " ms";
    *os << ')';
}

class RevisionFade : public ::testing::TestWithParam<FadeCase>
{
};

// Every 1 ms frame from before the first switch until well after the last fade
// lies within 1 dB of the steady levels on either side, and the filter ends in
// the revision the switches give.
TEST_P (RevisionFade, LevelStaysWithinOneDecibel)
{
    const auto& c = GetParam();
    auto p = toneProcessor (c.ecoAtStart);
    const auto x = renderWith (*p, c.switches);

    const int first = c.switches.front().atFrame;
    const int last = c.switches.back().atFrame + 80; // past every fade
    const double before = frameDb (x, first - 5);
    const double after = frameDb (x, last + 10);
    const double low = std::min (before, after) - 1.0, high = std::max (before, after) + 1.0;
    for (int f = first - 20; f < last + 20; ++f)
    {
        const double level = frameDb (x, f);
        EXPECT_TRUE (level >= low && level <= high) << "frame " << f << ": " << level << " dB, steady " << before
                                                    << " / " << after << " dB";
    }
    EXPECT_FALSE (p->synth.voice.crossfading);
    EXPECT_EQ (static_cast<int> (p->synth.voice.activeFilter.eco), c.switches.back().value > 0.5f ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P (
    Processor, RevisionFade,
    ::testing::Values (FadeCase { "EcoOff", true, { { 150, "eco", 0.0f } } },
        FadeCase { "EcoOn", false, { { 150, "eco", 1.0f } } },
        FadeCase { "EcoOffAndBackMidFade", true, { { 150, "eco", 0.0f }, { 162, "eco", 1.0f } } },
        FadeCase { "EcoOnAndBackMidFade", false, { { 150, "eco", 1.0f }, { 162, "eco", 0.0f } } }),
    [] (const auto& paramInfo) { return std::string (paramInfo.param.name); });
// A change to a third revision during a fade waits for the fade to end: the
// output does not step when it arrives, and the filter ends up in it.
TEST (RevisionFadeOrder, AThirdRevisionFollowsTheFade)
{
    auto p = toneProcessor (true);
    const auto x = renderWith (*p, { { 150, "eco", 0.0f }, { 160, "rq", 1.0f } });
    const double before = frameDb (x, 145), after = frameDb (x, 170);
    for (int f = 140; f < 172; ++f)
        EXPECT_NEAR (frameDb (x, f), 0.5 * (before + after), 0.5 * std::abs (before - after) + 1.0) << "frame " << f;
    EXPECT_FALSE (p->synth.voice.crossfading);
    EXPECT_EQ (p->synth.voice.activeFilter.eco, 0);
    EXPECT_EQ (p->synth.voice.activeFilter.rq, 1);
}

// The self-oscillating filter keeps its frequency across the fade out of eco
// and back (20 ms windows before and after each fade). Within a fade the two
// filters' oscillations differ in phase by the oversampled filter's decimation
// delay, so the mix's phase slides there; that is left to the fade.
TEST (RevisionFadeOrder, SelfOscillationKeepsItsFrequency)
{
    // The filter alone, oscillating: oscillator A silenced too.
    auto p = prig::makeActiveProcessor (prig::plainTone ({ { "mixOscA", 0.0f }, { "filtKbdAmount", 0.0f }, { "cutoff", 0.5f },
                                            { "resonance", 1.0f }, { "eco", 1.0f } }),
        kRate, kBlock);
    const auto x = renderWith (*p, { { 150, "eco", 0.0f }, { 230, "eco", 1.0f } });

    const auto frequencyAt = [&x] (int startFrame) {
        const std::vector<float> window (x.begin() + startFrame * kFrame, x.begin() + (startFrame + 20) * kFrame);
        return measure::zeroCrossingFrequency (window, kRate);
    };
    const double steady = frequencyAt (125);
    ASSERT_GT (steady, 100.0);
    for (const int start : { 180, 205, 260, 275 })
        EXPECT_NEAR (frequencyAt (start), steady, steady * 0.003) << "from frame " << start;
}
// A reset during a fade out of eco, then eco back on: the oscillators return
// to the base rate the eco filter calls for (they once stayed oversampled).
TEST (RevisionFadeOrder, ResetDuringAFadeLeavesTheOscillatorsAsTheFilterNeeds)
{
    auto p = toneProcessor (true);
    ASSERT_EQ (p->synth.voice.oscA.mode, 1);
    // Switched while the note sounds: a change before it would need no fade.
    prig::render (*p, 5 * kFrame, kBlock, { prig::noteOn (0, 60) }, [&] (int start) {
        if (start == kFrame)
            prig::setRaw (*p, "eco", 0.0f);
    });
    ASSERT_TRUE (p->synth.voice.crossfading);
    ASSERT_EQ (p->synth.voice.oscA.mode, 4);

    p->reset();
    prig::setRaw (*p, "eco", 1.0f);
    prig::render (*p, 100 * kFrame, kBlock, { prig::noteOn (0, 60) });
    EXPECT_EQ (p->synth.voice.activeFilter.factor, 1);
    EXPECT_EQ (p->synth.voice.oscA.mode, 1);
    EXPECT_EQ (p->synth.voice.oscB.mode, 1);
}
} // namespace
