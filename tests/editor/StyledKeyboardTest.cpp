// The on-screen keyboard on the processor's own keyboard state: a mouse press
// on a key sounds that key's pitch through processBlock and its release ends
// it, host notes light the keys, white keys carry no names and black keys
// cast their shadow in every state.

#include "ControlTestSupport.h"
#include "ProcessorRig.h"
#include "SignalMeasure.h"
#include "StyledKeyboard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace testing_support;

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 480;
// The keyboard area of the panel.
constexpr int kWidth = 729;
constexpr int kHeight = 269;
constexpr float kWhite = 33.12f;

double equalTempered (int note) { return 440.0 * std::pow (2.0, (note - 69) / 12.0); }

// A plain sawtooth on oscillator A through an open filter, no drift or
// envelope movement, no effects: its zero crossings give the played pitch.
std::unique_ptr<OndrixAudioProcessor> toneProcessor()
{
    auto p = prig::makeProcessor();
    for (const auto& [id, value] : std::vector<std::pair<const char*, float>> {
             { "mixOscB", 0.0f }, { "mixNoise", 0.0f }, { "mixOscA", 1.0f }, { "ampAttack", 0.0f },
             { "ampSustain", 1.0f }, { "ampRelease", 0.0f }, { "filtEnvAmt", 0.0f }, { "vintageAmount", 0.0f },
             { "cutoff", 0.8f }, { "resonance", 0.0f }, { "glide", 0.0f }, { "fxOn", 0.0f } })
        prig::setRaw (*p, id, value);
    prig::activate (*p, kRate, kBlock);
    return p;
}

std::vector<float> renderSeconds (OndrixAudioProcessor& p, double seconds)
{
    return prig::render (p, static_cast<int> (seconds * kRate), kBlock).channels[0];
}

// Pitch of the last 200 ms of 300 ms rendered with no host MIDI at all.
double soundingFrequency (OndrixAudioProcessor& p)
{
    const auto x = renderSeconds (p, 0.3);
    return measure::zeroCrossingFrequency (x, kRate, static_cast<std::size_t> (0.1 * kRate));
}

class StyledKeyboardTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        processor = toneProcessor();
        keyboard = std::make_unique<StyledKeyboard> (processor->keyboardState);
        keyboard->showPlayableRange();
        keyboard->setKeyWidth (StyledKeyboard::kKeyWidth);
        keyboard->setBounds (0, 0, kWidth, kHeight);
        // The framework plays only keys that are really on screen: a window
        // on the test's virtual display holds the keyboard.
        window.setBounds (0, 0, kWidth, kHeight);
        window.addAndMakeVisible (*keyboard);
        window.addToDesktop (0);
        window.setVisible (true);
    }

    void TearDown() override
    {
        keyboard.reset();
        window.removeFromDesktop();
        processor.reset();
    }

    // The framework's own keyboard, set up the same way, to compare with.
    static void layOut (juce::MidiKeyboardComponent& k)
    {
        k.setAvailableRange (StyledKeyboard::kLowestNote, StyledKeyboard::kHighestNote);
        k.setLowestVisibleKey (StyledKeyboard::kLowestNote);
        k.setScrollButtonsVisible (false);
        k.setKeyWidth (StyledKeyboard::kKeyWidth);
        k.setBounds (0, 0, kWidth, kHeight);
    }

    void press (juce::Point<float> at) { keyboard->mouseDown (mouseEvent (*keyboard, at, kLeftButton, at)); }
    void release (juce::Point<float> at, juce::Point<float> from)
    {
        keyboard->mouseUp (mouseEvent (*keyboard, at, juce::ModifierKeys(), from, at != from));
    }

    juce::Component window;
    std::unique_ptr<OndrixAudioProcessor> processor;
    std::unique_ptr<StyledKeyboard> keyboard;
};

// Where keys are, from the drawn layout: 22 white keys of 33.12 pixels from
// C2 (note 36); a black key covers the line between its two white neighbours
// in the upper part, a white key alone fills the lower part.
juce::Point<float> whiteKey (int whiteIndex) { return { (static_cast<float> (whiteIndex) + 0.5f) * kWhite, 0.9f * kHeight }; }
juce::Point<float> blackKeyLeftOfWhite (int whiteIndex) { return { static_cast<float> (whiteIndex) * kWhite, 0.3f * kHeight }; }
} // namespace

