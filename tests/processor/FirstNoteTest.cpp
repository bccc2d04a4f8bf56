// An instance's first note sounds as the same note does once the instance has
// played: the voice starts in the revision the "eco" and "rq" switches ask for,
// so the first note does not fade in from a filter of another revision that
// never sounded.

#include "ProcessorRig.h"
#include "SignalMeasure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 128;
constexpr int kKey = 48;
// The note's first 100 ms: the 25 ms a fade between revisions takes, and more.
constexpr int kLength = 4800;
// Silent blocks an instance renders before its first note in the "later" cases.
constexpr int kSilentBlocks = 8;
// Left over between instances by design: the filter's dither (1e-5 at its input)
// runs on from the reference's earlier note. A fade from another revision
// differs by three orders of magnitude more.
constexpr double kTolerance = 2e-4;

struct FirstNoteCase
{
    const char* name;
    float eco, rq;
    bool silenceFirst; // the note after a few silent blocks, not in the first block
};

void PrintTo (const FirstNoteCase& c, std::ostream* os) { *os << c.name; }

// The parameter defaults at a revision, with nothing that runs on between
// instances by design: no vintage drift, no effects.
prig::Settings firstNotePatch (const FirstNoteCase& c)
{
    return { { "vintageAmount", 0.0f }, { "fxOn", 0.0f }, { "eco", c.eco }, { "rq", c.rq } };
}

// The note from its first block, in blocks of kBlock.
std::vector<float> playNote (OndrixAudioProcessor& p) { return prig::render (p, kLength, kBlock, { prig::noteOn (0, kKey) }).channels[0]; }

class FirstNote : public ::testing::TestWithParam<FirstNoteCase>
{
};

// A fresh instance activated with the switches already set plays its first note
// (in its first block, or after a few silent ones) sample for sample as an
// instance that has played a note in that revision and been activated again.
TEST_P (FirstNote, SoundsAsTheSameNoteOnceTheInstanceHasPlayed)
{
    const auto& c = GetParam();
    auto fresh = prig::makeProcessor();
    prig::setRaw (*fresh, firstNotePatch (c));
    fresh->prepareToPlay (kRate, kBlock);
    if (c.silenceFirst)
        prig::render (*fresh, kSilentBlocks * kBlock, kBlock);
    const auto first = playNote (*fresh);

    auto played = prig::makeActiveProcessor (firstNotePatch (c), kRate, kBlock);
    const auto reference = playNote (*played);

    const double peak = measure::peak (reference);
    ASSERT_GT (peak, 0.1);
    const auto worst = measure::largestDifference (first, reference);
    EXPECT_LE (worst.size, kTolerance) << "at frame " << worst.at << ", peak " << peak;
    EXPECT_FALSE (fresh->synth.voice.crossfading);
    EXPECT_EQ (fresh->synth.voice.activeFilter.eco, c.eco > 0.5f ? 1 : 0);
    EXPECT_EQ (fresh->synth.voice.activeFilter.factor, played->synth.voice.activeFilter.factor);
}

INSTANTIATE_TEST_SUITE_P (Processor, FirstNote,
    ::testing::Values (FirstNoteCase { "Eco", 1.0f, 0.0f, false }, FirstNoteCase { "EcoAfterSilence", 1.0f, 0.0f, true },
        FirstNoteCase { "EcoWithRq", 1.0f, 1.0f, false }, FirstNoteCase { "Standard", 0.0f, 0.0f, false },
        FirstNoteCase { "StandardAfterSilence", 0.0f, 0.0f, true }, FirstNoteCase { "Rq", 0.0f, 1.0f, false },
        FirstNoteCase { "RqAfterSilence", 0.0f, 1.0f, true }),
    [] (const auto& caseInfo) { return std::string (caseInfo.param.name); });
} // namespace
