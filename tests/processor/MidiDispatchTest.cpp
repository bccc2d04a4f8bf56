// MIDI through processBlock: velocity to level, controllers 120 and 123, pitch
// bend, controller 1 with and without a learned binding, the on-screen keyboard's
// merge; and the vintage stage measured against its formula.

#include "ProcessorRig.h"
#include "SignalMeasure.h"

#include "ParameterTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 256;

// A plain tone straight through: no effects, no vintage behaviour, instant envelopes.
std::unique_ptr<OndrixAudioProcessor> plainProcessor()
{
    return prig::makeActiveProcessor (prig::plainTone ({ { "fxOn", 0.0f }, { "ampRelease", 0.3f }, { "aged", 0.0f },
                                          { "cutoff", 1.0f }, { "glide", 0.0f } }),
        kRate, kBlock);
}

// Oscillator A's pitch in semitones from A4 as the voice last set it (four
// sub-steps per sample under the default filter), without the unit's scale error.
double oscASemitones (OndrixAudioProcessor& p)
{
    const auto& voice = p.synth.voice;
    const double hz = voice.oscA.phaseInc * 4.0 * kRate;
    return 12.0 * std::log2 (hz / 440.0) / (1.0 + voice.pitchScaleCents[0] / 1200.0);
}

juce::MidiMessage controller (int number, int value) { return juce::MidiMessage::controllerEvent (1, number, value); }
} // namespace

// Note-on velocity d2 plays at the level d2 x 0.007874016 (127 is full level).
TEST (MidiDispatch, VelocityScalesTheLevel)
{
    const auto levelAt = [] (int velocity) {
        auto p = plainProcessor();
        prig::setRaw (*p, "mixOscA", 0.2f);
        const auto r = prig::render (*p, 8 * kBlock, kBlock, { prig::noteOn (0, 57, velocity) });
        // The voice's own velocity: d2 / 127 to single precision.
        EXPECT_NEAR (p->synth.voice.velocity, velocity / 127.0, 1e-7) << velocity;
        return measure::rms (r.voice, 2 * kBlock);
    };
    const double full = levelAt (127);
    ASSERT_GT (full, 0.01);
    for (const int velocity : { 100, 64, 20, 1 })
        EXPECT_NEAR (levelAt (velocity) / full, velocity * 0.007874016 / std::min (1.0, 127 * 0.007874016), 2e-4 * velocity / 127.0)
            << "velocity " << velocity;
}

// Controllers 120 and 123 release the voice on their sample, exactly like the
// last held key's note-off there (the higher key let go first, so that the
// pitch does not move), on any channel; they never reach MIDI learn.
TEST (MidiDispatch, AllNotesOffControllersReleaseLikeANoteOff)
{
    auto reference = plainProcessor();
    const auto released = prig::render (*reference, 4 * kBlock, kBlock,
        { prig::noteOn (0, 60), prig::noteOn (10, 64), prig::noteOff (300, 64),
            prig::noteOff (300, 60) });
    for (const int number : { 120, 123 })
        for (const int channel : { 1, 16 })
        {
            auto p = plainProcessor();
            p->midiLearn.arm ("cutoff");
            const auto r = prig::render (*p, 4 * kBlock, kBlock,
                { prig::noteOn (0, 60), prig::noteOn (10, 64),
                    { 300, juce::MidiMessage::controllerEvent (channel, number, 0) } });
            EXPECT_EQ (r.voice, released.voice) << "controller " << number << " channel " << channel;
            EXPECT_TRUE (p->synth.heldNotes.empty());
            EXPECT_EQ (p->midiLearn.armedParam.load(), params::indexOf ("cutoff"));
            p->midiLearn.arm ({});
        }
}

// The pitch wheel's 14-bit value v bends every oscillator by (v - 8192) / 8192 x 2
// semitones from the next sample on.
TEST (MidiDispatch, PitchBendBendsByTwoSemitones)
{
    const auto pitchWith = [] (int value) {
        auto p = plainProcessor();
        prig::render (*p, kBlock, kBlock, { prig::noteOn (0, 69), { 100, juce::MidiMessage::pitchWheel (1, value) } });
        return oscASemitones (*p);
    };
    const double centre = pitchWith (8192);
    for (const int value : { 0, 1, 4096, 12000, 16383 })
        EXPECT_NEAR (pitchWith (value) - centre, (value - 8192) / 8192.0 * 2.0, 1e-9) << value;
}

