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

    static constexpr double kHighpassHz = 65.0;
    static constexpr double kHighpassQ = 1.0;
    static constexpr double kLowpassHz = 9000.0;
    // The gain is measured over this many samples of a generator of its own.
    static constexpr int kCalibrationSamples = 65536;
    static constexpr std::uint32_t kCalibrationSeed = 0x5eedf00du;

    // Designs both filters for the rate and measures the gain over a fixed sequence.
    void prepare (double sampleRate) noexcept;
    void clearFilters() noexcept;
    void fill (float* out, int n) noexcept;

private:
    // High-pass (direct form I, whose rounding the calibrated level is measured
    // with) and low-pass; returns lp.
    double filter (double white) noexcept;
};
} // namespace ond
