#pragma once

#include <cstdint>

namespace ond
{
// Coloured white noise of calibrated level: xorshift32 through a 65 Hz high-pass
// and a 9 kHz one-pole low-pass, scaled to an RMS of about 1 at any rate.
struct NoiseSource
{
    double b0 = 0.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
    double lp = 0.0;
    double lpCoef = 0.0;
    double gain = 1.0;
    std::uint32_t state = 0xa5eed123u; // set only here: the sequence runs on across activations

    // Designs both filters for the rate and measures the gain over a fixed sequence.
    void prepare (double sampleRate) noexcept;
    void clearFilters() noexcept;
    void fill (float* out, int n) noexcept;

private:
    double filter (double white) noexcept; // high-pass and low-pass, returns lp
};
} // namespace ond
