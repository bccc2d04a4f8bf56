// A note that starts after the voice has gone silent carries nothing of the note
// before it, and its attack is not cut: the amplifier gain and the cutoff wait
// for the sound on its way to the filter, and the voice's clearing once it falls
// silent empties that way. At every filter revision and at 44.1, 48 and 96 kHz.

#include "ProcessorRig.h"
#include "SignalMeasure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

namespace
{
constexpr int kBlock = 512;
// The step tests' block, so that a setting can change at a fine position.
constexpr int kStepBlock = 16;
// Frames a step takes to pass the filters on the way (with room to spare).
constexpr int kSettleFrames = 32;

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

// The cases whose filter input passes an alignment delay: the base-rate path,
// and twice the rate below 88.2 kHz, where four times the rate is the slowest.
// On the others there is nothing to leave out.
std::vector<RestCase> alignedCases()
{
    std::vector<RestCase> aligned;
    for (const auto& c : kCases)
        if (c.eco > 0.0f || (c.rq == 0.0f && c.rate < 88200.0))
            aligned.push_back (c);
    return aligned;
}

class AlignedNoteAfterRest : public ::testing::TestWithParam<RestCase>
{
};

// The first pluck after activation sounds as loud as with the alignment delays
// at zero length: the alignment adds latency and nothing else.
TEST_P (AlignedNoteAfterRest, FirstPluckKeepsItsAttack)
{
    const auto& c = GetParam();
    const auto pluck = [&] (bool aligned) {
        auto p = prig::makeActiveProcessor (restPatch (c, { { "ampDecay", 0.3f }, { "ampSustain", 0.0f } }), c.rate, kBlock);
        auto& voice = p->synth.voice;
        EXPECT_GT (voice.alignmentDelay (voice.activeFilter.factor), 0u);
        if (! aligned)
        {
            voice.align1x.length = 0;
            voice.align2x.length = 0;
        }
        const auto out = prig::render (*p, at (0.2, c.rate), kBlock, { prig::noteOn (0, 57) });
        return out.channels[0];
    };
    const auto aligned = pluck (true), unaligned = pluck (false);
    ASSERT_GT (measure::peak (unaligned), 0.3);
    EXPECT_NEAR (measure::toDb (measure::peak (aligned) / measure::peak (unaligned)), 0.0, 0.1);
    EXPECT_NEAR (measure::toDb (measure::rms (aligned) / measure::rms (unaligned)), 0.0, 0.1);
}

INSTANTIATE_TEST_SUITE_P (Processor, AlignedNoteAfterRest, ::testing::ValuesIn (alignedCases()),
    [] (const auto& paramInfo) { return nameOf (paramInfo.param); });

// Where a render that parts from `reference` at frame `at` by a step in level
// has gone half-way to its new level, in frames after `at`: read from the ratio of
// the two on frames where the reference is far from zero, the levels before and
// after taken from the ratio on either side, the crossing interpolated.
double halfWay (const std::vector<float>& changed, const std::vector<float>& reference, int at)
{
    const double level = measure::peak (reference, static_cast<std::size_t> (at));
    const auto ratioAt = [&] (int i) {
        const double r = reference[static_cast<std::size_t> (i)];
        return std::abs (r) < 0.25 * level ? std::nan ("") : changed[static_cast<std::size_t> (i)] / r;
    };
    const auto meanRatio = [&] (int from, int to) {
        double sum = 0.0;
        int n = 0;
        for (int i = from; i < to; ++i)
            if (const double r = ratioAt (i); ! std::isnan (r))
            {
                sum += r;
                ++n;
            }
        return n > 0 ? sum / n : std::nan ("");
    };
    const double before = meanRatio (at - kSettleFrames, at);
    const double after = meanRatio (at + 6 * kSettleFrames, at + 7 * kSettleFrames);
    int last = -1;
    double lastShare = 0.0;
    for (int i = at; i < at + 6 * kSettleFrames; ++i)
    {
        const double r = ratioAt (i);
        if (std::isnan (r))
            continue;
        const double share = (r - before) / (after - before);
        if (share >= 0.5)
            return last < 0 ? i - at : last - at + (0.5 - lastShare) / (share - lastShare) * (i - last);
        last = i;
        lastShare = share;
    }
    return std::nan ("");
}

// What changes at one moment of a held note: the amplifier's gain (the key struck
// again more softly) or the sound (oscillator A brought into the mix).
enum class Step
{
    gain,
    sound
};

// A square wave (55 Hz: long flat stretches between its edges) held at full
// level at a revision and rate, and the same with one step at a block start near
// 0.2 s with no edge of the square close to it: how many frames the step takes
// to reach the output half-way.
double stepArrival (const RestCase& c, Step what)
{
    constexpr int kNote = 33;
    const int length = at (0.4, c.rate);
    const prig::Settings square { { "oscASaw", 0.0f }, { "oscAPulse", 1.0f } };
    const auto play = [&] (const std::vector<prig::Event>& events, int mixInAt) {
        auto p = prig::makeActiveProcessor (restPatch (c, square), c.rate, kStepBlock);
        if (mixInAt >= 0)
            prig::setRaw (*p, "mixOscA", 0.0f);
        return prig::render (*p, length, kStepBlock, events, [&] (int start) {
            if (start == mixInAt)
                prig::setRaw (*p, "mixOscA", 1.0f);
        }).channels[0];
    };
    const auto held = play ({ prig::noteOn (0, kNote) }, -1);

    const double level = measure::peak (held);
    const auto edgeNear = [&] (int frame) {
        for (int i = frame - kSettleFrames; i < frame + 8 * kSettleFrames; ++i)
            if (std::abs (held[static_cast<std::size_t> (i)] - held[static_cast<std::size_t> (i - 1)]) > 0.1 * level)
                return true;
        return false;
    };
    int step = at (0.2, c.rate) / kStepBlock * kStepBlock;
    while (edgeNear (step) && step + 8 * kSettleFrames < length)
        step += kStepBlock;
    if (step + 8 * kSettleFrames >= length)
        return std::nan ("");

    if (what == Step::sound)
        return halfWay (play ({ prig::noteOn (0, kNote) }, step), held, step);
    return halfWay (play ({ prig::noteOn (0, kNote), prig::noteOff (step, kNote), prig::noteOn (step, kNote, 64) }, -1), held, step);
}

// The amplifier gain reaches the output with the sound it scales. The gain's way
// is read from a step in it: the held key struck again more softly. The sound's
// is read where the mixer takes the oscillators' own output (the base-rate
// path), from oscillator A brought into the mix; it is the same for every
// revision at a rate (the fades between them are in phase). The two may differ
// by the filter's own delay, which the gain does not go through (measured: 2
// frames at 44.1 and 48 kHz, 5 at 96 kHz), not by a path's: an amplifier that
// opens before the sound arrives spends the shortest attack and the start of a
// pluck's decay on silence. (Measured before the gain of the oversampled paths
// waited for their stages too: 31 frames early on the standard path, 38 on
// "rq", at 48 kHz.)
TEST_P (NoteAfterRest, AmplifierGainReachesTheOutputWithItsSound)
{
    const auto& c = GetParam();
    const double gainArrives = stepArrival (c, Step::gain);
    const double soundArrives = stepArrival ({ "Eco", 1.0f, 0.0f, c.rate }, Step::sound);
    ASSERT_FALSE (std::isnan (gainArrives));
    ASSERT_FALSE (std::isnan (soundArrives));
    EXPECT_NEAR (gainArrives, soundArrives, 0.0001 * c.rate) << "frames after the change";
}

INSTANTIATE_TEST_SUITE_P (Processor, NoteAfterRest, ::testing::ValuesIn (kCases),
    [] (const auto& paramInfo) { return nameOf (paramInfo.param); });
} // namespace