TEST_F (StyledKeyboardTest, KeysLieWhereTheyAreDrawnAndNothingScrolls)
{
    EXPECT_EQ (keyboard->getRangeStart(), 36);
    EXPECT_EQ (keyboard->getRangeEnd(), 72);
    EXPECT_NEAR (keyboard->getTotalKeyboardWidth(), 22.0f * kWhite, 1.0e-3f);
    // Both ends reach keys: no scroll button takes the edge.
    EXPECT_EQ (keyboard->getNoteAndVelocityAtPosition ({ 1.0f, 0.9f * kHeight }).note, 36);
    EXPECT_EQ (keyboard->getNoteAndVelocityAtPosition ({ kWidth - 2.0f, 0.9f * kHeight }).note, 72);
    EXPECT_EQ (keyboard->getNoteAndVelocityAtPosition ({ kWidth - 0.1f, 0.9f * kHeight }).note, -1);
}

TEST_F (StyledKeyboardTest, KeyPressSoundsItsPitchAndReleaseEndsIt)
{
    struct Case
    {
        const char* name;
        juce::Point<float> at;
        int note;
    };
    const std::vector<Case> cases {
        { "lowest C", whiteKey (0), 36 },
        { "C#2", blackKeyLeftOfWhite (1), 37 },
        { "F#2", blackKeyLeftOfWhite (4), 42 },
        { "G2", whiteKey (4), 43 },
        { "A#3", blackKeyLeftOfWhite (13), 58 },
        { "E4", whiteKey (16), 64 },
        { "highest C", whiteKey (21), 72 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        press (c.at);
        EXPECT_TRUE (processor->keyboardState.isNoteOn (1, c.note));
        const double f = soundingFrequency (*processor);
        EXPECT_NEAR (f / equalTempered (c.note), 1.0, 0.003) << f << " Hz";
        EXPECT_TRUE (processor->synth.voice.gate) << "held while the mouse is down";

        release (c.at, c.at);
        EXPECT_FALSE (processor->keyboardState.isNoteOn (1, c.note));
        const auto tail = renderSeconds (*processor, 0.3);
        EXPECT_LT (measure::peak (tail, static_cast<std::size_t> (0.2 * kRate)), 1.0e-4) << "silent after release";
    }
}

// The same pitch as the host's own note: the keyboard's notes take the road of
// external MIDI.
TEST_F (StyledKeyboardTest, KeyMatchesTheHostNote)
{
    auto host = prig::render (*processor, static_cast<int> (0.3 * kRate), kBlock, { prig::noteOn (0, 50) }).channels[0];
    const double hostF = measure::zeroCrossingFrequency (host, kRate, static_cast<std::size_t> (0.1 * kRate));
    prig::render (*processor, static_cast<int> (0.3 * kRate), kBlock, { prig::noteOff (0, 50) });

    press (whiteKey (8)); // D3
    const double keyF = soundingFrequency (*processor);
    release (whiteKey (8), whiteKey (8));
    EXPECT_NEAR (keyF / hostF, 1.0, 1.0e-4) << keyF << " / " << hostF;
}

TEST_F (StyledKeyboardTest, DragAcrossKeysMovesTheNote)
{
    const auto from = whiteKey (7); // C3
    const auto to = whiteKey (9);   // E3
    press (from);
    EXPECT_NEAR (soundingFrequency (*processor) / equalTempered (48), 1.0, 0.003);
    keyboard->mouseDrag (mouseEvent (*keyboard, to, kLeftButton, from, true));
    EXPECT_FALSE (processor->keyboardState.isNoteOn (1, 48));
    EXPECT_TRUE (processor->keyboardState.isNoteOn (1, 52));
    EXPECT_NEAR (soundingFrequency (*processor) / equalTempered (52), 1.0, 0.003);
    release (to, from);
    EXPECT_FALSE (processor->keyboardState.isNoteOn (1, 52));
}

//==============================================================================
namespace
{
juce::Image picture (juce::Component& c) { return c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f); }

// Dark pixels in a strip, the key's side lines left out.
int darkPixels (const juce::Image& image, juce::Rectangle<int> area)
{
    int count = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (image.getPixelAt (x, y).getBrightness() < 0.5f)
                ++count;
    return count;
}
} // namespace

