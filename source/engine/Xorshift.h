#pragma once

#include <cstdint>

namespace ond
{
// The voice's one random generator: 32-bit xorshift, read as a signed value
// scaled by 2^-31 in single precision.
struct Xorshift32
{
    std::uint32_t state;

    static double step (std::uint32_t& s) noexcept
    {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return static_cast<double> (static_cast<float> (static_cast<std::int32_t> (s)) * 4.656612873077393e-10f);
    }

    double draw() noexcept { return step (state); }

    // Triangular variate in -1..1 from two consecutive draws.
    double triangular() noexcept
    {
        const double a = draw();
        const double b = draw();
        return (a + 1.0) * 0.5 + (b + 1.0) * 0.5 - 1.0;
    }
};
} // namespace ond
