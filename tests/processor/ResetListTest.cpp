// What a reset, and the voice's own clearing once it falls silent, leave behind:
// the next note must sound exactly as on a fresh instance, bit for bit. Only the
// generators that run on by design (noise, pitch drift, the filters' dither, the
// warm-up clock) are handed over to the fresh instance first; with no noise in the
// mix and no vintage behaviour they do not colour the sound anyway, apart from the
// dither.

#include "../engine/EngineTestSupport.h"
#include "ProcessorRig.h"
#include "SignalMeasure.h"
#include "VoiceRig.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 256;

// A patch that leaves something in every memory: both oscillators, the LFO on
// the cutoff and on A's pulse width, B modulating A, resonance, the filter
// envelope, the amplifier smoother, hard sync.
const prig::Settings kBusyPatch { { "fxOn", 0.0f }, { "vintageAmount", 0.0f }, { "mixNoise", 0.0f },
    { "mixOscA", 0.8f }, { "mixOscB", 0.6f }, { "oscAPulse", 1.0f },
    { "oscBTri", 1.0f }, { "resonance", 0.55f }, { "cutoff", 0.45f },
    { "filtEnvAmt", 0.4f }, { "mmLfoAmt", 0.5f }, { "mmLfoRoute", 1.0f },
    { "mmToFilter", 2.0f }, { "mmToOscAPw", 2.0f }, { "mmOscBAmt", 0.05f },
    { "mmOscBRoute", 1.0f }, { "mmToOscAFreq", 2.0f }, { "aged", 1.0f },
    { "syncMode", 1.0f }, { "glide", 0.0f }, { "ampRelease", 0.2f } };
} // namespace

// A reset in the middle of a note, at several revisions, with and without noise
// in the mix (its generator handed over): the next note equals a fresh instance's.
TEST (ResetList, NextNoteAfterAResetIsAFreshInstancesNote)
{
    const struct
    {
        bool eco, rq;
        float noise;
    } cases[] { { false, true, 0.0f }, { false, false, 0.0f }, { true, true, 0.0f },
        { true, false, 0.0f }, { false, false, 0.4f }, { false, true, 0.4f } };
    for (const auto& [eco, rq, noise] : cases)
    {
        SCOPED_TRACE (testing::Message() << "eco " << eco << " rq " << rq << " noise " << noise);
        auto used = prig::makeProcessor();
        auto fresh = prig::makeProcessor();
        for (auto* p : { used.get(), fresh.get() })
        {
            prig::setRaw (*p, kBusyPatch);
            prig::setRaw (*p, "eco", eco ? 1.0f : 0.0f);
            prig::setRaw (*p, "rq", rq ? 1.0f : 0.0f);
            prig::setRaw (*p, "mixNoise", noise);
            prig::activate (*p, kRate, kBlock);
        }
        prig::render (*used, 40 * kBlock, kBlock, { prig::noteOn (0, 50), prig::noteOn (3000, 57) });
        used->reset();
        rig::handOverGenerators (used->synth, fresh->synth);

        const std::vector<prig::Event> note { prig::noteOn (7, 62) };
        const auto a = prig::render (*used, 12 * kBlock, kBlock, note);
        const auto b = prig::render (*fresh, 12 * kBlock, kBlock, note);
        ASSERT_GT (measure::rms (b.channels[0]), 0.01);
        EXPECT_EQ (a.channels[0], b.channels[0]);
        EXPECT_EQ (a.channels[1], b.channels[1]);
    }
}

// The voice falls silent after its release and clears its list once, the paths
// on the way to the filter included; what it keeps on purpose (oscillator
// phases, the LFO, the ceiling frequencies, the generators, the warm-up clock)
// is handed to a fresh voice, and the next note is then the same, bit for bit,
// at every filter revision.
TEST (ResetList, NextNoteAfterTheSilentClearingIsAFreshVoicesNote)
{
    const struct
    {
        const char* name;
        std::uint8_t rq, eco;
    } revisions[] { { "rq", 1, 0 }, { "standard", 0, 0 }, { "eco", 0, 1 } };
    for (const auto& revision : revisions)
    {
        SCOPED_TRACE (revision.name);
        rig::Voice used (kRate, 12345), fresh (kRate, 12345);
        for (auto* v : { &used, &fresh })
        {
            auto& p = v->patch();
            p.rq = revision.rq;
            p.eco = revision.eco;
            p.vintageAmount = 0.0;
            p.cutoffCeilingHz = 20000.0;
            rig::busyMemory (p);
            p.mixNoise = 0.0;
            p.ampRelease = 0.1;
            p.glide = 0.0;
            v->prepare (kRate);
        }
        used.noteOn (50);
        used.render (12000);
        used.noteOff();
        used.render (48000);
        ASSERT_FALSE (used.voice().isSounding());
        ASSERT_TRUE (used.synth->silentResetDone);

        auto& from = used.voice();
        auto& to = fresh.voice();
        for (auto [a, b] : { std::pair { &from.oscA, &to.oscA }, std::pair { &from.oscB, &to.oscB } })
        {
            b->phase = a->phase;
            b->triState = a->triState;
        }
        to.lfo = from.lfo;
        to.activeFilter.noiseState = from.activeFilter.noiseState;
        for (auto [a, b] : { std::pair { &from.ceiling1x, &to.ceiling1x }, std::pair { &from.ceiling2x, &to.ceiling2x } })
        {
            const auto state = b->state;
            *b = *a;
            b->state = state; // the sound they held is what the clearing drops
        }
        to.driftState = from.driftState;
        to.driftA = from.driftA;
        to.driftB = from.driftB;
        to.warmupSeconds = from.warmupSeconds;
        to.pitchCurrent = from.pitchCurrent;
        to.pitchTarget = from.pitchTarget;
        to.hasPitch = from.hasPitch;
        fresh.synth->noise = used.synth->noise;

        used.noteOn (62);
        fresh.noteOn (62);
        const auto a = used.render (6000), b = fresh.render (6000);
        ASSERT_GT (measure::rms (b), 0.01);
        EXPECT_EQ (a, b);
    }
}