TEST_F (StyledKeyboardTest, WhiteKeysCarryNoNames)
{
    juce::MidiKeyboardComponent plain (processor->keyboardState, juce::KeyboardComponentBase::horizontalKeyboard);
    layOut (plain);
    const auto styled = picture (*keyboard);
    const auto framework = picture (plain);
    for (const int note : { 36, 48, 60, 72 })
    {
        const auto key = keyboard->getRectangleForKey (note).getSmallestIntegerContainer();
        const auto strip = key.withTop (key.getBottom() - 20).reduced (3, 2);
        EXPECT_GT (darkPixels (framework, strip), 5) << note << ": the framework names it";
        EXPECT_EQ (darkPixels (styled, strip), 0) << note;
    }
}

TEST_F (StyledKeyboardTest, BlackKeysCastTheirShadowInEveryState)
{
    juce::MidiKeyboardComponent plain (processor->keyboardState, juce::KeyboardComponentBase::horizontalKeyboard);
    layOut (plain);
    const int note = 42; // F#2
    const auto key = keyboard->getRectangleForKey (note).toNearestInt();
    const juce::Point<int> below { key.getCentreX(), key.getBottom() + 2 };
    const juce::Point<int> farBelow { key.getCentreX(), key.getBottom() + 20 };
    const juce::Point<int> beside { key.getRight() + 1, key.getCentreY() };

    const auto brightness = [] (const juce::Image& image, juce::Point<int> at) {
        return image.getPixelAt (at.x, at.y).getBrightness();
    };
    enum class State
    {
        up,
        hovered,
        pressed
    };
    for (const auto state : { State::up, State::hovered, State::pressed })
    {
        SCOPED_TRACE (static_cast<int> (state));
        if (state == State::hovered)
        {
            const auto at = key.getCentre().toFloat();
            keyboard->mouseMove (mouseEvent (*keyboard, at, juce::ModifierKeys(), at));
        }
        if (state == State::pressed)
        {
            keyboard->mouseExit (mouseEvent (*keyboard, { -5.0f, -5.0f }, juce::ModifierKeys(), { -5.0f, -5.0f }));
            processor->keyboardState.noteOn (1, note, 1.0f);
        }
        const auto styled = picture (*keyboard);
        const auto framework = picture (plain);
        EXPECT_LT (brightness (styled, below), brightness (framework, below) - 0.1f);
        EXPECT_LT (brightness (styled, beside), brightness (framework, beside) - 0.05f);
        EXPECT_NEAR (brightness (styled, farBelow), brightness (framework, farBelow), 1.0e-6f);
        // The key itself is the framework's (the framework's own keyboard
        // sees no hover).
        const auto styledKey = styled.getPixelAt (key.getCentreX(), key.getCentreY());
        const auto frameworkKey = framework.getPixelAt (key.getCentreX(), key.getCentreY());
        if (state == State::hovered)
            EXPECT_NE (styledKey, frameworkKey) << "the hover shows";
        else
            EXPECT_EQ (styledKey, frameworkKey);
    }
    processor->keyboardState.noteOff (1, note, 0.0f);
}

// A note from the host, through processBlock, lights its key; its note-off
// puts the key back.
TEST_F (StyledKeyboardTest, HostNotesShowAsHeldKeys)
{
    const auto key = keyboard->getRectangleForKey (60).toNearestInt();
    const juce::Point<int> lower { key.getCentreX(), key.getBottom() - 10 };
    const auto colourAt = [this, lower] { return picture (*keyboard).getPixelAt (lower.x, lower.y); };
    const auto up = colourAt();

    prig::render (*processor, kBlock, kBlock, { prig::noteOn (0, 60) });
    EXPECT_TRUE (processor->keyboardState.isNoteOn (1, 60));
    EXPECT_NE (colourAt(), up);
    prig::render (*processor, kBlock, kBlock, { prig::noteOff (0, 60) });
    EXPECT_FALSE (processor->keyboardState.isNoteOn (1, 60));
    EXPECT_EQ (colourAt(), up);
}
