#include "NoiseSource.h"

#include "Xorshift.h"

#include <cmath>

namespace ond
{
void NoiseSource::prepare (double sampleRate) noexcept
{
    constexpr double pi = 3.14159265358979323846;
    const double w = 2.0 * pi * 65.0 / sampleRate;
    const double cosw = std::cos (w);
    const double alpha = std::sin (w) / 2.0; // Q = 1
    b0 = (1.0 + cosw) / 2.0 / (1.0 + alpha);
    b2 = b0;
    b1 = -(1.0 + cosw) / (1.0 + alpha);
    a1 = -2.0 * cosw / (1.0 + alpha);
    a2 = (1.0 - alpha) / (1.0 + alpha);
    lpCoef = 1.0 - std::exp (-2.0 * pi * 9000.0 / sampleRate);

    // The gain depends only on the rate: measure it on a sequence of its own.
    clearFilters();
    std::uint32_t calibration = 0x5eedf00du;
    double sum = 0.0;
    for (int i = 0; i < 65536; ++i)
    {
        const double y = filter (Xorshift32::step (calibration));
        sum += y * y;
    }
    gain = sum > 0.0 ? 1.0 / std::sqrt (sum / 65536.0) : 1.0;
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
