// The mixer and the filter-rate paths, measured: velocity and the mixer's
// waveform weights and level tolerances from the output's components; the
// ceiling low-pass's glide, design limits and response; and the twice-rate path
// read from the voice's own rings (the three smoothing stages' response, the
// noise interpolation's and the four-times path's images).

#include "EngineTestSupport.h"
#include "Halfband.h"
#include "SignalMeasure.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <cstdint>
#include <vector>

namespace
{
using rig::kRate;
using rig::kSeed;
using rig::samples;
constexpr double kPi = measure::kPi;

// Amplitude of one component of a held note's output after a settling time.
double componentOf (const std::vector<float>& x, double hz, double settleSeconds = 0.1)
{
    const std::vector<float> tail (x.begin() + samples (settleSeconds), x.end());
    return measure::toneAmplitude (tail, hz, kRate);
}
} // namespace

//==============================================================================
// Levels

// The amplifier's gain is proportional to the note's velocity: at low level
// (where the amplifier's soft clip is linear) the output scales by the velocity.
TEST (MixerLevels, VelocityScalesTheOutput)
{
    const auto levelAt = [] (double velocity) {
        auto v = rig::oscAVoice (rig::Wave::triangle, 0.2);
        v.noteOn (57, velocity);
        const auto x = v.render (samples (0.4));
        return componentOf (x, rig::pitchHz (-12.0, v.voice().pitchScaleCents[0]));
    };
    const double full = levelAt (1.0);
    ASSERT_GT (full, 0.01);
    for (const double velocity : { 0.8, 0.5, 0.25, 0.1, 1.0 / 127.0 })
        EXPECT_NEAR (levelAt (velocity) / full, velocity, 2e-4 * velocity) << "velocity " << velocity;
}

// Each waveform alone: the output's fundamental is the waveform's weight in its
// oscillator's sum times its fundamental amplitude times the oscillator's knob
// and level tolerance. A: saw 1, triangle 1, pulse 0.7257; B: saw 0.7704,
// triangle 0.869, pulse 0.5726. Fundamentals of unit waves: saw 2/pi,
// triangle 8/pi^2, square 4/pi.
TEST (MixerLevels, WaveformWeights)
{
    struct Case
    {
        const char* name;
        bool oscA;
        int wave; // 0 saw, 1 triangle, 2 square
        double weight;
    };
    const Case cases[] {
        { "A saw", true, 0, 1.0 },
        { "A triangle", true, 1, 1.0 },
        { "A pulse", true, 2, 0.7257 },
        { "B saw", false, 0, 0.7704 },
        { "B triangle", false, 1, 0.869 },
        { "B pulse", false, 2, 0.5726 },
    };
    const double fundamental[] { 2.0 / kPi, 8.0 / (kPi * kPi), 4.0 / kPi };
    constexpr double kKnob = 0.25;

    double reference = 0.0; // output per unit of expected fundamental
    for (const auto& c : cases)
    {
        auto v = rig::neutralVoice();
        auto& p = v.patch();
        std::uint8_t* switches[2][3] { { &p.oscASaw, &p.oscATri, &p.oscAPulse }, { &p.oscBSaw, &p.oscBTri, &p.oscBPulse } };
        *switches[c.oscA ? 0 : 1][c.wave] = 1;
        (c.oscA ? p.mixOscA : p.mixOscB) = kKnob;
        p.oscBFreq = 0.0; // both oscillators at 220 Hz
        v.noteOn (57);
        const auto x = v.render (samples (0.4));
        const auto osc = c.oscA ? 0u : 1u;
        const double measured = componentOf (x, rig::pitchHz (-12.0, v.voice().pitchScaleCents[osc]));
        const double expected = c.weight * fundamental[c.wave] * kKnob * v.voice().mixLevelTol[osc];
        if (reference == 0.0)
            reference = measured / expected;
        EXPECT_NEAR (measured / expected / reference, 1.0, 5e-4) << c.name;
    }
}

