#include "EngineTestSupport.h"
#include "SignalMeasure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

namespace
{
constexpr double kPi = std::numbers::pi;
constexpr double kDrive = 0.2; // the voice's amplifier drive when warm

using rig::makeFilter;
using rig::nameOf;
using rig::Revision;

// Renders n host samples of signal(t), t in seconds. The inputs of host sample h
// sit at times h - (F - 1 - j) / F host samples, so the latest one is at h and
// the renders of every factor share one time axis.
template <typename Signal>
std::vector<double> render (OndrixFilter& f, double hostRate, int n, Signal signal, double cutoffHz, double resonance,
    double drive = kDrive, float gain = 1.0f)
{
    std::vector<double> out (static_cast<std::size_t> (n));
    const int factor = f.factor;
    double in[4] {};
    for (int h = 0; h < n; ++h)
    {
        for (int j = 0; j < factor; ++j)
            in[j] = signal ((h - static_cast<double> (factor - 1 - j) / factor) / hostRate);
        out[static_cast<std::size_t> (h)] = f.tick (in, cutoffHz, resonance, drive, gain);
    }
    return out;
}

double silence (double) { return 0.0; }

// Small-signal response in dB of four identical bilinear one-poles tuned to fc
// at the given rate, in a loop with feedback k: G^4 / (1 + k G^4).
double ladderDb (double freqHz, double fc, double rate, double k)
{
    const double ratio = std::tan (kPi * freqHz / rate) / std::tan (kPi * fc / rate);
    const std::complex<double> g = 1.0 / std::complex<double> (1.0, ratio);
    const std::complex<double> g4 = g * g * g * g;
    return measure::toDb (std::abs (g4 / (1.0 + k * g4)));
}

// The two half-band decimators lose 0.0056 dB each at low frequencies.
double decimatorsDb (int factor)
{
    const int stages = factor == 4 ? 2 : (factor == 2 ? 1 : 0);
    return stages * measure::toDb (0.999353841792);
}

// Level in dB, relative to the input amplitude, of a steady cosine at freqHz after
// settling, over a window that holds a whole number of cycles (0.5 s: any even
// frequency).
double responseDb (OndrixFilter& f, double hostRate, double freqHz, double cutoffHz, double resonance,
    double settleSeconds = 0.1, double windowSeconds = 0.5)
{
    constexpr double amplitude = 0.01; // small: the saturators stay linear even on a resonant peak
    const int settle = static_cast<int> (settleSeconds * hostRate);
    const int window = static_cast<int> (windowSeconds * hostRate);
    const auto out = render (
        f, hostRate, settle + window,
        [&] (double t) { return amplitude * std::cos (2.0 * kPi * freqHz * t); }, cutoffHz, resonance);
    const std::vector<double> steady (out.begin() + settle, out.end());
    return measure::toDb (measure::goertzelAmplitude (steady, freqHz, hostRate) / amplitude);
}
} // namespace

