// A note played is a note heard: parameter changes of a block apply before the
// notes at its first frame, and activation leaves the note state consistent.

#include "ProcessorRig.h"
#include "SignalMeasure.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

namespace
{
using prig::noteOff;
using prig::noteOn;

constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
constexpr int kListen = 12000; // 0.25 s

// The level of note 60 played from rest on the defaults, arpeggiator off.
double referenceLevel()
{
    auto p = prig::makeActiveProcessor ({}, kRate, kBlock);
    const auto r = prig::render (*p, kListen, kBlock, { noteOn (0, 60) });
    return measure::rms (r.channels[0]);
}

struct SwitchCase
{
    const char* name;
    bool arpBefore;
    bool keyStillHeld; // the key played before the switch is still down
    bool arpAfter;
};

void PrintTo (const SwitchCase& c, std::ostream* os) { *os << c.name; }

class ArpSwitchWithNote : public ::testing::TestWithParam<SwitchCase>
{
};

// The arpeggiator switched by a parameter change in the same block as a note-on
// at frame 0: the note sounds from frame 0 at the reference level.
TEST_P (ArpSwitchWithNote, NoteAtFrameZeroSounds)
{
    const auto c = GetParam();
    const double reference = referenceLevel();
    ASSERT_GT (reference, 0.01);

    auto p = prig::makeActiveProcessor ({ { "arpOn", c.arpBefore ? 1.0f : 0.0f } }, kRate, kBlock);
    std::vector<prig::Event> before { noteOn (0, 60) };
    if (! c.keyStillHeld)
        before.push_back (noteOff (2000, 60));
    prig::render (*p, 24000, kBlock, before); // released notes have died away by the end

    prig::setRaw (*p, "arpOn", c.arpAfter ? 1.0f : 0.0f);
    const auto r = prig::render (*p, kListen, kBlock, { noteOn (0, 60) });
    EXPECT_TRUE (p->synth.voice.gate);
    EXPECT_GT (measure::rms (r.channels[0]), 0.5 * reference) << "the note must sound";
    EXPECT_GT (measure::rms (std::vector<float> (r.channels[0].begin(), r.channels[0].begin() + 2400)), 0.0);
}

INSTANTIATE_TEST_SUITE_P (Processor, ArpSwitchWithNote,
    ::testing::Values (SwitchCase { "OffAfterRelease", true, false, false },
        SwitchCase { "OffUnderHeldKey", true, true, false },
        SwitchCase { "OnAfterRelease", false, false, true },
        SwitchCase { "OnUnderHeldKey", false, true, true }),
    [] (const auto& paramInfo) { return std::string (paramInfo.param.name); });

// Re-activation with keys held under the arpeggiator (the host never sends
// their note-offs): the next note plays, with the arpeggiator on or switched off.
TEST (ArpActivation, NextNoteAfterReactivationSounds)
{
    const double reference = referenceLevel();
    for (const bool arpAfter : { true, false })
    {
        SCOPED_TRACE (arpAfter ? "arpeggiator still on" : "arpeggiator switched off");
        auto p = prig::makeActiveProcessor ({ { "arpOn", 1.0f } }, kRate, kBlock);
        prig::render (*p, 4800, kBlock, { noteOn (0, 60), noteOn (100, 64) });

        p->prepareToPlay (kRate, kBlock);
        prig::setRaw (*p, "arpOn", arpAfter ? 1.0f : 0.0f);
        const auto r = prig::render (*p, kListen, kBlock, { noteOn (0, 60) });
        EXPECT_TRUE (p->synth.voice.gate);
        EXPECT_GT (measure::rms (r.channels[0]), 0.5 * reference);

        // The old keys are gone: releasing the new one releases the voice.
        prig::render (*p, kBlock, kBlock, { noteOff (0, 60) });
        EXPECT_FALSE (p->synth.voice.gate);
    }
}
} // namespace
