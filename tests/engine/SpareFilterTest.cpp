// The spare filter that a revision change ("rq", "eco") fades in: it takes the
// sounding filter's component tolerances and state when the fade starts, and
// is fed the real signal at its own rate throughout the fade.

#include "EngineTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace
{
using rig::kRate;
using rig::kSeed;
using rig::samples;

struct Revision
{
    std::uint8_t rq, eco;
    int factor; // at 48 kHz
};

struct Change
{
    Revision from, to;
};

const Change kChanges[] {
    { { 1, 0, 4 }, { 0, 0, 2 } },
    { { 0, 0, 2 }, { 1, 0, 4 } },
    { { 1, 0, 4 }, { 1, 1, 1 } },
    { { 0, 1, 1 }, { 0, 0, 2 } },
    { { 1, 1, 1 }, { 1, 0, 4 } },
};

void tone (SynthPatch& p, const Revision& r)
{
    rig::neutral (p);
    p.oscASaw = p.oscBPulse = 1;
    p.mixOscA = 0.6;
    p.mixOscB = 0.4;
    p.oscBFreq = 7.0;
    p.cutoff = 0.5;
    p.resonance = 0.4;
    p.rq = r.rq;
    p.eco = r.eco;
}

std::string describe (const Change& c)
{
    return "rq " + std::to_string (c.from.rq) + " eco " + std::to_string (c.from.eco) + " -> rq "
           + std::to_string (c.to.rq) + " eco " + std::to_string (c.to.eco);
}
} // namespace

// When the fade starts, the spare carries the revision and factor asked for, every
// tolerance field of the sounding filter, and the sounding filter's state.
TEST (SpareFilter, StartsWithTheSoundingFiltersTolerancesAndState)
{
    for (const auto& c : kChanges)
    {
        SCOPED_TRACE (describe (c));
        rig::Voice v (kRate, kSeed);
        tone (v.patch(), c.from);
        v.prepare (kRate);
        v.noteOn (52);
        v.render (samples (0.1));
        const auto& active = v.voice().activeFilter;
        const auto& spare = v.voice().spareFilter;
        ASSERT_EQ (active.factor, c.from.factor);
        ASSERT_NE (active.out, 0.0);

        v.patch().rq = c.to.rq;
        v.patch().eco = c.to.eco;
        v.synth->updateFilterMode();
        ASSERT_TRUE (v.voice().crossfading);
        EXPECT_EQ (spare.factor, c.to.factor);
        EXPECT_EQ (spare.rq, c.to.rq);
        EXPECT_EQ (spare.eco, c.to.eco);
        EXPECT_EQ (spare.rate, kRate * c.to.factor);

        EXPECT_EQ (spare.stageScale, active.stageScale);
        EXPECT_EQ (spare.resScale, active.resScale);
        EXPECT_EQ (spare.cutoffScale, active.cutoffScale);
        EXPECT_EQ (spare.bias, active.bias);
        EXPECT_EQ (spare.biasOut, active.biasOut);
        EXPECT_EQ (spare.gainIn, active.gainIn);
        EXPECT_EQ (spare.gainOut, active.gainOut);
        // The unit's values, not a nominal filter's.
        EXPECT_NE (spare.stageScale[0], 1.0);
        EXPECT_NE (spare.resScale, 1.0);

        EXPECT_EQ (spare.stageOut, active.stageOut);
        EXPECT_EQ (spare.out, active.out);
        const std::array<double, 4> seeded { active.stageOut[0], active.stageOut[1], active.stageOut[2], active.out };
        EXPECT_EQ (spare.state, seeded);
    }
}

// Through the fade the spare is fed the voice's real signal at its own rate: just
// before the fade ends, it is where a filter that had been running in that
// revision all along is (the seeding's difference has long died away at this
// cutoff).
TEST (SpareFilter, IsFedTheRealSignalThroughTheFade)
{
    for (const auto& c : kChanges)
    {
        SCOPED_TRACE (describe (c));
        rig::Voice fading (kRate, kSeed), steady (kRate, kSeed);
        tone (fading.patch(), c.from);
        fading.prepare (kRate);
        tone (steady.patch(), c.to);
        steady.prepare (kRate);
        ASSERT_EQ (steady.voice().activeFilter.factor, c.to.factor);
        for (auto* v : { &fading, &steady })
        {
            v->noteOn (52);
            v->render (samples (0.1));
        }
        fading.patch().rq = c.to.rq;
        fading.patch().eco = c.to.eco;
        fading.synth->updateFilterMode();
        // Side by side from here: the same dither, and oscillators at four times the
        // rate, as the fade keeps them until it ends.
        steady.voice().activeFilter.noiseState = fading.voice().spareFilter.noiseState;
        steady.voice().oscA.setMode (OndrixOscillator::fourSubSteps);
        steady.voice().oscB.setMode (OndrixOscillator::fourSubSteps);
        steady.voice().oscA.decimate = fading.voice().oscA.decimate;
        const int fade = samples (0.025);
        fading.render (fade - 2);
        steady.render (fade - 2);
        ASSERT_TRUE (fading.voice().crossfading);

        const auto& spare = fading.voice().spareFilter;
        const auto& reference = steady.voice().activeFilter;
        const double scale = std::abs (reference.out) + std::abs (reference.stageOut[0]);
        ASSERT_GT (scale, 1e-3);
        for (std::size_t i = 0; i < 3; ++i)
            EXPECT_NEAR (spare.stageOut[i], reference.stageOut[i], 1e-6 * scale) << "stage " << i;
        EXPECT_NEAR (spare.out, reference.out, 1e-6 * scale);
    }
}