// Each source's level tolerance scales that source alone.
TEST (MixerLevels, LevelToleranceScalesItsOwnSource)
{
    enum Source
    {
        a,
        b,
        noise
    };
    const auto levelOf = [] (Source source, int tolerated) {
        auto v = rig::neutralVoice();
        auto& p = v.patch();
        p.oscASaw = p.oscBSaw = 1;
        p.oscBFreq = -12.0;
        p.mixOscA = source == a ? 0.3 : 0.0;
        p.mixOscB = source == b ? 0.3 : 0.0;
        p.mixNoise = source == noise ? 0.3 : 0.0;
        v.voice().mixLevelTol = { 1.0, 1.0, 1.0 };
        if (tolerated >= 0)
            v.voice().mixLevelTol[static_cast<std::size_t> (tolerated)] = 1.25;
        v.noteOn (57);
        return measure::rms (v.render (samples (0.3)), static_cast<std::size_t> (samples (0.1)));
    };
    for (const Source source : { a, b, noise })
    {
        const double nominal = levelOf (source, -1);
        ASSERT_GT (nominal, 0.005);
        for (int tolerated = 0; tolerated < 3; ++tolerated)
            EXPECT_NEAR (levelOf (source, tolerated) / nominal, tolerated == source ? 1.25 : 1.0, 1e-3)
                << "source " << source << " tolerance " << tolerated;
    }
}

//==============================================================================
// Cutoff ceiling

// The ceiling frequency glides towards its target with a 15 ms time constant,
// from the first sounding sample's snap onto the target.
TEST (CutoffCeiling, GlidesWithFifteenMillisecondsAfterSnappingOnTheFirstSample)
{
    auto v = rig::oscAVoice (rig::Wave::saw, 0.2);
    auto& p = v.patch();
    p.cutoffCeilingHz = 15000.0;
    v.noteOn (60);
    v.render (1);
    EXPECT_EQ (v.voice().ceiling2x.smoothedHz, 15000.0);
    EXPECT_EQ (v.voice().ceiling2x.designedHz, 15000.0);

    p.cutoffCeilingHz = 11500.0;
    int done = 0;
    for (const double ms : { 1.0, 15.0, 45.0 })
    {
        const int n = samples (ms / 1000.0);
        v.render (n - done);
        done = n;
        const double expected = 11500.0 + 3500.0 * std::exp (-(ms / 1000.0) / 0.015);
        EXPECT_NEAR (v.voice().ceiling2x.smoothedHz, expected, 0.01) << ms << " ms";
        // Redesigned whenever it has moved by more than 0.1 %.
        EXPECT_LE (std::abs (v.voice().ceiling2x.designedHz - expected), 0.001 * v.voice().ceiling2x.designedHz + 0.01);
    }
}

// Design limits: the twice-rate ceiling follows the target up to 0.45 times its
// rate; the eco path's is capped at 12 kHz; a target under 1 kHz is designed at 1 kHz.
TEST (CutoffCeiling, DesignLimitsOfBothPaths)
{
    struct Case
    {
        double rate, target;
        bool eco;
        double designed;
    };
    const Case cases[] {
        { 44100.0, 20000.0, false, 20000.0 },
        { 22050.0, 20000.0, false, 0.45 * 44100.0 },
        { 44100.0, 20000.0, true, 12000.0 },
        { 48000.0, 11500.0, true, 11500.0 },
        { 48000.0, 800.0, false, 1000.0 },
        { 48000.0, 800.0, true, 1000.0 },
        { 22050.0, 20000.0, true, 0.45 * 22050.0 },
    };
    for (const auto& c : cases)
    {
        auto v = rig::neutralVoice (c.rate);
        auto& p = v.patch();
        p.eco = c.eco ? 1 : 0;
        v.prepare (c.rate);
        p.oscASaw = 1;
        p.mixOscA = 0.2;
        p.cutoffCeilingHz = c.target;
        v.noteOn (60);
        v.render (16);
        const auto& ceiling = c.eco ? v.voice().ceiling1x : v.voice().ceiling2x;
        EXPECT_EQ (v.voice().activeFilter.factor == 1, c.eco);
        EXPECT_NEAR (ceiling.designedHz, c.designed, 1e-9) << c.rate << " Hz, target " << c.target << " eco " << c.eco;
    }
}