// Controller 1 moves "modWheel" by value / 127 until it is learned for another
// parameter; from then on it drives that parameter and leaves the wheel alone.
TEST (MidiDispatch, ControllerOneLearnedElsewhereLeavesTheWheel)
{
    auto p = plainProcessor();
    prig::render (*p, kBlock, kBlock, { { 5, controller (1, 90) } });
    p->relay.applyPending();
    EXPECT_FLOAT_EQ (prig::raw (*p, "modWheel"), 90.0f / 127.0f);

    p->midiLearn.arm ("cutoff");
    prig::render (*p, kBlock, kBlock, { { 5, controller (1, 20) } });
    p->relay.applyPending();
    EXPECT_FLOAT_EQ (prig::raw (*p, "modWheel"), 90.0f / 127.0f);
    EXPECT_FLOAT_EQ (p->apvts.getParameter ("cutoff")->getValue(), 20.0f / 127.0f);

    prig::render (*p, kBlock, kBlock, { { 5, controller (1, 64) } });
    p->relay.applyPending();
    EXPECT_FLOAT_EQ (prig::raw (*p, "modWheel"), 90.0f / 127.0f);
    EXPECT_FLOAT_EQ (p->apvts.getParameter ("cutoff")->getValue(), 64.0f / 127.0f);
    // The next block hands the wheel the value it still holds.
    prig::render (*p, kBlock, kBlock);
    EXPECT_DOUBLE_EQ (p->synth.modWheel, static_cast<double> (90.0f / 127.0f));

    p->midiLearn.forgetParameter ("cutoff"); // leaves the shared file without the binding
}

// The on-screen keyboard's notes join the block's MIDI: a key pressed between
// blocks sounds from the next block's first sample with its velocity, and its
// release ends it; host notes show on the keyboard, and controller 123 clears them.
TEST (MidiDispatch, KeyboardNotesMergeAndHostNotesShowOnTheKeyboard)
{
    auto keyed = plainProcessor();
    auto hosted = plainProcessor();
    keyed->keyboardState.noteOn (1, 60, 100.0f / 127.0f);
    const auto fromKeyboard = prig::render (*keyed, 2 * kBlock, kBlock);
    const auto fromHost = prig::render (*hosted, 2 * kBlock, kBlock, { prig::noteOn (0, 60, 100) });
    EXPECT_EQ (fromKeyboard.voice, fromHost.voice);
    EXPECT_GT (measure::rms (fromKeyboard.voice), 0.01);
    EXPECT_TRUE (hosted->keyboardState.isNoteOn (1, 60));

    keyed->keyboardState.noteOff (1, 60, 0.0f);
    prig::render (*keyed, kBlock, kBlock);
    EXPECT_FALSE (keyed->synth.voice.gate);

    prig::render (*hosted, kBlock, kBlock, { { 3, controller (123, 0) } });
    EXPECT_FALSE (hosted->keyboardState.isNoteOn (1, 60));
    EXPECT_FALSE (hosted->synth.voice.gate);
}

// The vintage stage, sample by sample on both channels: the amount a moves as
// a = c a + (1 - c) target with c = exp(-1 / (0.02 rate)), then
// x + a (w - x) with w the biased tanh g = 0.442191 a, b = -0.101237 g,
// w = (tanh(g (x - 0.101237)) - tanh(b)) / (g / cosh(b)^2); the output gain
// (volume x 1.4028) follows. Computed here in single precision as written.
TEST (VintageStage, FollowsItsFormulaWhileTheAmountMoves)
{
    auto p = plainProcessor();
    prig::setRaw (*p, "mixOscA", 1.0f);
    prig::setRaw (*p, "volume", 0.6f);
    prig::setRaw (*p, "vintageAmount", 0.3f);
    prig::activate (*p, kRate, kBlock);
    const int length = 24 * kBlock;
    const auto r = prig::render (*p, length, kBlock, { prig::noteOn (0, 45) }, [&p] (int start) {
        if (start == 8 * kBlock)
            prig::setRaw (*p, "vintageAmount", 0.9f);
    });

    const float c = static_cast<float> (std::exp (-1.0 / (0.02 * kRate)));
    const float gain = 0.6f * 1.4028f;
    float a = 0.3f;
    double largestShaping = 0.0;
    for (int i = 0; i < length; ++i)
    {
        const float target = i < 8 * kBlock ? 0.3f : 0.9f;
        a = c * a + (1.0f - c) * target;
        const float x = r.voice[static_cast<std::size_t> (i)];
        const float g = 0.442191f * a, b = -0.101237f * g;
        const float slope = g / (std::cosh (b) * std::cosh (b));
        const float w = slope > 0.000001f ? (std::tanh (g * (x - 0.101237f)) - std::tanh (b)) / slope : x;
        const float expected = (x + a * (w - x)) * gain;
        for (std::size_t ch = 0; ch < 2; ++ch)
            ASSERT_NEAR (r.channels[ch][static_cast<std::size_t> (i)], expected, 2e-6f * std::abs (expected) + 1e-7f)
                << "sample " << i << " channel " << ch;
        largestShaping = std::max (largestShaping, static_cast<double> (std::abs (expected - x * gain)));
    }
    EXPECT_GT (largestShaping, 0.01); // the stage really shaped the signal
    EXPECT_FLOAT_EQ (p->vintage.current, a);
    EXPECT_GT (a, 0.85f); // well on its way to 0.9
}
