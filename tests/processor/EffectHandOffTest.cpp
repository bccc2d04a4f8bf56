// The hand-off of the effect parameters and the host tempo, through the processor.

#include "ProcessorRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>
#include <ostream>

namespace
{
struct DelayCase
{
    const char* name;
    bool synced;
    float dlyTime;             // raw, 0 .. 100
    std::optional<double> bpm; // reported by the host, if any
    double expectSamples;      // at 48 kHz
};

void PrintTo (const DelayCase& c, std::ostream* os)
{
    *os << c.name << (c.synced ? " (synced, " : " (free, ") << "time " << c.dlyTime << ", ";
    if (c.bpm.has_value())
        *os << *c.bpm << " BPM)";
    else
        *os << "no host tempo)";
}

class DelayHandOff : public ::testing::TestWithParam<DelayCase>
{
};

// The synced delay follows the host tempo (120 BPM until one is reported) and
// the knob's seven zones; free, the knob sets 188 .. 1501 ms.
TEST_P (DelayHandOff, TimeFromKnobSyncAndHostTempo)
{
    const auto c = GetParam();
    auto p = prig::makeProcessor();
    prig::TestPlayHead head;
    head.bpm = c.bpm;
    p->setPlayHead (&head);
    prig::setRaw (*p, "lfoBpmSync", c.synced ? 1.0f : 0.0f);
    prig::setRaw (*p, "dlyTime", c.dlyTime);
    prig::activate (*p);
    prig::render (*p, 512, 512);
    EXPECT_DOUBLE_EQ (p->effects.delay.getDelaySamples(), c.expectSamples);
    EXPECT_DOUBLE_EQ (p->effects.delay.getHostBpm(), c.bpm.value_or (120.0));
    p->setPlayHead (nullptr);
}

INSTANTIATE_TEST_SUITE_P (
    Processor, DelayHandOff,
    ::testing::Values (DelayCase { "default_no_host_tempo", true, 30.0f, std::nullopt, 24000.0 },
        DelayCase { "bar_at_120", true, 0.0f, 120.0, 96000.0 },
        DelayCase { "sixtyfourth_at_120", true, 100.0f, 120.0, 1500.0 },
        DelayCase { "bar_at_50_halved", true, 10.0f, 50.0, 115200.0 },
        DelayCase { "bar_at_60_stays", true, 10.0f, 60.0, 192000.0 },
        DelayCase { "quarter_at_90", true, 30.0f, 90.0, 32000.0 },
        DelayCase { "free_shortest", false, 0.0f, 140.0, 9024.0 },
        DelayCase { "free_longest", false, 100.0f, 140.0, 72048.0 }),
    [] (const auto& paramInfo) { return std::string (paramInfo.param.name); });

TEST (EffectHandOff, ALaterTempoOfOneBpmOrLessKeepsTheLastOne)
{
    auto p = prig::makeProcessor();
    prig::TestPlayHead head;
    head.bpm = 100.0;
    p->setPlayHead (&head);
    prig::activate (*p);
    prig::render (*p, 512, 512);
    head.bpm = 1.0;
    prig::render (*p, 512, 512);
    EXPECT_DOUBLE_EQ (p->effects.delay.getHostBpm(), 100.0);
    p->setPlayHead (nullptr);
}

// Effects switched on before activation start fully on, with no fade-in.
TEST (EffectHandOff, EffectsOnAtActivationStartOn)
{
    auto p = prig::makeProcessor();
    prig::setRaw (*p, "revOn", 1.0f);
    prig::setRaw (*p, "procOn", 1.0f);
    p->prepareToPlay (48000.0, 512);
    EXPECT_EQ (p->effects.reverb.wetPosition(), 1.0f);
    EXPECT_EQ (p->effects.transients.wetPosition(), 1.0f);
    EXPECT_EQ (p->effects.width.wetPosition(), 1.0f);
    EXPECT_EQ (p->effects.delay.wetPosition(), 0.0f);
    EXPECT_EQ (p->effects.masterPosition(), 1.0f);
}

// "procOn" switches both process stages, each with its own crossfade.
TEST (EffectHandOff, ProcessSwitchMovesBothStages)
{
    auto p = prig::makeProcessor();
    prig::activate (*p);
    prig::setRaw (*p, "procOn", 1.0f);
    prig::render (*p, 512, 512, { prig::noteOn (0, 60) });
    EXPECT_GT (p->effects.transients.wetPosition(), 0.0f);
    EXPECT_GT (p->effects.width.wetPosition(), 0.0f);
    EXPECT_TRUE (p->effects.transients.isEnabled());
    EXPECT_TRUE (p->effects.width.isEnabled());
}
} // namespace

namespace
{
class ProcessSwitchedBackOn : public ::testing::TestWithParam<float>
{
};

double levelDb (const std::vector<float>& x, int from, int to)
{
    double sum = 0.0;
    for (int i = from; i < to; ++i)
        sum += static_cast<double> (x[static_cast<std::size_t> (i)]) * x[static_cast<std::size_t> (i)];
    return 10.0 * std::log10 (sum / (to - from));
}
} // namespace

// "Process On" switched off during a held note long enough for the transient
// stage to go fully off and be flushed, then on again: the level moves from its
// off value to its on value, every window of two periods within 0.5 dB of the
// range between them (no swell at a positive amount, no dip at a negative one).
TEST_P (ProcessSwitchedBackOn, MovesBetweenItsOffAndOnLevelsWithoutOvershoot)
{
    constexpr int kRate = 48000;
    auto p = prig::makeActiveProcessor (prig::plainTone ({ { "fxOn", 1.0f }, { "procOn", 1.0f }, { "procTrans", GetParam() } }),
        kRate, 64);
    constexpr int kOff = kRate / 2;            // 0.5 s
    constexpr int kOn = kOff + 6 * kRate / 10; // 0.6 s later: faded out and flushed
    constexpr int kEnd = kOn + 7 * kRate / 10;
    const auto out = prig::render (*p, kEnd, 64, { prig::noteOn (0, 45) }, [&] (int start) {
        if (start == kOff)
            prig::setRaw (*p, "procOn", 0.0f);
        if (start == kOn)
            prig::setRaw (*p, "procOn", 1.0f);
    });
    const auto& left = out.channels[0];

    constexpr int kWindow = 873; // two periods of 110 Hz
    const double onBefore = levelDb (left, kOff - 8 * kWindow, kOff);
    const double off = levelDb (left, kOn - 8 * kWindow, kOn);
    const double onAfter = levelDb (left, kEnd - 8 * kWindow, kEnd);
    ASSERT_NEAR (onAfter, onBefore, 0.1); // the note holds its level
    const double louder = std::max (onBefore, off), softer = std::min (onBefore, off);

    double highest = -1e9, lowest = 1e9;
    for (int from = kOn; from + kWindow <= kEnd; from += kWindow / 4)
    {
        const double level = levelDb (left, from, from + kWindow);
        highest = std::max (highest, level);
        lowest = std::min (lowest, level);
    }
    EXPECT_LE (highest, louder + 0.5) << "on " << onBefore << " dB, off " << off << " dB";
    EXPECT_GE (lowest, softer - 0.5) << "on " << onBefore << " dB, off " << off << " dB";
}

// "Process Transient" at +12 and -12 (the stage's amount 6 and -6).
INSTANTIATE_TEST_SUITE_P (Processor, ProcessSwitchedBackOn, ::testing::Values (12.0f, -12.0f),
    [] (const auto& caseInfo) { return caseInfo.param > 0.0f ? std::string ("boost") : std::string ("soften"); });
