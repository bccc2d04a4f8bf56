#pragma once

#include <array>
#include <cstdint>

namespace ond
{
// One step of a 63-tap half-band low-pass over a caller-owned ring of 32 samples:
// 16 symmetric coefficient pairs, the centre tap of 0.5 left to the caller.
// Shared by the voice (2x up-sampling of noise and filter input) and the effects
// chain (2x up- and down-sampling around its oversampled effects).
struct Halfband2x
{
    // Non-zero taps of one half, outermost first; with the centre tap they sum to 1.
    static constexpr std::array<double, 16> kCoeffs {
        -2.40153e-05, 0.0001090362, -0.0002935601, 0.0006381064,
        -0.001222076, 0.0021459086, -0.0035344143, 0.005543647,
        -0.0083762104, 0.012315583, -0.0178047002, 0.0256376853,
        -0.0374893816, 0.0577240444, -0.1024425088, 0.3170728721
    };

    static double dot (const std::array<double, 32>& ring, int p) noexcept
    {
        double sum = 0.0;
#pragma GCC unroll 16
        for (int j = 0; j < 16; ++j)
            sum += kCoeffs[static_cast<std::size_t> (j)]
                   * (ring[static_cast<std::size_t> ((p + j) & 31)] + ring[static_cast<std::size_t> ((p + 31 - j) & 31)]);
        return sum;
    }
};

// One stream of 2x up-sampling: one sample in, two out (interpolated first),
// delayed by 31 output samples.
struct HalfbandUp
{
    std::array<double, 32> ring {};
    std::int32_t pos = 0;

    void clear() noexcept
    {
        ring.fill (0.0);
        pos = 0;
    }

    void process (double x, double& first, double& second) noexcept
    {
        pos = (pos - 1) & 31;
        ring[static_cast<std::size_t> (pos)] = x;
        first = 2.0 * Halfband2x::dot (ring, pos);
        second = ring[static_cast<std::size_t> ((pos + 15) & 31)];
    }
};

// One stream of 2x down-sampling: two samples in (earlier first), one out.
struct HalfbandDown
{
    std::array<double, 32> even {};
    std::array<double, 32> odd {};
    std::int32_t evenPos = 0;
    std::int32_t oddPos = 0;

    void clear() noexcept
    {
        even.fill (0.0);
        odd.fill (0.0);
        evenPos = oddPos = 0;
    }

    double process (double earlier, double later) noexcept
    {
        evenPos = (evenPos - 1) & 31;
        even[static_cast<std::size_t> (evenPos)] = earlier;
        oddPos = (oddPos - 1) & 31;
        odd[static_cast<std::size_t> (oddPos)] = later;
        return Halfband2x::dot (even, evenPos) + 0.5 * odd[static_cast<std::size_t> (oddPos ^ 16)];
    }
};
} // namespace ond

// 63-tap half-band 2:1 decimator with its own ring, used inside the voice filter.
// Output is delayed by 31 input samples (15.5 output samples).
struct OndrixHalfband
{
    // Non-zero taps of one half, innermost first. They sum to 0.999353841792 with
    // the centre tap; no normalisation is applied, by design of the voice's level.
    static constexpr std::array<double, 16> kCoeffs {
        0.317556072012, -0.103878679239, 0.060016825123, -0.04048666065,
        0.029155090379, -0.021629971317, 0.016239726048, -0.012198504669,
        0.009098709115, -0.006690957269, 0.004824843179, -0.003384557749,
        0.00229418079, -0.001481127514, 0.000897806162, -0.000655873505
    };

    std::array<double, 64> ring {};
    std::int32_t writeIndex = 0;

    void clear() noexcept
    {
        ring.fill (0.0);
        writeIndex = 0;
    }

    // a is the earlier, b the later of two consecutive input samples.
    double process (double a, double b) noexcept
    {
        const int w = writeIndex;
        ring[static_cast<std::size_t> (w)] = a;
        ring[static_cast<std::size_t> ((w + 1) & 63)] = b;
        writeIndex = (w + 2) & 63;

        const int newest = writeIndex - 1; // x(age) = ring[(newest - age) & 63]
        double sum = 0.5 * ring[static_cast<std::size_t> ((newest - 31) & 63)];
#pragma GCC unroll 16
        for (int j = 0; j < 16; ++j)
            sum += kCoeffs[static_cast<std::size_t> (j)]
                   * (ring[static_cast<std::size_t> ((newest - (30 - 2 * j)) & 63)]
                       + ring[static_cast<std::size_t> ((newest - (32 + 2 * j)) & 63)]);
        return sum;
    }
};
