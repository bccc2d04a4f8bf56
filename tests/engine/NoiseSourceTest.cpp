// The noise source: calibrated level and colour at every rate, its generator
// sequence across activations and silence, and the noise level the voice mixes.

#include "EngineTestSupport.h"
#include "NoiseSource.h"
#include "SignalMeasure.h"
#include "Xorshift.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace
{
constexpr std::uint32_t kFirstState = 0xa5eed123u;

std::vector<float> noiseBlock (ond::NoiseSource& source, int n)
{
    std::vector<float> out (static_cast<std::size_t> (n));
    source.fill (out.data(), n);
    return out;
}

// The white values the source filters, from its documented starting state.
std::vector<double> whiteSequence (std::uint32_t state, std::size_t n)
{
    std::vector<double> white (n);
    for (auto& w : white)
        w = ond::Xorshift32::step (state);
    return white;
}

// Transfer from `in` to `out` at one frequency: the cross-spectrum over the
// input's power spectrum, averaged over Hann-windowed segments. For a linear
// filter fed with known input this is the filter's response itself, free of the
// scatter a periodogram of the output alone would have.
std::complex<double> transferAt (const std::vector<double>& in, const std::vector<float>& out, double hz,
    double rate, std::size_t segment)
{
    std::vector<double> window (segment);
    for (std::size_t i = 0; i < segment; ++i)
        window[i] = 0.5 - 0.5 * std::cos (2.0 * measure::kPi * static_cast<double> (i) / static_cast<double> (segment));

    std::complex<double> cross {}, power {};
    const std::complex<double> rotate = std::polar (1.0, -2.0 * measure::kPi * hz / rate);
    for (std::size_t start = 0; start + segment <= in.size(); start += segment)
    {
        std::complex<double> x {}, y {}, phasor { 1.0, 0.0 };
        for (std::size_t i = 0; i < segment; ++i)
        {
            x += window[i] * in[start + i] * phasor;
            y += window[i] * static_cast<double> (out[start + i]) * phasor;
            phasor *= rotate;
        }
        cross += std::conj (x) * y;
        power += std::norm (x);
    }
    return cross / power;
}

// A 65 Hz second-order high-pass (Q 1) and a 9 kHz one-pole low-pass, as analog
// prototypes, in dB.
double nominalResponseDb (double hz)
{
    const double x = hz / 65.0;
    const double highPass = x * x * x * x / ((1.0 - x * x) * (1.0 - x * x) + x * x);
    const double lowPass = 1.0 / (1.0 + (hz / 9000.0) * (hz / 9000.0));
    return 10.0 * std::log10 (highPass * lowPass);
}
} // namespace

//==============================================================================
namespace
{
struct RateCase
{
    double rate;
    double gain; // calibrated gain where known exactly, else 0
};

void PrintTo (const RateCase& c, std::ostream* os) { *os << c.rate << " Hz, gain " << c.gain; }

class NoiseAtRate : public ::testing::TestWithParam<RateCase>
{
};

class NoiseColourAtRate : public ::testing::TestWithParam<double>
{
};
} // namespace

INSTANTIATE_TEST_SUITE_P (Noise, NoiseAtRate,
    ::testing::Values (RateCase { 22050.0, 0.0 }, RateCase { 44100.0, 2.30499 },
        RateCase { 48000.0, 0.0 }, RateCase { 96000.0, 3.23332 },
        RateCase { 192000.0, 0.0 }),
    [] (const auto& caseInfo) { return std::to_string (static_cast<int> (caseInfo.param.rate)); });

TEST_P (NoiseAtRate, CalibratedToUnitRms)
{
    ond::NoiseSource source;
    source.prepare (GetParam().rate);
    if (GetParam().gain > 0.0)
    {
        EXPECT_NEAR (source.gain, GetParam().gain, 1e-5);
    }

    // The calibration runs on a sequence of its own; the audible one has the same level.
    const auto out = noiseBlock (source, 1 << 18);
    EXPECT_NEAR (measure::rms (out, 4096), 1.0, 0.02);
}

// Not 22050 Hz: there the one-pole's corner sits at 80 % of Nyquist and no longer
// resembles its analog prototype.
INSTANTIATE_TEST_SUITE_P (Noise, NoiseColourAtRate, ::testing::Values (44100.0, 48000.0, 96000.0, 192000.0),
    [] (const auto& caseInfo) { return std::to_string (static_cast<int> (caseInfo.param)); });