// The low-pass itself: two identical Butterworth sections (Q 1/sqrt 2, bilinear),
// so the gain is 1 / (1 + (tan(pi f / rate) / tan(pi fc / rate))^4) and exactly
// -6.02 dB at the design frequency.
TEST (CutoffCeiling, ResponseOfTwoButterworthSections)
{
    constexpr double kDesignRate = 96000.0;
    for (const double fc : { 1000.0, 12000.0, 20000.0 })
        for (const double f : { 200.0, 0.5 * fc, fc, 1.5 * fc, 40000.0 })
        {
            OndrixVoice::CeilingLowpass lowpass;
            lowpass.glide (fc, 1.0, kDesignRate);
            std::vector<double> y (static_cast<std::size_t> (kDesignRate));
            for (std::size_t i = 0; i < y.size(); ++i)
                y[i] = lowpass.process (std::sin (2.0 * kPi * f * static_cast<double> (i) / kDesignRate));
            const std::vector<double> tail (y.begin() + 20000, y.end());
            const double ratio = std::tan (kPi * f / kDesignRate) / std::tan (kPi * fc / kDesignRate);
            const double expected = 1.0 / (1.0 + std::pow (ratio, 4.0));
            EXPECT_NEAR (measure::toDb (measure::toneAmplitude (tail, f, kDesignRate)), measure::toDb (expected), 0.01)
                << "fc " << fc << " f " << f;
        }
}

//==============================================================================
// Twice and four times the rate, read from the voice's rings after every sample

namespace
{
// The newest two samples of an up-sampling ring, earlier first.
std::array<double, 2> newestPair (const ond::HalfbandUp& ring)
{
    return { ring.ring[static_cast<std::size_t> ((ring.pos + 1) & 31)], ring.ring[static_cast<std::size_t> (ring.pos)] };
}

struct Capture
{
    std::vector<double> mixer2x;  // the oscillator part of the mix, input of the first smoothing stage
    std::vector<double> filter2x; // the twice-rate filter input (what the four-times interpolator was given)
    std::vector<double> filter4x; // the filter's output stage at four times the rate
};

Capture capture (rig::Voice& v, int n)
{
    Capture c;
    for (int i = 0; i < n; ++i)
    {
        v.render (1);
        for (const double x : newestPair (v.voice().smoothing2x[0]))
            c.mixer2x.push_back (x);
        for (const double x : newestPair (v.voice().up4x))
            c.filter2x.push_back (x);
        const auto& d = v.voice().activeFilter.decimFirst;
        for (int k = 4; k >= 1; --k)
            c.filter4x.push_back (d.ring[static_cast<std::size_t> ((d.writeIndex - k) & 63)]);
    }
    return c;
}

// Response of one smoothing stage at w radians per twice-rate sample: the mean
// of the up-sampling step's two results, 0.5 x (sample of age 15) + the
// half-band dot over ages j and 31 - j.
std::complex<double> smoothingStage (double w)
{
    std::complex<double> h = 0.5 * std::polar (1.0, -15.0 * w);
    for (std::size_t j = 0; j < 16; ++j)
        h += ond::Halfband2x::kCoeffs[j] * (std::polar (1.0, -w * double (j)) + std::polar (1.0, -w * double (31 - j)));
    return h;
}

// Two RBJ low-pass sections of Q 1/sqrt 2 at fc for a design rate, at w.
std::complex<double> ceilingSections (double fc, double designRate, double w)
{
    const double w0 = 2.0 * kPi * fc / designRate, alpha = std::sin (w0) / std::sqrt (2.0), c = std::cos (w0);
    const std::complex<double> z1 = std::polar (1.0, -w), z2 = std::polar (1.0, -2.0 * w);
    const std::complex<double> h = ((1.0 - c) / 2.0 * (1.0 + 2.0 * z1 + z2)) / ((1.0 + alpha) - 2.0 * c * z1 + (1.0 - alpha) * z2);
    return h * h;
}

double bandPower (const std::vector<double>& windowed, double rate, double from, double to, double step)
{
    double power = 0.0;
    for (double f = from; f <= to; f += step)
        power += std::pow (measure::goertzelAmplitude (windowed, f, rate), 2.0);
    return power;
}
} // namespace

