// The modulation sources' amount laws, read from the pitch they give oscillator A:
// the filter envelope's amount with its 0.9 power, the LFO's squared amount and the
// scales of its three waveforms; oscillator B as a frequency modulator of A (the
// sidebands it puts on A, normalised per B waveform, linear in its amount); B's
// own blend controls; and a synced A blending on B's frequency. Expected values
// come from the laws themselves.

#include "EngineTestSupport.h"
#include "SignalMeasure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <vector>

namespace
{
using rig::kRate;
using rig::samples;
constexpr double kPi = measure::kPi;
constexpr double kSemitonesPerUnit = 32.4;

// Oscillator A's frequency in force at the end of the last sample, from its phase
// increment (four sub-steps per sample under the default filter).
double oscAHz (rig::Voice& v)
{
    EXPECT_EQ (v.voice().oscA.mode, 4);
    return v.voice().oscA.phaseInc * 4.0 * kRate;
}

// Note 45 plays A at -24 semitones; offsets are read against it.
constexpr int kNote = 45;
double offsetOf (rig::Voice& v)
{
    return rig::semitonesOf (oscAHz (v), v.voice().pitchScaleCents[0]) + 24.0;
}
} // namespace

// The filter envelope as a source: amount^0.9 times its level. Held at its sustain,
// the offset is steady; amounts below 1 tell the 0.9 power from a linear law.
TEST (ModulationLaw, FilterEnvelopeAmountToTheNineTenths)
{
    const double e = rig::filterSustainRead (0.8);
    for (const double amount : { 0.05, 0.2, 0.5, 1.0 })
    {
        auto v = rig::neutralVoice();
        auto& p = v.patch();
        p.oscASaw = 1;
        p.filtSustain = 0.8;
        p.mmFilEnvAmt = amount;
        p.mmFilEnvRoute = 1;
        p.mmToOscAFreq = 2;
        v.noteOn (kNote);
        v.render (samples (0.05));
        EXPECT_NEAR (offsetOf (v), kSemitonesPerUnit * std::pow (amount, 0.9) * e, 1e-6) << "amount " << amount;
    }
}

// The LFO as a source: its output times amount squared. Over one slow cycle, the
// lowest and highest offsets show each waveform's range: saw 0..1.4407 (unipolar),
// triangle +-0.7243, square 0..1.
TEST (ModulationLaw, LfoAmountSquaredAndWaveformScales)
{
    enum class Wave
    {
        saw,
        triangle,
        square
    };
    struct Case
    {
        Wave wave;
        double amount, low, high; // offsets in units of 32.4 x amount^2 semitones
    };
    const Case cases[] {
        { Wave::saw, 0.3, 0.0, 1.4407 },
        { Wave::saw, 0.7, 0.0, 1.4407 },
        { Wave::triangle, 0.3, -0.7243, 0.7243 },
        { Wave::triangle, 0.6, -0.7243, 0.7243 },
        { Wave::square, 0.4, 0.0, 1.0 },
    };
    // 0.04783 x 588.28^0.5 = 1.16 Hz: one cycle in 0.862 s.
    constexpr double kLfoKnob = 0.5;
    const double lfoHz = 0.04783 * std::pow (588.28, kLfoKnob);
    for (const auto& c : cases)
    {
        auto v = rig::neutralVoice();
        auto& p = v.patch();
        p.oscASaw = 1;
        p.lfoSaw = c.wave == Wave::saw;
        p.lfoTri = c.wave == Wave::triangle;
        p.lfoPulse = c.wave == Wave::square;
        p.lfoFreq = kLfoKnob;
        p.lfoBpmSync = 0;
        p.mmLfoAmt = c.amount;
        p.mmLfoRoute = 1;
        p.mmToOscAFreq = 2;
        v.noteOn (kNote);
        double low = 1e9, high = -1e9;
        for (int i = 0; i < samples (1.05 / lfoHz); ++i)
        {
            v.render (1);
            low = std::min (low, offsetOf (v));
            high = std::max (high, offsetOf (v));
        }
        const double unit = kSemitonesPerUnit * c.amount * c.amount;
        SCOPED_TRACE (testing::Message() << "wave " << static_cast<int> (c.wave) << " amount " << c.amount);
        EXPECT_NEAR (low, c.low * unit, 3e-4 * unit);
        EXPECT_NEAR (high, c.high * unit, 3e-4 * unit);
    }
}

