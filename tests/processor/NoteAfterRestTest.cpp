// A note that starts after the voice has gone silent carries nothing of the note
// before it, and its attack is not cut: the delays that line the filter paths up
// delay the amplifier and the cutoff with the sound, and the voice's clearing
// once it falls silent empties them. At every filter revision and at 44.1, 48
// and 96 kHz.

#include "ProcessorRig.h"
#include "SignalMeasure.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace
{
constexpr int kBlock = 512;

struct RestCase
{
    const char* revision;
    float eco, rq;
    double rate;
};

void PrintTo (const RestCase& c, std::ostream* os) { *os << c.revision << " at " << c.rate << " Hz"; }

std::string nameOf (const RestCase& c) { return std::string (c.revision) + "At" + std::to_string (static_cast<int> (c.rate)); }

const std::vector<RestCase> kCases {
    { "Eco", 1.0f, 0.0f, 44100.0 },
    { "Eco", 1.0f, 0.0f, 48000.0 },
    { "Eco", 1.0f, 0.0f, 96000.0 },
    { "Standard", 0.0f, 0.0f, 44100.0 },
    { "Standard", 0.0f, 0.0f, 48000.0 },
    { "Standard", 0.0f, 0.0f, 96000.0 },
    { "Rq", 0.0f, 1.0f, 44100.0 },
    { "Rq", 0.0f, 1.0f, 48000.0 },
    { "Rq", 0.0f, 1.0f, 96000.0 },
};

// Oscillator A alone through the open filter, no effects: the amplifier opens
// at once, holds and closes after its shortest release.
prig::Settings restPatch (const RestCase& c, const prig::Settings& extra = {})
{
    prig::Settings s { { "fxOn", 0.0f }, { "mixOscA", 1.0f }, { "cutoff", 1.0f }, { "ampRelease", 0.0f },
        { "eco", c.eco }, { "rq", c.rq } };
    s.insert (s.end(), extra.begin(), extra.end());
    return prig::plainTone (s);
}

int at (double seconds, double rate) { return static_cast<int> (seconds * rate); }

class NoteAfterRest : public ::testing::TestWithParam<RestCase>
{
};

// Key 57 from 0.1 s to 0.3 s; once the voice is silent every mixer level goes to
// 0; key 69 at 1.0 s. With nothing in the mix the second key is silent: whatever
// it plays is left over from the first.
TEST_P (NoteAfterRest, SecondNoteCarriesNothingOfTheFirst)
{
    const auto& c = GetParam();
    auto p = prig::makeActiveProcessor (restPatch (c), c.rate, kBlock);
    const double rate = c.rate;
    const auto out = prig::render (*p, at (1.2, rate), kBlock,
        { prig::noteOn (at (0.1, rate), 57), prig::noteOff (at (0.3, rate), 57), prig::noteOn (at (1.0, rate), 69) },
        [&] (int start) {
            if (start <= at (0.625, rate) && at (0.625, rate) < start + kBlock)
                prig::setRaw (*p, { { "mixOscA", 0.0f }, { "mixOscB", 0.0f }, { "mixNoise", 0.0f } });
        });
    const auto& x = out.channels[0];

    const std::vector<float> first (x.begin() + at (0.1, rate), x.begin() + at (0.3, rate));
    const std::vector<float> second (x.begin() + at (1.0, rate), x.begin() + at (1.1, rate));
    ASSERT_GT (measure::peak (first), 0.3);
    EXPECT_LT (measure::peak (second), 1e-3);
}

// The first pluck after activation sounds as loud as with the alignment delays
// at zero length: the amplifier opens with the sound it scales, not before it.
TEST_P (NoteAfterRest, FirstPluckKeepsItsAttack)
{
    const auto& c = GetParam();
    const auto pluck = [&] (bool aligned) {
        auto p = prig::makeActiveProcessor (restPatch (c, { { "ampDecay", 0.3f }, { "ampSustain", 0.0f } }), c.rate, kBlock);
        if (! aligned)
        {
            p->synth.voice.align1x.length = 0;
            p->synth.voice.align2x.length = 0;
        }
        const auto out = prig::render (*p, at (0.2, c.rate), kBlock, { prig::noteOn (0, 57) });
        return out.channels[0];
    };
    const auto aligned = pluck (true), unaligned = pluck (false);
    ASSERT_GT (measure::peak (unaligned), 0.3);
    EXPECT_NEAR (measure::toDb (measure::peak (aligned) / measure::peak (unaligned)), 0.0, 0.1);
    EXPECT_NEAR (measure::toDb (measure::rms (aligned) / measure::rms (unaligned)), 0.0, 0.1);
}

INSTANTIATE_TEST_SUITE_P (Processor, NoteAfterRest, ::testing::ValuesIn (kCases),
    [] (const auto& paramInfo) { return nameOf (paramInfo.param); });
} // namespace
