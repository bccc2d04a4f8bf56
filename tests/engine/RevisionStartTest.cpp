// Where a voice's filter revision ("rq", "eco") comes from when nothing sounds:
// activation sets the voice up in the revision its patch asks for, and a change
// made while the voice is silent takes over at once. Only a change while sound
// plays fades (SpareFilterTest, and the processor's RevisionFadeTest).

#include "EngineTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace
{
using rig::kSeed;
using rig::samples;

struct RevisionCase
{
    const char* name;
    std::uint8_t rq, eco; // the revision asked for
    double rate;
    int factor;                            // the filter's oversampling at that rate
    OndrixOscillator::Mode oscillatorMode; // the oscillators' mode for it
};

void PrintTo (const RevisionCase& c, std::ostream* os) { *os << c.name; }

const RevisionCase kRevisions[] {
    { "StandardAt48k", 0, 0, 48000.0, 2, OndrixOscillator::fourSubSteps },
    { "RqAt48k", 1, 0, 48000.0, 4, OndrixOscillator::fourSubSteps },
    { "EcoAt48k", 0, 1, 48000.0, 1, OndrixOscillator::baseRate },
    { "EcoWithRqAt48k", 1, 1, 48000.0, 1, OndrixOscillator::baseRate },
    { "RqAt96k", 1, 0, 96000.0, 2, OndrixOscillator::fourSubSteps },
    { "EcoAt96k", 0, 1, 96000.0, 1, OndrixOscillator::baseRate },
};

// A plain saw through a half-open filter.
void tone (SynthPatch& p, const RevisionCase& r)
{
    rig::neutral (p);
    p.oscASaw = 1;
    p.mixOscA = 0.8;
    p.cutoff = 0.5;
    p.ampAttack = 0.0;
    p.ampSustain = 1.0;
    p.ampRelease = 0.0;
    p.rq = r.rq;
    p.eco = r.eco;
}

// The voice's filters set up for the case's revision, no fade running.
void expectInRevision (const OndrixSynth& synth, const RevisionCase& c)
{
    const auto& voice = synth.voice;
    EXPECT_FALSE (voice.crossfading);
    for (const auto* filter : { &voice.activeFilter, &voice.spareFilter })
    {
        EXPECT_EQ (filter->rq, c.rq);
        EXPECT_EQ (filter->eco, c.eco);
        EXPECT_EQ (filter->factor, c.factor);
        EXPECT_EQ (filter->rate, c.rate * c.factor);
    }
    EXPECT_EQ (voice.preparedRq, c.rq);
    EXPECT_EQ (voice.preparedEco, c.eco);
    EXPECT_EQ (voice.oscA.mode, c.oscillatorMode);
    EXPECT_EQ (voice.oscB.mode, c.oscillatorMode);
}

class RevisionStart : public ::testing::TestWithParam<RevisionCase>
{
};

// A fresh synth, its patch set before activation: prepared in that revision,
// and its first note plays in it from the first segment without a fade.
TEST_P (RevisionStart, ActivationTakesThePatchsRevision)
{
    const auto& c = GetParam();
    auto synth = std::make_unique<OndrixSynth>();
    synth->toleranceSeed = kSeed;
    tone (synth->patch, c);
    synth->prepare (c.rate, 256);
    expectInRevision (*synth, c);

    synth->noteOn (60, 1.0);
    std::vector<float> out (256);
    synth->renderSegment (out.data(), 256);
    expectInRevision (*synth, c);
}

// Every other revision asked for while the voice is silent (after a note has
// rung out, and after a reset that cut a fade short): the next segment takes it
// at once, with the note that starts in it or without one.
TEST_P (RevisionStart, AChangeWhileSilentTakesOverWithoutAFade)
{
    const auto& c = GetParam();
    for (const auto& from : kRevisions)
    {
        if (from.rate != c.rate || from.factor == c.factor)
            continue;
        for (const bool cutFade : { false, true })
        {
            SCOPED_TRACE (std::string ("from ") + from.name + (cutFade ? ", a fade cut short by a reset" : ", rung out"));
            rig::Voice v (c.rate, kSeed);
            tone (v.patch(), from);
            v.prepare (c.rate);
            v.noteOn (57);
            v.render (samples (0.05, c.rate));
            if (cutFade)
            {
                // A fade into a third revision started in play, then the host's reset.
                v.patch().eco = from.eco != 0 ? 0 : 1;
                v.synth->updateFilterMode();
                v.render (samples (0.005, c.rate));
                ASSERT_TRUE (v.voice().crossfading);
                v.synth->reset();
            }
            else
            {
                v.noteOff();
                v.render (samples (0.5, c.rate)); // past the output's DC blocker too
                ASSERT_FALSE (v.voice().isSounding());
            }

            v.patch().rq = c.rq;
            v.patch().eco = c.eco;
            v.noteOn (57);
            v.synth->updateFilterMode();
            expectInRevision (*v.synth, c);
            v.render (samples (0.01, c.rate));
            expectInRevision (*v.synth, c);
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Engine, RevisionStart, ::testing::ValuesIn (kRevisions),
    [] (const auto& caseInfo) { return std::string (caseInfo.param.name); });
} // namespace