TEST_P (NoiseColourAtRate, SixtyFiveHertzHighPassAndNineKilohertzLowPass)
{
    const double rate = GetParam();
    ond::NoiseSource source;
    source.prepare (rate);
    // Segments of 4 s: the window's main lobe (+-0.5 Hz) is narrow beside the
    // high-pass slope even at 16 Hz.
    const auto segment = static_cast<std::size_t> (4.0 * rate);
    const auto out = noiseBlock (source, static_cast<int> (3 * segment));
    const auto white = whiteSequence (kFirstState, out.size());

    const double reference = std::abs (transferAt (white, out, 1000.0, rate, segment));
    const auto relativeDb = [&] (double hz) {
        return 20.0 * std::log10 (std::abs (transferAt (white, out, hz, rate, segment)) / reference);
    };

    struct Point
    {
        double hz;
        double tolerance; // dB; wider near 9 kHz, where the one-pole departs from its prototype at low rates
    };
    std::vector<Point> points { { 16.25, 0.2 }, { 32.5, 0.15 }, { 65.0, 0.1 }, { 130.0, 0.05 },
        { 300.0, 0.05 }, { 3000.0, 0.1 }, { 9000.0, 0.7 } };
    if (rate >= 96000.0)
        points.push_back ({ 18000.0, 0.7 }); // the 6 dB per octave slope, far enough below Nyquist
    for (const auto& p : points)
        EXPECT_NEAR (relativeDb (p.hz), nominalResponseDb (p.hz) - nominalResponseDb (1000.0), p.tolerance)
            << p.hz << " Hz";

    // The essentials in plain numbers: unity at the high-pass corner (Q 1), about
    // 24 dB down two octaves below it, about 3 dB down at the low-pass corner.
    EXPECT_NEAR (relativeDb (65.0), 0.0, 0.1);
    EXPECT_NEAR (relativeDb (16.25), -23.8, 0.2);
    EXPECT_NEAR (relativeDb (9000.0), -3.0, 0.7);
}

//==============================================================================
TEST (NoiseSource, FirstSampleComesFromTheConstructedState)
{
    // xorshift32 one step from 0xa5eed123, read as a signed fraction in single precision.
    std::uint32_t s = kFirstState;
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    const double white = static_cast<double> (static_cast<float> (static_cast<std::int32_t> (s)) * 4.656612873077393e-10f);

    ond::NoiseSource source;
    source.prepare (48000.0);
    const auto first = noiseBlock (source, 1);

    // From rest, the first output is the white value through the two filters' direct gains.
    const double w = 2.0 * measure::kPi * 65.0 / 48000.0;
    const double b0 = (1.0 + std::cos (w)) / 2.0 / (1.0 + std::sin (w) / 2.0);
    const double lowPass = 1.0 - std::exp (-2.0 * measure::kPi * 9000.0 / 48000.0);
    EXPECT_FLOAT_EQ (first[0], static_cast<float> (white * b0 * lowPass * source.gain));
    EXPECT_EQ (source.state, s);
}

TEST (NoiseSource, ReactivationKeepsGainAndContinuesTheSequence)
{
    ond::NoiseSource source;
    source.prepare (48000.0);
    const double gain = source.gain;
    const auto before = noiseBlock (source, 256);
    const std::uint32_t state = source.state;

    source.prepare (48000.0);
    EXPECT_EQ (source.gain, gain);
    EXPECT_EQ (source.state, state);
    const auto after = noiseBlock (source, 256);

    // Not restarted: the block after re-activation is what a source that only had
    // its filters cleared plays next, not the opening block again.
    ond::NoiseSource twin;
    twin.prepare (48000.0);
    noiseBlock (twin, 256);
    twin.clearFilters();
    EXPECT_EQ (noiseBlock (twin, 256), after);
    EXPECT_NE (after, before);

    // The calibration does not depend on where the sequence stands.
    ond::NoiseSource fresh;
    fresh.prepare (96000.0);
    source.prepare (96000.0);
    EXPECT_EQ (source.gain, fresh.gain);
}

//==============================================================================
// In the voice: the render fills the scratch block with the source's next samples,
// and only while the voice sounds.
TEST (NoiseInVoice, SequenceRunsOnlyWhileTheVoiceSounds)
{
    rig::Voice v (48000.0, 1u, 128);
    ond::NoiseSource twin;
    twin.prepare (48000.0);

    v.render (1000); // silent before any note
    EXPECT_EQ (v.synth->noise.state, kFirstState);

    v.patch().ampRelease = 0.0;
    v.noteOn (60);
    v.render (100);
    const std::vector<float> first (v.synth->noiseScratch.begin(), v.synth->noiseScratch.begin() + 100);
    EXPECT_EQ (first, noiseBlock (twin, 100));

    // Every render of the release tail sounds and takes its noise.
    v.noteOff();
    int tail = 0;
    for (; v.voice().isSounding(); ++tail)
        v.render (1);
    noiseBlock (twin, tail);
    const std::uint32_t atSilence = v.synth->noise.state;
    EXPECT_EQ (atSilence, twin.state);
    v.render (48000);
    EXPECT_EQ (v.synth->noise.state, atSilence);

    // The next note continues where the sound stopped.
    v.noteOn (60);
    v.render (100);
    const std::vector<float> resumed (v.synth->noiseScratch.begin(), v.synth->noiseScratch.begin() + 100);
    EXPECT_EQ (resumed, noiseBlock (twin, 100));

    // A reset clears the filters and keeps the generator where it is.
    v.synth->reset();
    twin.clearFilters();
    EXPECT_EQ (v.synth->noise.state, twin.state);
    v.noteOn (60);
    v.render (100);
    const std::vector<float> afterReset (v.synth->noiseScratch.begin(), v.synth->noiseScratch.begin() + 100);
    EXPECT_EQ (afterReset, noiseBlock (twin, 100));
}