// Oscillator B's blend controls, read from B after a sample: the modulation
// variant goes to the pure fundamental (24 octaves) whenever B is a source; the
// audio variant is lowered by 6.5 times B's self-modulation depth in octaves, only
// where B's own output reaches its own frequency.
TEST (ModulationLaw, OscillatorBBlendControls)
{
    struct Case
    {
        int toOscBFreq, route;
        double wheel, amount;
        double selfFactor; // share of the B source that reaches B's frequency
    };
    const Case cases[] {
        { 1, 0, 1.0, 0.5, 0.0 },   // Off
        { 3, 1, 0.0, 0.5, 1.0 },   // Both, Direct route
        { 3, 0, 0.25, 0.5, 0.25 }, // Both, Wheel route through the wheel
        { 0, 0, 0.5, 0.3, 0.5 },   // Wheel destination, Wheel route
        { 0, 1, 1.0, 0.3, 0.0 },   // Wheel destination, Direct route: not reached
        { 2, 1, 0.0, 0.2, 1.0 },   // Direct destination, Direct route
        { 2, 0, 1.0, 0.2, 0.0 },   // Direct destination, Wheel route: not reached
        { 2, 1, 0.0, 2.0, 1.0 },   // beyond the knob: limited to 24 octaves
        { 2, 1, 0.0, -0.5, 1.0 },  // below 0: limited to 0, and no source at all
        { 2, 1, 0.0, 0.0, 1.0 },
    };
    for (const auto& c : cases)
    {
        auto v = rig::neutralVoice();
        auto& p = v.patch();
        p.oscBSaw = 1;
        p.mmOscBAmt = c.amount;
        p.mmOscBRoute = c.route;
        p.mmToOscBFreq = c.toOscBFreq;
        v.synth->modWheel = c.wheel;
        v.noteOn (kNote);
        v.render (8);
        const double depthOctaves = c.selfFactor * c.amount * kSemitonesPerUnit / 12.0;
        SCOPED_TRACE (testing::Message() << "dest " << c.toOscBFreq << " route " << c.route << " wheel " << c.wheel
                                         << " amount " << c.amount);
        EXPECT_NEAR (v.voice().oscB.blendOctaves, std::clamp (6.5 * depthOctaves, 0.0, 24.0), 1e-12);
        EXPECT_EQ (v.voice().oscB.modBlendOctaves, c.amount > 0.0 ? 24.0 : 0.0);
    }
}

namespace
{
// One component of a render around the frequency f: the window-weighted amplitude.
struct Spectrum
{
    std::vector<double> windowed;
    double at (double hz) const { return measure::goertzelAmplitude (windowed, hz, kRate); }
};

Spectrum spectrumOf (const std::vector<float>& x, double fromSeconds)
{
    return { measure::blackmanHarris (std::vector<float> (x.begin() + samples (fromSeconds), x.end())) };
}

// Fundamental amplitudes of unit saw, triangle and square, with the phase each has
// against the saw (the triangle's fundamental is a cosine where the others are sines).
constexpr double kSawFundamental = 2.0 / kPi;
constexpr double kTriFundamental = 8.0 / (kPi * kPi);
constexpr double kSquareFundamental = 4.0 / kPi;

// Oscillator A's saw in the mix and B's saw off the keyboard, heard nowhere
// unless a test routes it: the carrier and modulator (or master) of the tests below.
rig::Voice carrierAndModulatorB()
{
    auto v = rig::oscAVoice (rig::Wave::saw, 0.3);
    v.patch().oscBSaw = 1;
    v.patch().oscBKbd = 0;
    return v;
}
} // namespace

