#include "Halfband.h"
#include "SignalMeasure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstddef>
#include <numbers>
#include <vector>

namespace
{
constexpr double kPi = std::numbers::pi;
constexpr std::size_t kWarmUp = 64; // outputs discarded before measuring: both filters hold 63 taps

double coefficientSum()
{
    double sum = 0.0;
    for (const double c : ond::Halfband2x::kCoeffs)
        sum += c;
    return sum;
}

// Test frequencies as fractions of the rate the half-band filter runs at: whole
// numbers of cycles in every window below (4096 samples at the high rate).
std::vector<double> grid (double from, double to)
{
    std::vector<double> nu;
    for (int m = 1; m < 128; ++m)
        if (m / 256.0 >= from - 1e-12 && m / 256.0 <= to + 1e-12)
            nu.push_back (m / 256.0);
    return nu;
}

// Up-sampling a cosine of nu x 2 cycles per input sample: 4096 outputs after warm-up.
std::vector<double> upsampleCosine (double nu)
{
    ond::HalfbandUp up;
    std::vector<double> out;
    for (std::size_t k = 0; k < 2048 + kWarmUp / 2; ++k)
    {
        double first = 0.0, second = 0.0;
        up.process (std::cos (2.0 * kPi * 2.0 * nu * static_cast<double> (k)), first, second);
        out.push_back (first);
        out.push_back (second);
    }
    return out;
}

// Down-sampling a cosine of nu cycles per input sample with either decimator:
// 4096 outputs after warm-up.
template <typename Decimate>
std::vector<double> downsampleCosine (double nu, Decimate decimate)
{
    std::vector<double> out;
    for (std::size_t m = 0; m < 4096 + kWarmUp; ++m)
    {
        const double a = std::cos (2.0 * kPi * nu * static_cast<double> (2 * m));
        const double b = std::cos (2.0 * kPi * nu * static_cast<double> (2 * m + 1));
        out.push_back (decimate (a, b));
    }
    return out;
}

double levelDb (const std::vector<double>& x)
{
    return measure::toDb (std::sqrt (2.0) * measure::rms (x, kWarmUp));
}
} // namespace

TEST (Halfband2x, CoefficientsSumToAQuarter)
{
    EXPECT_NEAR (coefficientSum(), 0.25, 2e-8);
}

TEST (Halfband2x, UpsampledImpulseIsTheFullKernel)
{
    const auto& c = ond::Halfband2x::kCoeffs;
    std::vector<double> expected (64, 0.0);
    for (std::size_t j = 0; j < 16; ++j)
    {
        expected[2 * j] = 2.0 * c[j];
        expected[62 - 2 * j] = 2.0 * c[j];
    }
    expected[31] = 1.0; // the centre tap, 31 output samples late

    ond::HalfbandUp up;
    std::vector<double> out;
    for (int k = 0; k < 40; ++k)
    {
        double first = 0.0, second = 0.0;
        up.process (k == 0 ? 1.0 : 0.0, first, second);
        out.push_back (first);
        out.push_back (second);
    }
    for (std::size_t i = 0; i < out.size(); ++i)
        EXPECT_EQ (out[i], i < 64 ? expected[i] : 0.0) << "output " << i;
}

TEST (Halfband2x, ConstantInputSettles)
{
    const double x = 0.7;
    ond::HalfbandUp up;
    double first = 0.0, second = 0.0;
    for (int k = 0; k < 32; ++k)
        up.process (x, first, second);
    EXPECT_EQ (second, x);
    // The interpolated sample carries the taps' small excess over 1/4: 6.5e-8.
    EXPECT_NEAR (first, 4.0 * coefficientSum() * x, 1e-15);
    EXPECT_NEAR (first / x - 1.0, 0.0, 1e-7);

    ond::HalfbandDown down;
    double dc = 0.0, nyquist = 0.0;
    for (int m = 0; m < 32; ++m)
        dc = down.process (1.0, 1.0);
    down.clear();
    for (int m = 0; m < 32; ++m)
        nyquist = down.process (1.0, -1.0);
    EXPECT_NEAR (dc, 1.0, 1e-7);
    EXPECT_NEAR (nyquist, 0.0, 1e-7);
}

