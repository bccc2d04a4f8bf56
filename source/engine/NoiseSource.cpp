/*
 * Produces filtered noise at a calibrated level: prepare designs both filters for the rate, sets
 * gain to the inverse RMS measured on a separate fixed-seed sequence, then clears filter memory;
 * fill draws from the persistent state through that chain.
 */
#include "NoiseSource.h"

#include "Biquad.h"
#include "Xorshift.h"

#include <cmath>
#include <numbers>

namespace ond
{
void NoiseSource::prepare (double sampleRate) noexcept
{
    designHighpass (*this, kHighpassHz, sampleRate, 2.0 * kHighpassQ);
    // Example: 9 kHz at 48 kHz gives 1 - exp(-1.178), about 0.692.
    lpCoef = 1.0 - std::exp (-2.0 * std::numbers::pi * kLowpassHz / sampleRate);

    // The gain depends only on the rate: measure it on a sequence of its own.
    clearFilters();
    std::uint32_t calibration = kCalibrationSeed;
    double sum = 0.0;
    for (int i = 0; i < kCalibrationSamples; ++i)
    {
        const double y = filter (Xorshift32::step (calibration));
        sum += y * y;
    }
    // A zero sum keeps unity gain instead of dividing by zero.
    gain = sum > 0.0 ? 1.0 / std::sqrt (sum / kCalibrationSamples) : 1.0;
    clearFilters();
}

void NoiseSource::clearFilters() noexcept
{
    x1 = x2 = y1 = y2 = lp = 0.0;
}

double NoiseSource::filter (double white) noexcept
{
    const double y = b0 * white + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
    x2 = x1;
    x1 = white;
    y2 = y1;
    y1 = y;
    lp += (y - lp) * lpCoef;
    return lp;
}

void NoiseSource::fill (float* out, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        out[i] = static_cast<float> (filter (Xorshift32::step (state)) * gain);
}
} // namespace ond