// From the mixer's oscillator part to the twice-rate filter input: three
// smoothing stages, the final mixer factor 0.57899 and the ceiling low-pass,
// measured on the harmonics of a 750 Hz saw. Together the stages keep DC and
// take about 2 dB off the base rate's Nyquist frequency.
TEST (TwiceRatePath, SmoothingStagesAndCeilingResponse)
{
    constexpr double kRate2x = 2.0 * kRate;
    EXPECT_NEAR (std::abs (smoothingStage (0.0)), 1.0, 1e-6);
    EXPECT_NEAR (measure::toDb (std::pow (std::abs (smoothingStage (kPi / 2.0)), 3.0)), -2.0, 0.1);

    auto v = rig::oscAVoice (rig::Wave::saw, 0.3);
    v.patch().cutoffCeilingHz = 20000.0;
    v.noteOn (78); // 739.99 Hz
    v.render (samples (0.05));
    const auto c = capture (v, samples (0.5));
    const auto in = measure::blackmanHarris (c.mixer2x);
    const auto out = measure::blackmanHarris (c.filter2x);
    const double f0 = rig::pitchHz (9.0, v.voice().pitchScaleCents[0]);
    for (int k = 1; f0 * k < 23000.0; k += 2)
    {
        const double f = f0 * k, w = 2.0 * kPi * f / kRate2x;
        const double expected = std::pow (std::abs (smoothingStage (w)), 3.0) * 0.57899
                                * std::abs (ceilingSections (20000.0, kRate2x, w));
        const double measured = measure::goertzelAmplitude (out, f, kRate2x) / measure::goertzelAmplitude (in, f, kRate2x);
        EXPECT_NEAR (measure::toDb (measured / expected), 0.0, 0.02) << "harmonic " << k << " at " << f << " Hz";
    }
}

// Noise reaches the twice-rate path interpolated by the half-band step: nothing
// of it is mirrored above the base rate's Nyquist frequency.
TEST (TwiceRatePath, NoiseInterpolationLeavesNoImages)
{
    constexpr double kRate2x = 2.0 * kRate;
    auto v = rig::neutralVoice();
    v.patch().mixNoise = 1.0;
    v.noteOn (60);
    v.render (samples (0.02));
    const auto c = capture (v, samples (0.25));
    const auto x = measure::blackmanHarris (c.filter2x);
    const double band = bandPower (x, kRate2x, 2000.0, 18000.0, 250.0);
    const double images = bandPower (x, kRate2x, 30000.0, 46000.0, 250.0);
    EXPECT_LT (measure::toDb (std::sqrt (images / band)), -60.0);
}

// The four-times path interpolates the twice-rate input by the same half-band
// step: the filter's four-times signal holds no images of the tone around the
// base rate or twice it (where a held or skipped value would put them).
TEST (FourTimesRatePath, InterpolationLeavesNoImages)
{
    constexpr double kRate4x = 4.0 * kRate;
    auto v = rig::oscAVoice (rig::Wave::triangle, 0.2);
    v.noteOn (81);
    ASSERT_EQ (v.voice().activeFilter.factor, 4);
    v.render (samples (0.02));
    const auto c = capture (v, samples (0.25));
    const auto x = measure::blackmanHarris (c.filter4x);
    const double f0 = rig::pitchHz (12.0, v.voice().pitchScaleCents[0]);
    const double tone = measure::goertzelAmplitude (x, f0, kRate4x);
    double image = 0.0;
    for (int k = 1; k < 40; k += 2)
    {
        for (const double centre : { kRate, 2.0 * kRate })
        {
            image = std::max (image, measure::goertzelAmplitude (x, centre - k * f0, kRate4x));
            image = std::max (image, measure::goertzelAmplitude (x, centre + k * f0, kRate4x));
        }
    }
    EXPECT_LT (measure::toDb (image / tone), -100.0);
}