TEST (OndrixHalfband, DcAndNyquistGains)
{
    OndrixHalfband h;
    double dc = 0.0;
    for (int m = 0; m < 32; ++m)
        dc = h.process (1.0, 1.0);
    EXPECT_NEAR (dc, 0.999353841792, 1e-12);

    h.clear();
    double nyquist = 0.0;
    for (int m = 0; m < 32; ++m)
        nyquist = h.process (1.0, -1.0);
    EXPECT_NEAR (std::abs (nyquist), 0.000646158208, 1e-12);
}

// Pass band to 0.2 of the filter's rate flat to thousandths of a dB, images
// (up-sampling) and aliases (down-sampling) from 0.3 on at least 80 dB down.
// Measured: ripple 0.0005 dB, worst rejection 84.3 dB (at 0.3).
TEST (Halfband2x, PassAndStopBands)
{
    for (const double nu : grid (0.0, 0.2))
    {
        const auto up = upsampleCosine (nu);
        const std::vector<double> steady (up.begin() + kWarmUp, up.end());
        EXPECT_NEAR (measure::toDb (measure::goertzelAmplitude (steady, nu, 1.0)), 0.0, 0.005) << "up, pass at " << nu;
        EXPECT_LT (measure::toDb (measure::goertzelAmplitude (steady, 0.5 - nu, 1.0)), -80.0) << "up, image of " << nu;

        ond::HalfbandDown down;
        EXPECT_NEAR (levelDb (downsampleCosine (nu, [&] (double a, double b) { return down.process (a, b); })), 0.0, 0.005)
            << "down, pass at " << nu;
    }
    for (const double nu : grid (0.3, 0.5))
    {
        ond::HalfbandDown down;
        EXPECT_LT (levelDb (downsampleCosine (nu, [&] (double a, double b) { return down.process (a, b); })), -80.0)
            << "down, stop at " << nu;
    }
}

// The voice filter's decimator: its taps lose 0.0056 dB at DC and ripple by
// under 0.01 dB to 0.2 of its input rate; from 0.3 on aliases are at least 60 dB
// down (measured: ripple 0.0064 dB, worst rejection 63.5 dB).
TEST (OndrixHalfband, PassAndStopBands)
{
    for (const double nu : grid (0.0, 0.2))
    {
        OndrixHalfband h;
        EXPECT_NEAR (levelDb (downsampleCosine (nu, [&] (double a, double b) { return h.process (a, b); })), 0.0, 0.01)
            << "pass at " << nu;
    }
    for (const double nu : grid (0.3, 0.5))
    {
        OndrixHalfband h;
        EXPECT_LT (levelDb (downsampleCosine (nu, [&] (double a, double b) { return h.process (a, b); })), -60.0)
            << "stop at " << nu;
    }
}

// Linear phase with a group delay of 31 samples at the high rate: up-sampling,
// output 2k stands for input k; the down-sampling step, output m for its earlier
// input 2m; the voice's decimator, output m for its later input 2m + 1.
TEST (Halfband, GroupDelayIs31HighRateSamples)
{
    for (const double nu : grid (0.0, 0.2))
    {
        const auto phaseError = [&] (const std::vector<double>& out, double outputFreq, double lag) {
            const std::complex<double> p = measure::phasor (out, outputFreq, 1.0, kWarmUp);
            return std::abs (p / std::abs (p) - std::polar (1.0, -2.0 * kPi * nu * lag));
        };

        EXPECT_LT (phaseError (upsampleCosine (nu), nu, 31.0), 1e-6) << "up at " << nu;

        ond::HalfbandDown down;
        const auto d = downsampleCosine (nu, [&] (double a, double b) { return down.process (a, b); });
        EXPECT_LT (phaseError (d, 2.0 * nu, 31.0), 1e-6) << "down at " << nu;

        OndrixHalfband h;
        const auto o = downsampleCosine (nu, [&] (double a, double b) { return h.process (a, b); });
        EXPECT_LT (phaseError (o, 2.0 * nu, 31.0 - 1.0), 1e-6) << "voice decimator at " << nu;
    }
}
