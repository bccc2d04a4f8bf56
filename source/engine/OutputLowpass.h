#pragma once

#include <array>

// One second-order section in transposed direct form II, a0 normalised to 1.
struct OndrixBiquad
{
    double b0 = 0.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    double z1 = 0.0, z2 = 0.0;

    double process (double x) noexcept
    {
        const double y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }
};

namespace ond
{
// Fixed eighth-order Butterworth low-pass on the voice output: four sections at
// min(0.45 x rate, 19 kHz). Double precision inside, float at both ends.
struct OutputLowpass
{
    // 2 Q_k of the eighth-order Butterworth sections, Q_k = 1 / (2 cos((2k - 1) pi / 16)).
    static constexpr std::array<double, 4> kTwoQ { 1.0195911582083184, 1.2026897738700906,
                                                   1.7999524462728311, 5.125830895483011 };

    std::array<OndrixBiquad, 4> sections {};

    static double cutoffFor (double sampleRate) noexcept;
    void design (double sampleRate) noexcept;
    void clear() noexcept;
    void process (float* samples, int n) noexcept;
};
} // namespace ond