TEST (OndrixFilterSetup, FactorRule)
{
    struct Case
    {
        bool rq, eco;
        double hostRate;
        int factor;
    };
    const Case cases[] = {
        { true, false, 44100.0, 4 },
        { true, false, 48000.0, 4 },
        { true, false, 87999.0, 4 },
        { true, false, 88000.0, 2 },
        { true, false, 96000.0, 2 },
        { true, false, 192000.0, 2 },
        { false, false, 44100.0, 2 },
        { false, false, 192000.0, 2 },
        { false, true, 44100.0, 1 },
        { true, true, 48000.0, 1 },
        { false, true, 192000.0, 1 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (OndrixFilter::factorFor (c.rq, c.eco, c.hostRate), c.factor)
            << "rq " << c.rq << " eco " << c.eco << " at " << c.hostRate;
}

TEST (OndrixFilterSetup, PrepareSetsRateAndCurveOfTheFlags)
{
    // The three revisions' feedback-cap curves (Hz, largest feedback), as the
    // product documents them: written out here, so that a changed table fails.
    using Curve = std::array<double, 7>;
    const Curve standardHz { 6405.9, 7344.4, 10337.0, 11068.3, 13587.6, 14548.9, 35381.0 };
    const Curve standardK { 8.0, 5.0, 4.8, 4.2, 4.2, 3.95, 3.95 };
    const Curve rqHz { 11851.4, 12689.8, 21925.9, 23477.1, 30859.9, 33043.2, 35381.0 };
    const Curve rqK { 8.0, 6.0, 6.0, 4.8, 4.8, 4.3, 4.3 };
    const Curve ecoHz { 2298.0, 3020.0, 3970.0, 5218.0, 6859.0, 9016.0, 35381.0 };
    const Curve ecoK { 8.0, 6.5, 4.32, 4.2, 3.9, 3.6, 3.6 };
    struct Case
    {
        std::uint8_t rq, eco;
        const Curve& hz;
        const Curve& k;
    };
    const Case cases[] = {
        { 0, 0, standardHz, standardK },
        { 1, 0, rqHz, rqK },
        { 0, 1, ecoHz, ecoK },
        { 1, 1, ecoHz, ecoK }, // eco wins
    };
    for (const auto& c : cases)
    {
        OndrixFilter f;
        f.rq = c.rq;
        f.eco = c.eco;
        f.prepare (96000.0);
        EXPECT_EQ (f.rate, 96000.0);
        EXPECT_DOUBLE_EQ (f.maxHz, 40320.0);
        EXPECT_EQ (f.numPoints, 7);
        for (std::size_t i = 0; i < 7; ++i)
        {
            EXPECT_EQ (f.capHz[i], c.hz[i]) << "rq " << int (c.rq) << " eco " << int (c.eco) << " point " << i;
            EXPECT_EQ (f.capK[i], c.k[i]) << "rq " << int (c.rq) << " eco " << int (c.eco) << " point " << i;
        }
    }
}

// The block processing switches the revision of a running filter by reloading its
// curve alone: the sound carries on from the current state under the new cap.
TEST (OndrixFilterSetup, LoadCapCurveSwitchesRevisionWithoutClearingState)
{
    const double host = 48000.0;
    OndrixFilter f = makeFilter (Revision::standard, host);
    auto ringing = render (f, host, 24000, silence, 10000.0, 1.0);
    ASSERT_GT (measure::peak (ringing, 19200), 0.4); // standard caps at 4.82 here: it sings

    f.eco = 1;
    f.loadCapCurve();
    EXPECT_EQ (f.capK[0], 8.0); // the eco curve: 8 up to 2298 Hz, 3.6 from 9016 Hz
    EXPECT_EQ (f.capHz[0], 2298.0);
    EXPECT_EQ (f.capK[6], 3.6);
    EXPECT_NE (f.out, 0.0); // state kept

    const auto after = render (f, host, 24000, silence, 10000.0, 1.0);
    EXPECT_GT (std::abs (after[0]), 0.05);          // carries on without a break
    EXPECT_LT (measure::peak (after, 19200), 1e-3); // eco caps at 3.6: the oscillation dies
}

TEST (OndrixFilterResonance, KnobToFeedbackMap)
{
    struct Case
    {
        double knob, feedback;
    };
    const Case cases[] = {
        { -0.5, 0.0 },
        { 0.0, 0.0 },
        { 0.05, 0.2925 },
        { 0.1, 0.585 },
        { 0.25, 1.5705 },
        { 0.6, 3.775 },
        { 0.62, 3.8875 },
        { 0.64, 4.0 },
        { 0.67, 4.3335 },
        { 0.7, 4.667 },
        { 0.85, 6.222 },
        { 0.925, 7.111 },
        { 1.0, 8.0 },
        { 1.7, 8.0 },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (OndrixFilter::feedbackFromKnob (c.knob), c.feedback, 1e-12) << "knob " << c.knob;
}

TEST (OndrixFilterResonance, CapCurvesAndInputNormalisation)
{
    struct Case
    {
        Revision revision;
        double fc, cap;
    };
    const Case cases[] = {
        { Revision::standard, 100.0, 8.0 },
        { Revision::standard, 6405.9, 8.0 },
        { Revision::standard, 6875.15, 6.5 },
        { Revision::standard, 10337.0, 4.8 },
        { Revision::standard, 14000.0, 4.2 - 0.25 * (14000.0 - 13587.6) / (14548.9 - 13587.6) },
        { Revision::standard, 20000.0, 3.95 },
        { Revision::rq, 11851.4, 8.0 },
        { Revision::rq, 18000.0, 6.0 },
        { Revision::rq, 40000.0, 4.3 },
        { Revision::eco, 2000.0, 8.0 },
        { Revision::eco, 3970.0, 4.32 },
        { Revision::eco, 9016.0, 3.6 },
        { Revision::eco, 15000.0, 3.6 },
    };
    for (const auto& c : cases)
    {
        const OndrixFilter f = makeFilter (c.revision, 96000.0);
        EXPECT_NEAR (f.feedbackCap (c.fc), c.cap, 1e-9) << nameOf (c.revision) << " at " << c.fc;
    }

    // Full resonance at 10337 Hz, standard: 8 is capped to 4.8 and the input is
    // scaled by 5.8 / 9 to keep the uncapped loop's level.
    OndrixFilter f = makeFilter (Revision::standard, 48000.0);
    const double in[2] {};
    f.tick (in, 10337.0, 1.0, kDrive, 1.0f);
    EXPECT_DOUBLE_EQ (f.resNorm, 5.8 / 9.0);
    f.tick (in, 10337.0, 0.5, kDrive, 1.0f);
    EXPECT_EQ (f.resNorm, 1.0);
}

// Cutoff and resonance laws: with small signals the ladder must be four bilinear
// one-poles tuned to the cutoff (at the filter's own rate) in a loop with the
// expected feedback. At the cutoff each pole gives -3 dB and -45 degrees, so the
// open ladder is at -12.04 dB there and feedback k moves that to 1 / (4 - k).
TEST (OndrixFilterResponse, MatchesBilinearLadderForEveryRevisionAndFactor)
{
    struct Case
    {
        Revision revision;
        double hostRate, fc, resonance;
        double feedback; // expected loop feedback
        double normDb;   // expected input normalisation
    };
    const double capNormDb = measure::toDb (4.6 / 4.775); // eco at 10 kHz: 3.775 capped to 3.6
    const Case cases[] = {
        { Revision::standard, 48000.0, 1000.0, 0.0, 0.0, 0.0 },
        { Revision::standard, 48000.0, 1000.0, 0.3, 1.912, 0.0 },
        { Revision::standard, 44100.0, 4000.0, 0.5, 3.259, 0.0 },
        { Revision::standard, 96000.0, 12000.0, 0.0, 0.0, 0.0 },
        { Revision::rq, 48000.0, 248.0, 0.0, 0.0, 0.0 },
        { Revision::rq, 48000.0, 4000.0, 0.5, 3.259, 0.0 },
        { Revision::rq, 96000.0, 12000.0, 0.3, 1.912, 0.0 },
        { Revision::eco, 48000.0, 1000.0, 0.0, 0.0, 0.0 },
        { Revision::eco, 44100.0, 4000.0, 0.3, 1.912, 0.0 },
        { Revision::eco, 48000.0, 12000.0, 0.0, 0.0, 0.0 },
        { Revision::eco, 48000.0, 10000.0, 0.6, 3.6, capNormDb },
    };
    for (const auto& c : cases)
    {
        for (const double ratio : { 0.25, 0.5, 1.0, 2.0 })
        {
            const double freq = ratio * c.fc;
            if (freq > 0.45 * c.hostRate)
                continue;
            OndrixFilter f = makeFilter (c.revision, c.hostRate);
            const double measured = responseDb (f, c.hostRate, freq, c.fc, c.resonance);
            const double expected = c.normDb + ladderDb (freq, c.fc, f.rate, c.feedback) + decimatorsDb (f.factor);
            EXPECT_NEAR (measured, expected, 0.02)
                << nameOf (c.revision) << " x" << f.factor << " at " << c.hostRate << " Hz, fc " << c.fc
                << ", resonance " << c.resonance << ", measured at " << freq << " Hz";
        }
    }

    // The plain statement of the cutoff law: an open ladder is 12.04 dB down at fc.
    OndrixFilter f = makeFilter (Revision::standard, 48000.0);
    EXPECT_NEAR (responseDb (f, 48000.0, 2000.0, 2000.0, 0.0), measure::toDb (0.25) + decimatorsDb (2), 0.02);
}

// The component tolerances: each stage tuned to fc x cutoffScale x its own scale,
// the feedback scaled by resScale, the saturator's level set by the gain pair,
// and the bias offset cancelled behind each saturator.
TEST (OndrixFilterResponse, ToleranceFieldsTuneStagesFeedbackAndLevel)
{
    const double host = 48000.0;
    const double fc = 2000.0;
    const std::array<double, 4> stageScale { 0.96, 1.0, 1.03, 1.045 };
    // Unequal stage gains and offsets must not change the small-signal response;
    // a stage reading another stage's gain or offset would.
    const std::array<double, 4> gainFactor { 0.97, 1.04, 0.95, 1.02 };
    const auto detuned = [&] {
        OndrixFilter f = makeFilter (Revision::standard, host);
        f.stageScale = stageScale;
        f.cutoffScale = 1.02;
        f.resScale = 1.02;
        for (std::size_t s = 0; s < 4; ++s)
        {
            f.gainIn[s] = 1.0 / (0.47781 * gainFactor[s]);
            f.gainOut[s] = 1.0 / f.gainIn[s];
            f.bias[s] = 0.012 + 0.005 * static_cast<double> (s);
            f.biasOut[s] = f.bias[s] / std::pow (std::pow (f.bias[s], 4.0) + 1.0, 0.25);
        }
        return f;
    };
    for (const double freq : { 1000.0, 2000.0, 4000.0 })
    {
        OndrixFilter f = detuned();
        std::complex<double> g4 = 1.0;
        for (const double s : stageScale)
            g4 /= std::complex<double> (1.0, std::tan (kPi * freq / f.rate) / std::tan (kPi * fc * 1.02 * s / f.rate));
        const double k = 3.259 * 1.02;
        const double expected = measure::toDb (std::abs (g4 / (1.0 + k * g4))) + decimatorsDb (f.factor);
        EXPECT_NEAR (responseDb (f, host, freq, fc, 0.5), expected, 0.02) << freq;
    }

    // A stage gain factor of 1.05 (gainIn / 1.05, gainOut x 1.05) raises the
    // saturators' ceiling and with it the self-oscillation by the same factor.
    double peaks[2] {};
    for (int i = 0; i < 2; ++i)
    {
        OndrixFilter f = makeFilter (Revision::eco, host);
        const double commonFactor = i == 0 ? 1.0 : 1.05;
        for (std::size_t s = 0; s < 4; ++s)
        {
            f.gainIn[s] = 1.0 / (0.47781 * commonFactor);
            f.gainOut[s] = 1.0 / f.gainIn[s];
        }
        peaks[i] = measure::peak (render (f, host, 72000, silence, 1000.0, 1.0), 60000);
    }
    EXPECT_NEAR (peaks[1] / peaks[0], 1.05, 0.003);

    // Unequal offsets, each with its matching saturator value: silence stays silent.
    OndrixFilter f = makeFilter (Revision::eco, host);
    for (std::size_t s = 0; s < 4; ++s)
    {
        f.bias[s] = 0.028 - 0.005 * static_cast<double> (s);
        f.biasOut[s] = f.bias[s] / std::pow (std::pow (f.bias[s], 4.0) + 1.0, 0.25);
    }
    const auto out = render (f, host, 48000, silence, 300.0, 0.0);
    double mean = 0.0;
    for (const double v : out)
        mean += v;
    EXPECT_LT (std::abs (mean / static_cast<double> (out.size())), 1e-6);
}

// The boost above 0.62 resonance is a gain in front of the ladder. With the loop
// opened (resScale 0) it shows directly as the passband level.
TEST (OndrixFilterResonance, PassbandBoostLevels)
{
    struct Case
    {
        double resonance, fc, boostDb;
    };
    const Case cases[] = {
        { 0.62, 1000.0, 0.0 },
        { 0.66, 585.0, 0.95 }, // half-way through the fade-in
        { 0.7, 300.0, 1.9 },   // below the first column: held
        { 0.775, std::sqrt (585.0 * 2298.0), 0.5 * (1.9 + 1.8) * 0.5 + 0.5 * (3.5 + 3.8) * 0.5 },
        { 0.85, 2298.0, 3.8 },
        { 1.0, 10337.0, 6.4 },
        { 1.0, 16000.0, 6.4 }, // above the last column: held
    };
    for (const auto& c : cases)
    {
        EXPECT_NEAR (OndrixFilter::passbandBoostDb (c.fc, c.resonance), c.boostDb, 1e-9)
            << "resonance " << c.resonance << " at " << c.fc;

        OndrixFilter f = makeFilter (Revision::standard, 48000.0);
        f.resScale = 0.0;
        const double freq = 100.0;
        const double measured = responseDb (f, 48000.0, freq, c.fc, c.resonance);
        EXPECT_NEAR (measured, c.boostDb + ladderDb (freq, c.fc, f.rate, 0.0) + decimatorsDb (f.factor), 0.02)
            << "resonance " << c.resonance << " at " << c.fc;
    }
}

// With no input the dither starts the loop; above a feedback of 4 it settles into
// a steady oscillation at the cutoff whose level falls as the cap lowers the
// feedback, and where the cap is below 4 only the dither's faint ringing remains.
TEST (OndrixFilterResonance, SelfOscillationFollowsTheCapOfEachRevision)
{
    struct Case
    {
        Revision revision;
        double fc;
        double peak; // 0: must not oscillate
    };
    const Case cases[] = {
        { Revision::standard, 440.0, 0.529 },   // feedback 8
        { Revision::standard, 7000.0, 0.500 },  // capped to 6.1
        { Revision::standard, 10000.0, 0.437 }, // 4.82
        { Revision::standard, 13000.0, 0.326 }, // 4.2
        { Revision::standard, 15000.0, 0.0 },   // 3.95
        { Revision::standard, 18000.0, 0.0 },
        { Revision::rq, 1000.0, 0.529 },
        { Revision::rq, 13000.0, 0.496 }, // 6
        { Revision::rq, 18000.0, 0.495 }, // 6
        { Revision::eco, 100.0, 0.529 },
        { Revision::eco, 3000.0, 0.510 }, // 6.54
        { Revision::eco, 5000.0, 0.333 }, // 4.22
        { Revision::eco, 7000.0, 0.0 },   // 3.88
        { Revision::eco, 10000.0, 0.0 },  // 3.6
    };
    const double host = 48000.0;
    for (const auto& c : cases)
    {
        OndrixFilter f = makeFilter (c.revision, host);
        const auto out = render (f, host, static_cast<int> (1.5 * host), silence, c.fc, 1.0);
        const std::size_t tail = out.size() - static_cast<std::size_t> (0.25 * host);
        const double peak = measure::peak (out, tail);
        if (c.peak == 0.0)
        {
            EXPECT_LT (peak, 1e-3) << nameOf (c.revision) << " at " << c.fc;
            continue;
        }
        EXPECT_NEAR (peak, c.peak, 0.03 * c.peak) << nameOf (c.revision) << " at " << c.fc;
        const double freq = measure::zeroCrossingFrequency (out, host, tail);
        EXPECT_NEAR (freq / c.fc, 1.0, 0.004) << nameOf (c.revision) << " at " << c.fc;
    }
}

// Output delay: the ladder's own low-frequency group delay, 4 poles x T / (2 g) at
// the filter's rate, plus 31 filter-rate samples per decimation stage: nothing at
// x1, 15.5 host samples at x2, 23.25 at x4.
TEST (OndrixFilterOversampling, DelayOfEachFactor)
{
    const double fc = 5000.0;
    const double freq = 50.0;
    for (const double host : { 44100.0, 48000.0 })
    {
        for (const int factor : { 1, 2, 4 })
        {
            OndrixFilter f;
            f.rq = factor == 4 ? 1 : 0;
            f.eco = factor == 1 ? 1 : 0;
            f.factor = factor;
            f.prepare (host * factor);
            const int settle = static_cast<int> (0.2 * host);
            const auto out = render (
                f, host, settle + static_cast<int> (host),
                [&] (double t) { return 0.1 * std::cos (2.0 * kPi * freq * t); }, fc, 0.0);
            const double delay = -std::arg (measure::phasor (out, freq, host, static_cast<std::size_t> (settle))) / (2.0 * kPi * freq / host);

            const double ladder = 2.0 / (factor * std::tan (kPi * fc / (host * factor)));
            const double decimation = factor == 4 ? 23.25 : (factor == 2 ? 15.5 : 0.0);
            EXPECT_NEAR (delay, ladder + decimation, 0.002) << "x" << factor << " at " << host;
        }
    }
}

TEST (OndrixFilterCutoff, ClampedToFiveHertzAndTheStageCeiling)
{
    const double host = 48000.0;
    const auto saw = [] (double t) { return 0.8 * (2.0 * (t * 110.0 - std::floor (t * 110.0)) - 1.0); };
    struct Case
    {
        double cutoff, equivalent;
        double cutoffScale;
    };
    const Case cases[] = {
        { 0.0, 5.0, 1.0 },
        { -300.0, 5.0, 1.0 },
        { 2.0, 5.0, 1.0 },
        { 1.0e6, 0.42 * host * 2.0, 1.0 },   // standard: x2, ceiling 40320 Hz
        { 30000.0, 0.42 * host * 2.0, 2.0 }, // the scale applies before the clamp
        { 8.0, 5.0, 0.5 },
    };
    for (const auto& c : cases)
    {
        OndrixFilter a = makeFilter (Revision::standard, host);
        OndrixFilter b = makeFilter (Revision::standard, host);
        a.cutoffScale = c.cutoffScale;
        const auto outA = render (a, host, 4800, saw, c.cutoff, 0.3);
        const auto outB = render (b, host, 4800, saw, c.equivalent, 0.3);
        EXPECT_EQ (outA, outB) << "cutoff " << c.cutoff << " x " << c.cutoffScale;
    }

    // A cutoff of 0 really tunes the ladder to 5 Hz (a 2 Hz tone passes, 2.6 dB down).
    OndrixFilter f = makeFilter (Revision::standard, host);
    EXPECT_NEAR (responseDb (f, host, 2.0, 0.0, 0.0, 1.5, 1.0), ladderDb (2.0, 5.0, f.rate, 0.0), 0.05);
}

// Silence in never gives exact silence out: the dither of at most 1e-5 at the
// ladder input (4e-5 at the output scale) always runs, and nothing amplifies it
// with the resonance at 0.
TEST (OndrixFilterNoise, SilenceGivesOnlyTheDither)
{
    const double host = 48000.0;
    for (const Revision r : { Revision::eco, Revision::standard, Revision::rq })
    {
        for (const double fc : { 200.0, 20000.0 })
        {
            OndrixFilter f = makeFilter (r, host);
            const auto out = render (f, host, 24000, silence, fc, 0.0);
            const double rms = measure::rms (out, 2400);
            EXPECT_GT (rms, 2e-7) << nameOf (r) << " at " << fc;
            EXPECT_LT (rms, 2.4e-5) << nameOf (r) << " at " << fc;
            EXPECT_LT (measure::peak (out), 1e-4) << nameOf (r) << " at " << fc;
            EXPECT_EQ (std::count (out.begin() + 2400, out.end(), 0.0), 0) << nameOf (r) << " at " << fc;
        }
    }
}

// The dither is a 32-bit xorshift (13, 17, 5) from 0x0D17FE55, stepped once per
// filter-rate sample.
TEST (OndrixFilterNoise, DitherStepsOncePerFilterSample)
{
    const auto xorshift = [] (std::uint32_t x) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    };
    EXPECT_EQ (xorshift (OndrixFilter::kNoiseSeed), 0xA979C05Bu);
    for (const Revision r : { Revision::eco, Revision::standard, Revision::rq })
    {
        OndrixFilter f = makeFilter (r, 48000.0);
        EXPECT_EQ (f.noiseState, 219676245u);
        render (f, 48000.0, 10, silence, 1000.0, 0.5);
        std::uint32_t expected = OndrixFilter::kNoiseSeed;
        for (int i = 0; i < 10 * f.factor; ++i)
            expected = xorshift (expected);
        EXPECT_EQ (f.noiseState, expected) << nameOf (r);
    }
}

// Reset clears the audio state but not the dither: after it the filter sounds
// exactly like a fresh one whose generator stands where the old one stopped.
TEST (OndrixFilterState, ResetClearsAudioStateButDitherContinues)
{
    const double host = 48000.0;
    const auto saw = [] (double t) { return 0.8 * (2.0 * (t * 220.0 - std::floor (t * 220.0)) - 1.0); };
    for (const Revision r : { Revision::eco, Revision::standard, Revision::rq })
    {
        OndrixFilter used = makeFilter (r, host);
        render (used, host, 2000, saw, 3000.0, 0.9);
        const std::uint32_t noiseBefore = used.noiseState;
        ASSERT_NE (noiseBefore, OndrixFilter::kNoiseSeed);

        used.reset();
        EXPECT_EQ (used.noiseState, noiseBefore);
        EXPECT_EQ (used.state, (std::array<double, 4> {}));
        EXPECT_EQ (used.stageOut, (std::array<double, 3> {}));
        EXPECT_EQ (used.out, 0.0);

        OndrixFilter fresh = makeFilter (r, host);
        fresh.noiseState = noiseBefore;
        // Silence first: any leftover in the decimators or the ladder would show.
        EXPECT_EQ (render (used, host, 300, silence, 3000.0, 0.9), render (fresh, host, 300, silence, 3000.0, 0.9)) << nameOf (r);
        EXPECT_EQ (render (used, host, 1000, saw, 3000.0, 0.9), render (fresh, host, 1000, saw, 3000.0, 0.9)) << nameOf (r);

        const std::uint32_t noiseNow = used.noiseState;
        used.prepare (used.rate);
        EXPECT_EQ (used.noiseState, noiseNow) << "prepare must not restart the dither";
    }
}

// The amplifier: tanh (z drive) / drive x gain on each ladder sample, in single
// precision. At x1 nothing follows it, so a near-linear render gives z directly.
TEST (OndrixFilterAmplifier, SoftClipsWithUnitSmallSignalGain)
{
    const double host = 48000.0;
    const auto saw = [] (double t) { return 1.0 * (2.0 * (t * 110.0 - std::floor (t * 110.0)) - 1.0); };
    OndrixFilter linear = makeFilter (Revision::eco, host);
    const auto z = render (linear, host, 4800, saw, 4000.0, 0.5, 1e-4, 1.0f);
    ASSERT_GT (measure::peak (z), 0.5);

    struct Case
    {
        double drive;
        float gain;
    };
    for (const Case c : { Case { 0.2, 1.0f }, Case { 1.0, 0.5f }, Case { 2.0, 1.0f }, Case { 2.0, 0.25f } })
    {
        OndrixFilter f = makeFilter (Revision::eco, host);
        const auto out = render (f, host, 4800, saw, 4000.0, 0.5, c.drive, c.gain);
        double worst = 0.0;
        for (std::size_t i = 0; i < out.size(); ++i)
            worst = std::max (worst, std::abs (out[i] - std::tanh (z[i] * c.drive) / c.drive * c.gain));
        EXPECT_LT (worst, 2e-7) << "drive " << c.drive << " gain " << c.gain;
        EXPECT_LE (measure::peak (out), c.gain / c.drive + 1e-6);
        EXPECT_EQ (out[100], static_cast<double> (static_cast<float> (out[100])));
    }
}

// Every revision at every common host rate: the factor it gets, a bounded and
// finite output under a loud saw with cutoff and resonance swept through their
// whole ranges (through the caps and self-oscillation), and unity passband gain
// less the decimators' 0.0056 dB each.
TEST (OndrixFilterSweep, EveryRevisionAndHostRate)
{
    struct Case
    {
        Revision revision;
        double hostRate;
        int factor;
    };
    const Case cases[] = {
        { Revision::standard, 44100.0, 2 },
        { Revision::standard, 48000.0, 2 },
        { Revision::standard, 96000.0, 2 },
        { Revision::standard, 192000.0, 2 },
        { Revision::rq, 44100.0, 4 },
        { Revision::rq, 48000.0, 4 },
        { Revision::rq, 96000.0, 2 },
        { Revision::rq, 192000.0, 2 },
        { Revision::eco, 44100.0, 1 },
        { Revision::eco, 48000.0, 1 },
        { Revision::eco, 96000.0, 1 },
        { Revision::eco, 192000.0, 1 },
    };
    for (const auto& c : cases)
    {
        const std::string what = std::string (nameOf (c.revision)) + " at " + std::to_string (c.hostRate);
        OndrixFilter f = makeFilter (c.revision, c.hostRate);
        ASSERT_EQ (f.factor, c.factor) << what;
        EXPECT_DOUBLE_EQ (f.maxHz, 0.42 * c.hostRate * c.factor) << what;

        const int n = static_cast<int> (c.hostRate / 2);
        const int factor = f.factor;
        double in[4] {};
        double phase = 0.0;
        double peak = 0.0;
        bool finite = true;
        for (int h = 0; h < n; ++h)
        {
            const double t = static_cast<double> (h) / n;
            const double cutoff = 20.0 * std::pow (1000.0, 0.5 - 0.5 * std::cos (2.0 * kPi * 3.0 * t));
            const double resonance = 0.5 - 0.5 * std::cos (2.0 * kPi * 2.0 * t);
            for (int j = 0; j < factor; ++j)
            {
                in[j] = 2.0 * phase - 1.0;
                phase += 220.0 / (c.hostRate * factor);
                phase -= std::floor (phase);
            }
            const double y = f.tick (in, cutoff, resonance, 2.0, 1.0f);
            finite = finite && std::isfinite (y);
            peak = std::max (peak, std::abs (y));
        }
        EXPECT_TRUE (finite) << what;
        EXPECT_LT (peak, 0.6) << what;  // the amplifier at drive 2 tops out at 0.5
        EXPECT_GT (peak, 0.45) << what; // and was reached

        OndrixFilter fresh = makeFilter (c.revision, c.hostRate);
        const double expected = decimatorsDb (c.factor) + ladderDb (100.0, 5000.0, fresh.rate, 0.0);
        EXPECT_NEAR (responseDb (fresh, c.hostRate, 100.0, 5000.0, 0.0), expected, 0.005) << what;
    }
}