// The noise's level at the filter input, read through a wide-open filter: a 1 kHz
// sine stands in for the noise block, so the level is measured exactly. Each
// revision's path (the noise interpolated to twice the rate, or at the base rate)
// must deliver the same level.
namespace
{
struct NoiseLevelCase
{
    double knob;
    double law; // the mixer's noise law, before the 1.1515 trim and the unit's tolerance
};

void PrintTo (const NoiseLevelCase& c, std::ostream* os) { *os << "knob " << c.knob << ", law " << c.law; }

class NoiseLevelInVoice : public ::testing::TestWithParam<NoiseLevelCase>
{
};
} // namespace

INSTANTIATE_TEST_SUITE_P (Noise, NoiseLevelInVoice,
    ::testing::Values (NoiseLevelCase { 0.0, 0.0 },
        NoiseLevelCase { 0.05, 0.5 * 0.10115794542598988 * 0.1704 },
        NoiseLevelCase { 0.1, 0.10115794542598988 * 0.1704 },
        NoiseLevelCase { 0.3, 0.28840315031266056 * 0.1704 }, // -10.8 dB
        NoiseLevelCase { 0.5, 0.50118723362727224 * 0.1704 }, // -6 dB
        NoiseLevelCase { 1.0, 0.1704 }),
    [] (const auto& caseInfo) { return "Knob" + std::to_string (static_cast<int> (std::lround (100.0 * caseInfo.param.knob))) + "Percent"; });

TEST_P (NoiseLevelInVoice, MixesTheNoiseAtItsLawTimesTrimAndTolerance)
{
    struct Revision
    {
        std::uint8_t rq, eco;
    };
    for (const auto revision : { Revision { 1, 0 }, Revision { 0, 0 }, Revision { 0, 1 } }) // factor 4, 2, 1
    {
        rig::Voice v (48000.0, 3u); // a unit whose noise level is 0.9 % above nominal
        auto& p = v.patch();
        p.rq = revision.rq;
        p.eco = revision.eco;
        p.mixOscA = 0.0;
        p.mixOscB = 0.0;
        p.mixNoise = GetParam().knob;
        rig::openFilterInstantAmplifier (p);
        p.filtKbdAmount = 0.0;
        p.vintageAmount = 0.0;
        p.cutoffCeilingHz = 20000.0;
        v.prepare (48000.0);
        v.noteOn (60);

        constexpr int n = 24000;
        std::vector<float> sine (n), out (n);
        for (int i = 0; i < n; ++i)
            sine[static_cast<std::size_t> (i)] = static_cast<float> (std::sin (2.0 * measure::kPi * 1000.0 * i / 48000.0));
        v.synth->updateVoiceInputs();
        v.voice().processBlock (out.data(), n, sine.data());

        const std::vector<float> settled (out.begin() + 8000, out.end());
        const double amplitude = measure::toneAmplitude (settled, 1000.0, 48000.0);
        // Mixer scale 0.57899, amplifier 0.9 at the top sustain level 0.9999, the unit's amplifier tolerance.
        const OndrixVoice& voice = v.voice();
        ASSERT_GT (std::abs (voice.mixLevelTol[2] - 1.0), 0.005);
        const double expected = GetParam().law * 1.1515 * voice.mixLevelTol[2] * 0.57899 * 0.9 * 0.9999 * voice.vcaGainTol;
        SCOPED_TRACE ("rq " + std::to_string (revision.rq) + " eco " + std::to_string (revision.eco));
        if (expected == 0.0)
        {
            EXPECT_LT (amplitude, 1e-5);
        }
        else
        {
            EXPECT_NEAR (amplitude / expected, 1.0, 0.003);
        }
    }
}

// The real noise: nothing of it reaches the output at a level of 0, and it
// sounds at the calibrated level otherwise.
TEST (NoiseInVoice, ZeroLevelMixesNoNoise)
{
    const auto play = [] (double level) {
        rig::Voice v (48000.0, 4242u);
        auto& p = v.patch();
        p.mixOscA = 0.0;
        p.mixOscB = 0.0;
        p.mixNoise = level;
        rig::openFilterInstantAmplifier (p);
        v.prepare (48000.0);
        v.noteOn (60);
        return measure::rms (v.render (12000), 2400);
    };
    const double silent = play (0.0), audible = play (0.1);
    // About 0.1704 x 0.1012 x 1.1515 x 0.579 x 0.9 of unit-RMS noise.
    EXPECT_NEAR (audible, 0.0104, 0.0015);
    EXPECT_LT (silent, audible * 0.01); // only the filter's own dither remains
}