// Oscillator B at 110 Hz frequency-modulates A at 880 Hz. A's pitch swings by
// D = 32.4 x amount x norm x (amplitude of the summed fundamentals of B's waveforms)
// semitones, norm = count / (sum of the fundamental amplitudes), so that a single
// waveform swings by exactly 32.4 x amount. The first sidebands against the carrier
// give the index: J1(beta) / J0(beta), beta = 880 (2^(D/12) - 2^(-D/12)) / 2 / 110
// for this exponential swing (the first-order deviation).
TEST (OscillatorBModulator, SidebandsOnAFollowTheNormalisedFundamental)
{
    struct Case
    {
        bool saw, tri, square;
        double amount;
        int route; // 0 Wheel (wheel 0.5), 1 Direct
    };
    const Case cases[] {
        { true, false, false, 0.01, 1 },
        { false, true, false, 0.01, 1 },
        { false, false, true, 0.01, 1 },
        { true, false, false, 0.02, 1 },
        { true, true, false, 0.01, 1 },
        { false, true, true, 0.01, 1 },
        { true, false, true, 0.01, 1 },
        { true, true, true, 0.008, 1 },
        { false, false, true, 0.02, 0 },
    };
    for (const auto& c : cases)
    {
        auto v = carrierAndModulatorB();
        auto& p = v.patch();
        p.oscBSaw = c.saw;
        p.oscBTri = c.tri;
        p.oscBPulse = c.square;
        p.oscBFreq = -24.0; // 110 Hz, B itself not in the mix
        p.mmOscBAmt = c.amount;
        p.mmOscBRoute = c.route;
        p.mmToOscAFreq = c.route == 0 ? 0 : 2;
        v.synth->modWheel = 0.5;
        v.noteOn (81); // A at 880 Hz

        // The summed fundamental as a phasor: saw and square in phase, triangle in quadrature.
        const std::complex<double> sum = (c.saw ? kSawFundamental : 0.0) + (c.square ? kSquareFundamental : 0.0)
                                         + std::complex<double> (0.0, c.tri ? kTriFundamental : 0.0);
        const int count = int (c.saw) + int (c.tri) + int (c.square);
        const double norm = count / ((c.saw ? kSawFundamental : 0.0) + (c.tri ? kTriFundamental : 0.0) + (c.square ? kSquareFundamental : 0.0));
        const double depth = kSemitonesPerUnit * c.amount * (c.route == 0 ? 0.5 : 1.0) * norm * std::abs (sum);

        const double fa = rig::pitchHz (12.0, v.voice().pitchScaleCents[0]);
        const double fb = rig::pitchHz (-24.0, v.voice().pitchScaleCents[1]);
        const double beta = fa * (std::exp2 (depth / 12.0) - std::exp2 (-depth / 12.0)) / 2.0 / fb;
        const double expected = std::cyl_bessel_j (1.0, beta) / std::cyl_bessel_j (0.0, beta);

        const auto x = v.render (samples (1.1));
        const auto s = spectrumOf (x, 0.1);
        const double measured = 0.5 * (s.at (fa + fb) + s.at (fa - fb)) / s.at (fa);
        SCOPED_TRACE (testing::Message() << "B saw " << c.saw << " tri " << c.tri << " square " << c.square
                                         << " amount " << c.amount << " route " << c.route);
        EXPECT_NEAR (measure::toDb (measured / expected), 0.0, 0.1) << "depth " << depth << " semitones";
    }
}

// With B as no source (amount 0) A carries no sidebands at B's spacing at all.
TEST (OscillatorBModulator, NoAmountNoSidebands)
{
    auto v = carrierAndModulatorB();
    auto& p = v.patch();
    p.oscBFreq = -24.0;
    p.mmOscBRoute = 1;
    p.mmToOscAFreq = 2;
    v.noteOn (81);
    const auto x = v.render (samples (1.1));
    const auto s = spectrumOf (x, 0.1);
    const double fa = rig::pitchHz (12.0, v.voice().pitchScaleCents[0]);
    const double fb = rig::pitchHz (-24.0, v.voice().pitchScaleCents[1]);
    EXPECT_LT (measure::toDb (s.at (fa + fb) / s.at (fa)), -90.0);
}

