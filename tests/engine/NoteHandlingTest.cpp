#include "EngineTestSupport.h"
#include "SignalMeasure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace
{
using rig::kRate;
constexpr int kIdle = OndrixVoice::Envelope::idle;
constexpr int kAttack = OndrixVoice::Envelope::attack;
constexpr int kDecay = OndrixVoice::Envelope::decay;
constexpr int kRelease = OndrixVoice::Envelope::release;

// Short attacks so that a held key is in its decay stage a few hundred samples
// later: a retrigger then shows as a jump back to the attack stage.
void useFastEnvelopes (rig::Voice& v)
{
    v.patch().ampAttack = 0.0;
    v.patch().filtAttack = 0.0;
}

double pitchOf (int note)
{
    return note - 69.0;
}

struct KeyEvent
{
    bool on;
    int note;
    double velocity = 1.0;
};

KeyEvent on (int note, double velocity = 1.0) { return { true, note, velocity }; }
KeyEvent off (int note) { return { false, note }; }

void apply (OndrixSynth& s, const KeyEvent& e)
{
    if (e.on)
        s.noteOn (e.note, e.velocity);
    else
        s.noteOff (e.note);
}

// What the last event of a case does to both envelopes.
enum class Envelopes
{
    untouched,
    attack,
    release
};

struct PriorityCase
{
    const char* name;
    double glide;
    std::vector<KeyEvent> events; // 400 samples rendered after each but the last
    std::vector<int> held;
    int soundingNote; // the voice's target after the last event
    bool gate;
    Envelopes envelopes;
    double voiceVelocity;
    double lastVelocity;
};

const std::vector<PriorityCase>& priorityCases()
{
    static const std::vector<PriorityCase> cases {
        { "HigherKeyChangesNothingAudible", 0.0, { on (60, 0.5), on (64, 0.9) }, { 60, 64 }, 60, true, Envelopes::untouched, 0.5, 0.9 },
        { "LowerKeyGlidesDownWithoutAttack", 0.4, { on (64, 0.5), on (60, 0.9) }, { 64, 60 }, 60, true, Envelopes::untouched, 0.5, 0.9 },
        { "LowerKeyMovesAtOnceWithoutGlide", 0.0, { on (64, 0.5), on (60, 0.9) }, { 64, 60 }, 60, true, Envelopes::untouched, 0.5, 0.9 },
        { "ReleasingLowestReturnsToRemaining", 0.4, { on (60, 0.5), on (64, 0.9), off (60) }, { 64 }, 64, true, Envelopes::untouched, 0.5, 0.9 },
        { "ReleasingHigherKeyKeepsLowest", 0.0, { on (60, 0.5), on (64, 0.9), off (64) }, { 60 }, 60, true, Envelopes::untouched, 0.5, 0.9 },
        // Lowest-note priority, not last-note: 67 was pressed last but 64 is lower.
        { "ReturnGoesToLowestNotMostRecent", 0.0, { on (64), on (60), on (67), off (60) }, { 64, 67 }, 64, true, Envelopes::untouched, 1.0, 1.0 },
        { "RepressMovesKeyToEndWithoutRetrigger", 0.0, { on (60, 0.5), on (64, 0.6), on (60, 0.7) }, { 64, 60 }, 60, true, Envelopes::untouched, 0.5, 0.7 },
        { "DoubleNoteOnThenOneNoteOffReleases", 0.0, { on (60, 0.5), on (60, 0.8), off (60) }, {}, 60, false, Envelopes::release, 0.5, 0.8 },
        { "SecondNoteOnOfOnlyKeyDoesNotRetrigger", 0.0, { on (60, 0.5), on (60, 0.8) }, { 60 }, 60, true, Envelopes::untouched, 0.5, 0.8 },
        { "LastKeyReleasedReleases", 0.0, { on (60, 0.5), on (64), off (64), off (60) }, {}, 60, false, Envelopes::release, 0.5, 1.0 },
        // Nothing held: a stray note-off releases again from the level reached by then.
        { "NoteOffForUnheldKeyReleasesAgain", 0.0, { on (60), off (60), off (72) }, {}, 60, false, Envelopes::release, 1.0, 1.0 },
        { "NoteOffForUnheldKeyWhileHeldIsLegato", 0.0, { on (64), on (67), off (72) }, { 64, 67 }, 64, true, Envelopes::untouched, 1.0, 1.0 },
        { "FirstKeyAfterReleaseRetriggers", 0.0, { on (64, 0.4), off (64), on (60, 0.6) }, { 60 }, 60, true, Envelopes::attack, 0.6, 0.6 },
    };
    return cases;
}

void PrintTo (const PriorityCase& c, std::ostream* os)
{
    *os << c.name;
}

class NoteHandlingPriority : public ::testing::TestWithParam<PriorityCase>
{
};

// Press order, release order and lowest-note return: which key sounds, whether the
// envelopes restart, and which velocity the voice keeps.
TEST_P (NoteHandlingPriority, PitchEnvelopesAndVelocity)
{
    const auto& c = GetParam();
    rig::Voice v (kRate);
    useFastEnvelopes (v);
    v.patch().glide = c.glide;
    OndrixSynth& s = *v.synth;

    for (std::size_t i = 0; i + 1 < c.events.size(); ++i)
    {
        apply (s, c.events[i]);
        v.render (400);
    }

    const auto ampBefore = v.voice().ampEnv;
    const auto filterBefore = v.voice().filterEnv;
    const double pitchBefore = v.voice().pitchCurrent;
    apply (s, c.events.back());

    EXPECT_EQ (c.held, s.heldNotes);
    EXPECT_EQ (pitchOf (c.soundingNote), v.voice().pitchTarget);
    EXPECT_EQ (c.gate, v.voice().gate);
    EXPECT_EQ (c.voiceVelocity, v.voice().velocity);
    EXPECT_EQ (c.lastVelocity, s.lastVelocity);

    for (const auto& [env, before] : { std::pair { &v.voice().ampEnv, ampBefore }, std::pair { &v.voice().filterEnv, filterBefore } })
    {
        // No event changes a level: an attack starts from the present level.
        EXPECT_EQ (before.level, env->level);
        switch (c.envelopes)
        {
            case Envelopes::untouched:
                EXPECT_EQ (kDecay, before.stage) << "a held key should be past its attack";
                EXPECT_EQ (before.stage, env->stage);
                EXPECT_EQ (before.releaseTarget, env->releaseTarget);
                break;
            case Envelopes::attack:
                EXPECT_EQ (kAttack, env->stage);
                break;
            case Envelopes::release:
                EXPECT_EQ (kRelease, env->stage);
                ASSERT_GT (env->level, 0.0);
                EXPECT_DOUBLE_EQ (-0.0548 * env->level, env->releaseTarget);
                if (before.stage == kRelease)
                {
                    EXPECT_LT (before.releaseTarget, env->releaseTarget) << "target taken again from the lower level";
                }
                break;
        }
    }

    // Legato never jumps; the glide then covers the interval at its own rate,
    // and without glide the pitch arrives on the first sample.
    if (c.envelopes == Envelopes::untouched)
    {
        EXPECT_EQ (pitchBefore, v.voice().pitchCurrent);
        const int n = 64;
        v.render (n);
        const double rate = OndrixVoice::glideRate (c.glide, kRate);
        const double distance = std::abs (v.voice().pitchTarget - pitchBefore);
        const double covered = std::abs (v.voice().pitchCurrent - pitchBefore);
        EXPECT_NEAR (std::min (distance, n * rate), covered, 1e-9);
        if (c.glide > 0.0001 && distance > 0.0)
        {
            EXPECT_LT (covered, distance) << "should still be gliding";
        }
    }
}

INSTANTIATE_TEST_SUITE_P (NoteHandling, NoteHandlingPriority, ::testing::ValuesIn (priorityCases()),
    [] (const auto& caseInfo) { return std::string (caseInfo.param.name); });

// A new key after every key was released: glide from the last pitch only with
// glideAuto off and a glide above its threshold.
TEST (NoteHandlingGlide, NewKeyAfterReleaseFollowsGlideRule)
{
    const struct
    {
        double glide;
        bool glideAuto;
        bool glides;
    } cases[] {
        { 0.5, false, true },
        { 0.5, true, false },
        { 0.00011, false, true },
        { 0.0001, false, false },
        { 0.0, false, false },
        { 1.0, true, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "glide " << c.glide << " auto " << c.glideAuto);
        rig::Voice v (kRate);
        useFastEnvelopes (v);
        v.patch().glide = c.glide;
        v.patch().glideAuto = c.glideAuto ? 1 : 0;
        v.synth->noteOn (72, 1.0);
        v.render (2000);
        v.synth->noteOff (72);
        v.render (2000); // released but still sounding

        v.synth->noteOn (60, 1.0);
        EXPECT_EQ (pitchOf (60), v.voice().pitchTarget);
        EXPECT_EQ (kAttack, v.voice().ampEnv.stage);
        EXPECT_EQ (c.glides ? pitchOf (72) : pitchOf (60), v.voice().pitchCurrent);

        v.render (10);
        const double expected = c.glides ? pitchOf (72) - 10 * OndrixVoice::glideRate (c.glide, kRate) : pitchOf (60);
        EXPECT_NEAR (expected, v.voice().pitchCurrent, 1e-9);
    }
}

// Construction, prepare and reset leave no pitch to glide from, and prepare and
// reset forget a key that was still held.
TEST (NoteHandlingGlide, FirstKeyAfterRestStartsAtItsOwnPitch)
{
    enum class Rest
    {
        construction,
        prepare,
        reset
    };
    for (const Rest rest : { Rest::construction, Rest::prepare, Rest::reset })
    {
        SCOPED_TRACE (static_cast<int> (rest));
        rig::Voice v (kRate);
        useFastEnvelopes (v);
        v.patch().glide = 1.0;
        v.patch().glideAuto = 0;
        if (rest != Rest::construction)
        {
            v.synth->noteOn (72, 0.3);
            v.render (1000);
            if (rest == Rest::prepare)
                v.prepare (kRate);
            else
                v.synth->reset();
            EXPECT_TRUE (v.synth->heldNotes.empty());
            EXPECT_FALSE (v.voice().hasPitch);
            EXPECT_FALSE (v.voice().gate);
            EXPECT_EQ (kIdle, v.voice().ampEnv.stage);
        }

        v.synth->noteOn (60, 0.8);
        EXPECT_EQ (std::vector<int> { 60 }, v.synth->heldNotes);
        EXPECT_EQ (pitchOf (60), v.voice().pitchCurrent);
        EXPECT_EQ (pitchOf (60), v.voice().pitchTarget);
        EXPECT_EQ (kAttack, v.voice().ampEnv.stage) << "a first key, not a legato step";
        EXPECT_EQ (0.8, v.voice().velocity);
        v.render (100);
        EXPECT_EQ (pitchOf (60), v.voice().pitchCurrent);
    }
}

// The wheel's extremes, measured on the rendered oscillator: a clean triangle at
// A440 with no drift or scale tolerance, so the only pitch change is the bend.
TEST (NoteHandlingBend, WheelExtremesBendTheRenderedPitch)
{
    rig::Voice v (kRate);
    auto& p = v.patch();
    p.vintageAmount = 0.0;
    p.oscASaw = 0;
    p.oscATri = 1;
    p.mixOscB = 0.0;
    rig::openFilterInstantAmplifier (p);
    v.voice().pitchScaleCents = {};

    const auto measureAt = [&v] (int wheel) {
        v.synth->setPitchBend (wheel);
        v.render (12000); // past the note's transient through the filter and the DC blocker
        const auto tone = v.render (48000);
        return measure::zeroCrossingFrequency (tone, kRate);
    };

    v.synth->noteOn (69, 1.0);
    const double centre = measureAt (8192);
    EXPECT_NEAR (440.0, centre, 0.01);
    EXPECT_EQ (0.0, v.synth->pitchBend);

    const struct
    {
        int wheel;
        double semitones;
        double ratio;
    } cases[] {
        { 16383, 1.999755859375, 1.1224462 },
        { 0, -2.0, 0.8908987 },
        { 12288, 1.0, 1.0594631 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.wheel);
        const double hz = measureAt (c.wheel);
        EXPECT_EQ (c.semitones, v.synth->pitchBend);
        EXPECT_EQ (c.semitones, v.voice().bend);
        EXPECT_NEAR (c.ratio, hz / centre, 5e-7);
    }
    // Full up is one step short of two semitones (2^(2/12) = 1.1224620).
    EXPECT_LT (measureAt (16383) / centre, 1.122455);
}

TEST (NoteHandlingBend, VoiceHearsTheWheelAtTheNextSegment)
{
    rig::Voice v (kRate);
    v.synth->noteOn (60, 1.0);
    v.synth->setPitchBend (16383);
    EXPECT_EQ (0.0, v.voice().bend);
    v.synth->updateVoiceInputs();
    EXPECT_EQ (1.999755859375, v.voice().bend);
}

// Controllers 120 and 123: the same reaction with the arpeggiator on or off.
TEST (NoteHandlingAllNotesOff, EmptiesHeldKeysAndReleasesTheVoice)
{
    for (const bool arp : { false, true })
    {
        SCOPED_TRACE (arp ? "arpeggiator on" : "arpeggiator off");
        rig::Voice v (kRate);
        useFastEnvelopes (v);
        OndrixSynth& s = *v.synth;
        s.patch.arpOn = arp ? 1 : 0;
        s.patch.arpClockDiv = 18; // 1000-sample steps
        std::vector<float> out (512);
        const auto renderBlock = [&] {
            s.updateArpMode();
            if (arp)
                s.renderArpeggiated (out.data(), 512, s.noiseScratch.data());
            else
                v.render (512);
        };
        for (const int note : { 64, 60, 67 })
            s.noteOn (note, 1.0);
        for (int block = 0; block < 6; ++block)
            renderBlock();
        ASSERT_TRUE (v.voice().gate);
        if (arp)
        {
            ASSERT_GE (s.arpIndex, 0);
        }

        const double level = v.voice().ampEnv.level;
        s.allNotesOff();
        EXPECT_TRUE (s.heldNotes.empty());
        EXPECT_FALSE (v.voice().gate);
        EXPECT_EQ (kRelease, v.voice().ampEnv.stage);
        EXPECT_DOUBLE_EQ (-0.0548 * level, v.voice().ampEnv.releaseTarget);
        EXPECT_EQ (kRelease, v.voice().filterEnv.stage);
        EXPECT_EQ (-1, s.arpIndex);
        EXPECT_TRUE (s.heldNotes.capacity() >= 128);

        // Nothing restarts afterwards: the arpeggio clock stands still without keys.
        for (int block = 0; block < 6; ++block)
        {
            renderBlock();
            EXPECT_NE (kAttack, v.voice().ampEnv.stage);
            EXPECT_FALSE (v.voice().gate);
        }
        EXPECT_EQ (-1, s.arpIndex);
    }
}

TEST (NoteHandlingInputs, WheelAndPressureReachTheVoiceLimitedToUnitRange)
{
    const struct
    {
        double raw;
        double expected;
    } cases[] {
        { -0.5, 0.0 },
        { 0.0, 0.0 },
        { 0.25, 0.25 },
        { 1.0, 1.0 },
        { 1.7, 1.0 },
    };
    rig::Voice v (kRate);
    for (const auto& c : cases)
    {
        v.synth->modWheel = c.raw;
        v.synth->aftertouch = 1.0 - c.raw;
        v.synth->updateVoiceInputs();
        EXPECT_EQ (c.expected, v.voice().wheel) << c.raw;
        EXPECT_EQ (std::clamp (1.0 - c.raw, 0.0, 1.0), v.voice().pressure) << 1.0 - c.raw;
    }
}
} // namespace
