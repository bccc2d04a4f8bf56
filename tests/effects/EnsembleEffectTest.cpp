// The ensemble's tap delays, measured with impulses: centre, depth and rate of
// the triangle modulation, opposite on the two sides.

#include "EffectTestSupport.h"
#include "EnsembleEffect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <complex>

namespace
{
using namespace fxtest;

constexpr double kRate = 48000.0;
constexpr int kSpacing = 480; // one impulse every 10 ms
// The taps' centre and the output gain, the ensemble's own figures, written
// out here so that a changed constant in the effect shows.
constexpr double kCentreMs = 2.4;
constexpr double kOutputGain = 1.346;
constexpr int kWindow = 400; // frames after an impulse that hold its echo

// Echo delay in ms after each impulse: the centroid of the output after the
// impulse's own frame (which holds the direct half).
struct Delays
{
    std::vector<double> left, right;
};

Delays measure (EnsembleEffect& ensemble, double seconds)
{
    const auto n = static_cast<std::size_t> (seconds * kRate);
    Stereo s (n);
    for (std::size_t i = 0; i < n; i += kSpacing)
        s.left[i] = s.right[i] = 1.0f;
    run (ensemble, s, 64);

    Delays d;
    for (std::size_t i = 0; i + kSpacing <= n; i += kSpacing)
        for (auto [side, out] : { std::pair { &s.left, &d.left }, std::pair { &s.right, &d.right } })
        {
            double sum = 0.0, weighted = 0.0;
            for (int k = 1; k < kWindow; ++k)
            {
                const double y = (*side)[i + static_cast<std::size_t> (k)];
                sum += y;
                weighted += y * k;
            }
            out->push_back (weighted / sum / kRate * 1000.0);
        }
    return d;
}

struct ModulationCase
{
    double rateHz;
    double depthMs;
};

void PrintTo (const ModulationCase& c, std::ostream* os) { *os << c.rateHz << " Hz, depth " << c.depthMs << " ms"; }

class EnsembleModulation : public ::testing::TestWithParam<ModulationCase>
{
};

TEST_P (EnsembleModulation, TapsSwingByTheDepthAtTheRateInOppositeDirections)
{
    const auto c = GetParam();
    // The taps' low-passes add a fixed delay of their own: measured at depth 0.
    auto still = preparedOn<EnsembleEffect> (kRate);
    still.setDepthMs (0.0);
    still.reset(); // the depth jumps to its target
    const auto centre = measure (still, 0.2);
    const double offset = centre.left.back() - kCentreMs;
    EXPECT_NEAR (centre.left.back(), centre.right.back(), 1e-9);
    EXPECT_LT (std::fabs (offset), 0.05); // a couple of samples at most

    auto ensemble = preparedOn<EnsembleEffect> (kRate);
    ensemble.setRateHz (c.rateHz);
    ensemble.setDepthMs (c.depthMs);
    ensemble.reset();
    const double period = 1.0 / c.rateHz;
    const auto d = measure (ensemble, 2.0 * period + 0.05);

    const auto [minL, maxL] = std::minmax_element (d.left.begin(), d.left.end());
    const auto [minR, maxR] = std::minmax_element (d.right.begin(), d.right.end());
    // Sampling the triangle every 10 ms may miss its tip by up to 2 x rate x 10 ms of the depth.
    const double slack = 0.02 * c.rateHz * 2.0 * c.depthMs + 0.01;
    EXPECT_NEAR (*maxL - offset, kCentreMs + c.depthMs, slack);
    EXPECT_NEAR (*minL - offset, kCentreMs - c.depthMs, slack);
    EXPECT_NEAR (*maxR - offset, kCentreMs + c.depthMs, slack);
    EXPECT_NEAR (*minR - offset, kCentreMs - c.depthMs, slack);
    for (std::size_t i = 0; i < d.left.size(); ++i)
        ASSERT_NEAR ((d.left[i] - offset - kCentreMs), -(d.right[i] - offset - kCentreMs), 0.01) << i;

    // Rate: the left tap is longest one period apart.
    const auto firstPeak = static_cast<double> (std::max_element (d.left.begin(), d.left.begin() + static_cast<long> (d.left.size() / 2)) - d.left.begin());
    const auto secondPeak = static_cast<double> (std::max_element (d.left.begin() + static_cast<long> (d.left.size() / 2), d.left.end()) - d.left.begin());
    EXPECT_NEAR ((secondPeak - firstPeak) * kSpacing / kRate, period, 0.011);
}

INSTANTIATE_TEST_SUITE_P (Ensemble, EnsembleModulation,
    ::testing::Values (ModulationCase { 0.65, 1.2 }, ModulationCase { 0.1, 2.3 }, ModulationCase { 1.2, 0.5 }),
    [] (const auto& caseInfo) {
        return "Rate" + nameOf (caseInfo.param.rateHz) + "Hz_Depth" + nameOf (caseInfo.param.depthMs) + "ms";
    });

TEST (EnsembleEffect, DepthZeroIsAFixedDelayMixedHalfAndHalfAndRaisedBy2point6dB)
{
    auto ensemble = preparedOn<EnsembleEffect> (kRate);
    ensemble.setDepthMs (0.0);
    ensemble.reset();
    Stereo in = sine (48000, 100.0, kRate);
    Stereo out = in;
    run (ensemble, out);
    // At 100 Hz: half the input plus half of it 2.4 ms late through the two
    // one-pole low-passes (7.2 and 8 kHz), times 1.346.
    const double gain = db (rmsOf (out.left, 24000, 48000) / rmsOf (in.left, 24000, 48000));
    const double w = kPi * 100.0 / kRate;
    auto onePole = [w] (double cornerHz) {
        const double g = std::tan (kPi * cornerHz / kRate);
        return 1.0 / std::complex<double> (1.0, std::tan (w) / g);
    };
    const auto echo = onePole (7200.0) * onePole (8000.0) * std::polar (1.0, -2.0 * w * 0.0024 * kRate);
    const double expected = db (kOutputGain * std::abs (0.5 + 0.5 * echo));
    EXPECT_NEAR (gain, expected, 0.02);
    EXPECT_EQ (out.left, out.right);
}

TEST (EnsembleEffect, DepthGlidesWithA30msTimeConstant)
{
    // At a slow rate the left tap follows the depth: from depth 0 to 2 ms, it has
    // covered 1 - 1/e of the way after 30 ms.
    auto ensemble = preparedOn<EnsembleEffect> (kRate);
    ensemble.setRateHz (0.1);
    ensemble.setDepthMs (0.0);
    ensemble.reset();
    ensemble.setDepthMs (2.0);
    // Phase 0 is the triangle's bottom: m = -depth on the left, +depth on the right.
    const auto d = measure (ensemble, 0.2);
    const double moved = d.right[3] - d.right[0]; // 30 ms
    EXPECT_NEAR (moved, 2.0 * (1.0 - std::exp (-1.0)), 0.12);
}
} // namespace