// A synced oscillator A takes its fundamental blend from B's frequency: A at
// 7.9 kHz restarted by B at 440 Hz keeps its full synced saw (blend 0 at 440 Hz),
// so the band around twice A's frequency is about half as strong as the band
// around A's frequency (a saw's second harmonic). Unsynced, A at 7.9 kHz is past
// the blend's upper threshold (7500 Hz with four sub-steps) and is a pure sine.
TEST (SyncedOscillatorA, BlendsOnOscillatorBsFrequency)
{
    const auto bandRatio = [] (bool sync) {
        auto v = carrierAndModulatorB(); // B only restarts A
        auto& p = v.patch();
        p.sync = sync ? 1 : 0;
        p.oscAFreq = 0.0;
        v.noteOn (69 + 48 + 1); // A at 440 x 2^(49/12) = 7.9 kHz
        const auto x = v.render (samples (0.6));
        const auto s = spectrumOf (x, 0.1);
        const double fa = rig::pitchHz (49.0, v.voice().pitchScaleCents[0]);
        // Synced, the spectrum is harmonics of 440 Hz: sum the power of the ones near fa and 2 fa.
        const auto band = [&] (double centre) {
            double power = 0.0;
            if (! sync)
                return s.at (centre);
            for (int k = static_cast<int> (std::floor ((centre - 700.0) / 440.0)); k * 440.0 <= centre + 700.0; ++k)
                power += std::pow (s.at (k * 440.0), 2.0);
            return std::sqrt (power);
        };
        return band (2.0 * fa) / band (fa);
    };
    EXPECT_GT (measure::toDb (bandRatio (true)), -12.0);
    EXPECT_LT (measure::toDb (bandRatio (false)), -60.0);
}

// Per sample, A's first two sub-steps run at the pitch of B's first twice-rate
// modulation value of the previous sample and the last two at its second:
// read from A's phase advance and its final increment, against B's two values
// (its pure fundamental, normalised: 2/pi for the saw alone).
TEST (OscillatorBModulator, EachHalfSampleFollowsItsOwnModulationValue)
{
    auto v = carrierAndModulatorB();
    auto& p = v.patch();
    p.oscBFreq = 24.0; // 1760 Hz: the two halves of a sample differ clearly
    p.mmOscBAmt = 0.05;
    p.mmOscBRoute = 1;
    p.mmToOscAFreq = 2;
    v.noteOn (kNote);
    v.render (64);
    const double subRate = 4.0 * kRate;
    const double scale = v.voice().pitchScaleCents[0];
    double largestStep = 0.0;
    for (int i = 0; i < 400; ++i)
    {
        const double first = v.voice().oscBModFirst, second = v.voice().oscBModSecond;
        const double phaseBefore = v.voice().oscA.phase;
        v.render (1);
        const double incEnd = v.voice().oscA.phaseInc;
        double advance = v.voice().oscA.phase - phaseBefore;
        advance -= std::floor (advance);
        const double incStart = (advance - 2.0 * incEnd) / 2.0;
        const double norm = 1.0 / kSawFundamental;
        EXPECT_NEAR (rig::semitonesOf (incStart * subRate, scale) + 24.0, kSemitonesPerUnit * 0.05 * norm * first, 1e-6) << i;
        EXPECT_NEAR (rig::semitonesOf (incEnd * subRate, scale) + 24.0, kSemitonesPerUnit * 0.05 * norm * second, 1e-6) << i;
        largestStep = std::max (largestStep, std::abs (second - first));
    }
    // B's fundamental moves by up to 2/pi x 2 sin(pi 1760 / 96000) = 0.073 within a sample.
    EXPECT_GT (largestStep, 0.06);
}
