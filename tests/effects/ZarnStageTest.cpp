#include "EffectTestSupport.h"
#include "SignalMeasure.h"
#include "ZarnStage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr double kRate = 96000.0; // the stages run at twice a 48 kHz host rate
constexpr std::array<double, 5> kDrives { 0.0, 0.25, 0.5, 0.8, 1.0 };

std::unique_ptr<ZarnStage> builtStage (int machine, double drive, double rate = kRate) { return fxtest::builtStage (machine, drive, rate); }

// The machine's curve written out independently: y (1 + |y / knee|^p)^(-1/p).
double curveOf (const zarn::Machine& m, double x)
{
    const double y = x + m.k * x * x;
    const double knee = y >= 0.0 ? m.kneePos : m.kneeNeg;
    const double t = std::exp (m.p * std::log (std::abs (y) / knee));
    return y == 0.0 ? 0.0 : y * std::exp (-std::log1p (t) / m.p);
}

// Integral of the curve over [a, b] by Simpson's rule on 20000 panels.
double integralOf (const zarn::Machine& m, double a, double b)
{
    constexpr int panels = 20000;
    const double h = (b - a) / panels;
    double sum = curveOf (m, a) + curveOf (m, b);
    for (int i = 1; i < panels; ++i)
        sum += (i % 2 == 1 ? 4.0 : 2.0) * curveOf (m, a + i * h);
    return sum * h / 3.0;
}

std::vector<float> sine (double freq, double amplitude, std::size_t n, double rate = kRate)
{
    return fxtest::monoSine (freq, amplitude, n, rate);
}

std::string machineName (int m)
{
    return zarn::kMachines[static_cast<std::size_t> (m)].name;
}
} // namespace

// The tabulated curve against the machine's formula at the table's own points
// (where only float rounding may differ) and between them (where linear
// interpolation may), for every machine at several drives.
TEST (ZarnStage, TableFollowsTheCurveOfEveryMachine)
{
    for (int m = 0; m < zarn::machineCount; ++m)
    {
        const auto& row = zarn::kMachines[static_cast<std::size_t> (m)];
        for (const double drive : kDrives)
        {
            SCOPED_TRACE (machineName (m) + " drive " + std::to_string (drive));
            const auto stage = builtStage (m, drive);
            const auto& c = stage->curve();
            // The range grows with the pre-gain so that loud input stays inside it.
            const double preGainDb = 20.0 * std::log10 (c.preGain);
            const double d4 = 4.0 * drive;
            const int i = std::min (static_cast<int> (d4), 3);
            EXPECT_NEAR (preGainDb, row.driveDb[static_cast<std::size_t> (i)] + (row.driveDb[static_cast<std::size_t> (i) + 1] - row.driveDb[static_cast<std::size_t> (i)]) * (d4 - i), 1e-9);
            EXPECT_NEAR (c.range, 2.5 * c.preGain + 8.0, 1e-12);

            double worstAtPoints = 0.0;
            for (int j = 0; j < ZarnStage::kTableSize; j += 7)
            {
                const double x = j * c.step - c.range;
                const double want = curveOf (row, x);
                worstAtPoints = std::max (worstAtPoints, std::abs (c.lookupFunction (x) - want) / std::max (1.0, std::abs (want)));
            }
            EXPECT_LT (worstAtPoints, 2e-7);

            // Between points: the curve through the table stays within the
            // interpolation error of the sharpest knee.
            double worstBetween = 0.0;
            for (int j = 0; j < 4000; ++j)
            {
                const double x = -c.range + (j + 0.37) * 2.0 * c.range / 4000.0;
                const double want = curveOf (row, x);
                worstBetween = std::max (worstBetween, std::abs (c.lookupFunction (x) - want) / std::max (1.0, std::abs (want)));
            }
            EXPECT_LT (worstBetween, 2e-3);
        }
    }
}

// Differences of the antiderivative table are integrals of the curve: that is
// what the anti-aliasing divides by the input step.
TEST (ZarnStage, AntiderivativeIntegratesTheCurve)
{
    for (int m = 0; m < zarn::machineCount; ++m)
    {
        const auto& row = zarn::kMachines[static_cast<std::size_t> (m)];
        for (const double drive : { 0.0, 1.0 })
        {
            SCOPED_TRACE (machineName (m) + " drive " + std::to_string (drive));
            const auto stage = builtStage (m, drive);
            const auto& c = stage->curve();
            for (const auto& [a, b] : { std::pair { -3.0, 2.5 }, std::pair { -0.4, 0.7 }, std::pair { 1.0, 9.0 }, std::pair { -c.range, c.range } })
            {
                const double table = c.lookupAntiderivative (b) - c.lookupAntiderivative (a);
                const double exact = integralOf (row, a, b);
                EXPECT_NEAR (table, exact, 2e-4 * std::max (1.0, std::abs (exact))) << a << " .. " << b;
            }
            EXPECT_EQ (c.lookupAntiderivative (-c.range), 0.0);
        }
    }
}

