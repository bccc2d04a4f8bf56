#pragma once

#include "Biquad.h"

#include <array>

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