// THICKEN has no square term and is odd; every other machine bends its two
// halves differently and so makes even harmonics from a sine.
TEST (ZarnStage, OnlyThickenIsSymmetric)
{
    for (int m = 0; m < zarn::machineCount; ++m)
    {
        SCOPED_TRACE (machineName (m));
        const auto stage = builtStage (m, 1.0);
        auto x = sine (1500.0, 1.0, 96000);
        std::vector<float> y (x.size());
        for (std::size_t i = 0; i < x.size(); ++i)
            y[i] = stage->process (x[i], 0);
        const std::vector<float> tail (y.begin() + 48000, y.end());
        const double second = measure::toneAmplitude (tail, 3000.0, kRate);
        const double first = measure::toneAmplitude (tail, 1500.0, kRate);
        if (m == zarn::thicken)
            EXPECT_LT (second / first, 1e-9);
        else
            EXPECT_GT (second / first, 1e-5); // OVERDRIVE, the most symmetric, at 2e-5 (recorded from this build)
    }
}

// The auto-gain holds a full-scale 1 kHz sine near -3 dBFS RMS for every machine
// and drive, the pre-gain going up to 32 dB. It calibrates on the curve alone, so
// an equaliser after the curve that lifts the new harmonics (SPUTTER, EDGE) may
// add up to 1.3 dB (recorded from this build; the 1.5 dB allowed is ours, not a
// specified figure).
TEST (ZarnStage, AutoGainHoldsTheLevelOfAFullScaleSine)
{
    for (int m = 0; m < zarn::machineCount; ++m)
    {
        for (const double drive : kDrives)
        {
            SCOPED_TRACE (machineName (m) + " drive " + std::to_string (drive));
            const auto stage = builtStage (m, drive);
            const auto x = sine (1000.0, 1.0, 96000);
            std::vector<float> y (x.size());
            for (std::size_t i = 0; i < x.size(); ++i)
                y[i] = stage->process (x[i], 1);
            const double level = measure::toDb (measure::rms (y, 48000));
            EXPECT_NEAR (level, measure::toDb (0.7071067811865476), 1.5);
        }
    }
}

// A sine high enough that its harmonics fold back below the Nyquist frequency:
// the anti-aliased stage leaves clearly less folded energy than the same stage
// taking the curve sample by sample (8.8 to 20 dB less, by machine, recorded
// from this build; the 8 dB asked for is our own floor, not a specified
// figure). Measured on whole bins of an 8192-point window, so that every component sits exactly
// on its bin.
TEST (ZarnStage, AntialiasingLowersFoldedHarmonics)
{
    constexpr std::size_t n = 8192;
    constexpr int bin = 797; // 9340 Hz at 96 kHz
    const double f0 = bin * kRate / n;

    for (int m = 0; m < zarn::machineCount; ++m)
    {
        SCOPED_TRACE (machineName (m));
        const auto adaa = builtStage (m, 1.0);
        const auto plain = builtStage (m, 1.0);
        const auto x = sine (f0, 1.0, 3 * n);
        std::vector<float> ya, yp;
        for (std::size_t i = 0; i < x.size(); ++i)
        {
            const float a = adaa->process (x[i], 0);
            const float p = plain->processWithoutAntialiasing (x[i], 0);
            if (i >= 2 * n)
            {
                ya.push_back (a);
                yp.push_back (p);
            }
        }

        const double withAdaa = fxtest::foldedHarmonicsDb (ya, bin, n, f0, kRate);
        const double without = fxtest::foldedHarmonicsDb (yp, bin, n, f0, kRate);
        EXPECT_LT (withAdaa, without - 8.0) << "folded " << withAdaa << " dB against " << without << " dB";
    }
}

// Equal successive inputs take the curve itself instead of dividing by zero, and
// inputs beyond the table's range are held at its ends.
TEST (ZarnStage, EqualAndOutOfRangeInputsStayFinite)
{
    for (const float level : { 0.3f, -0.8f, 1.0e4f, -1.0e6f })
    {
        SCOPED_TRACE (level);
        const auto adaa = builtStage (zarn::distort, 1.0);
        const auto plain = builtStage (zarn::distort, 1.0);
        float a = 0.0f, p = 0.0f;
        for (int i = 0; i < 20000; ++i)
        {
            a = adaa->process (level, 0);
            p = plain->processWithoutAntialiasing (level, 0);
            ASSERT_TRUE (std::isfinite (a));
        }
        // Once the equaliser has forgotten the first sample, both are the curve.
        EXPECT_NEAR (a, p, 1e-5 * std::max (1.0f, std::abs (p)));
    }
}

// A build spread over many small steps gives the same curve, bit for bit, as one
// whole build, and the stage keeps playing its old curve until the new one is
// complete.
TEST (ZarnStage, StepwiseBuildMatchesWholeBuildAndSwapsAtTheEnd)
{
    for (const int m : { static_cast<int> (zarn::vintagize), static_cast<int> (zarn::edge) })
    {
        SCOPED_TRACE (machineName (m));
        const auto whole = builtStage (m, 0.9);
        const auto stepwise = builtStage (m, 0.2);
        const auto reference = builtStage (m, 0.2);

        stepwise->drive = 0.9;
        EXPECT_FALSE (stepwise->built());
        stepwise->startRebuild();
        const auto x = sine (440.0, 0.8, 4000);
        int used = 0;
        std::size_t i = 0;
        // Bounded by the input: a build that never ends fails below instead of looping.
        while (stepwise->rebuilding() && i < x.size())
        {
            const int step = stepwise->continueRebuild (97);
            EXPECT_LE (step, 97);
            used += step;
            if (! stepwise->rebuilding())
                break;
            // Still the old curve: the same output as a stage that never changed.
            ASSERT_EQ (stepwise->process (x[i], 0), reference->process (x[i], 0)) << "sample " << i;
            ++i;
        }
        ASSERT_FALSE (stepwise->rebuilding()) << "still building after " << used << " evaluations";
        EXPECT_EQ (used, 512 + 8192); // the calibration probe and the table points
        EXPECT_TRUE (stepwise->built());

        const auto& a = whole->curve();
        const auto& b = stepwise->curve();
        EXPECT_EQ (a.preGain, b.preGain);
        EXPECT_EQ (a.autoGain, b.autoGain);
        EXPECT_EQ (a.eqNormInv, b.eqNormInv);
        EXPECT_EQ (std::memcmp (a.function.data(), b.function.data(), sizeof (a.function)), 0);
        EXPECT_EQ (std::memcmp (a.antiderivative.data(), b.antiderivative.data(), sizeof (a.antiderivative)), 0);
    }
}

// The equaliser normalises to unity at 246.09375 Hz; bands above 0.49 of the
// rate sit at 0.49 of it, so the high shelves of 26.9 kHz act at any rate.
TEST (ZarnStage, EqualiserIsUnityAtItsReferenceAndClampsHighBands)
{
    for (const double rate : { 88200.0, 96000.0, 192000.0 })
    {
        for (int m = 0; m < zarn::machineCount; ++m)
        {
            SCOPED_TRACE (machineName (m) + " at " + std::to_string (rate));
            const auto stage = builtStage (m, 0.5, rate);
            const auto& c = stage->curve();
            EXPECT_NEAR (c.eq.magnitude (2.0 * measure::kPi * 246.09375 / rate) * c.eqNormInv, 1.0, 1e-12);
            for (int b = 0; b < c.eq.count; ++b)
                EXPECT_TRUE (std::isfinite (c.eq.b0[static_cast<std::size_t> (b)]) && std::isfinite (c.eq.a2[static_cast<std::size_t> (b)]));
        }
    }
    // At 48 kHz the high shelf of FIRE (+4.86 dB at 26.9 kHz) is evaluated at
    // 23.52 kHz: at the Nyquist frequency it lifts by its whole gain, on top of
    // the low shelf's cut of 1.6 dB at 2 kHz.
    const auto fire = builtStage (zarn::fire, 0.5, 48000.0);
    const double nearNyquist = fire->curve().eq.magnitude (measure::kPi);
    const double mid = fire->curve().eq.magnitude (2.0 * measure::kPi * 2000.0 / 48000.0);
    EXPECT_GT (measure::toDb (nearNyquist / mid), 5.5);
}

// After a loud passage, silence in gives silence out (below the chain's 1e-7)
// for every machine at full drive: the curve's zero is the table's too, so no
// constant is left to leak through the equaliser.
TEST (ZarnStage, SilenceAfterSoundFallsBelowTheSilenceLevel)
{
    for (int m = 0; m < zarn::machineCount; ++m)
    {
        SCOPED_TRACE (machineName (m));
        const auto stage = builtStage (m, 1.0);
        const auto x = sine (700.0, 0.9, 9600);
        for (const float v : x)
            stage->process (v, 0);
        float last = 1.0f;
        for (int i = 0; i < 48000; ++i)
            last = stage->process (0.0f, 0);
        EXPECT_LE (std::abs (last), 1e-7f);
    }
}
