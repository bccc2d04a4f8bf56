#pragma once

#include "Halfband.h"

#include <array>
#include <cstdint>
#include <emmintrin.h>

// The chain's 2x up- and down-samplers for both channels at once: the same
// half-band filters as ond::HalfbandUp and ond::HalfbandDown, with the left and
// right channels side by side in the two lanes of a vector and the same
// arithmetic in each lane, so every output equals the single-channel filter's.
// The rings are written twice, 32 apart, so every tap reads without wrapping.
namespace fxhb
{
using Lanes = __m128d;

struct Ring
{
    alignas (16) std::array<double, 2 * 64> data {}; // 64 frames of (left, right)
    std::int32_t pos = 0;

    void clear() noexcept
    {
        data.fill (0.0);
        pos = 0;
    }

    // The new frame goes in front of the newest (the position moves down).
    void push (Lanes x) noexcept
    {
        pos = (pos - 1) & 31;
        _mm_store_pd (&data[static_cast<std::size_t> (2 * pos)], x);
        _mm_store_pd (&data[static_cast<std::size_t> (2 * (pos + 32))], x);
    }

    Lanes at (int offset) const noexcept { return _mm_load_pd (&data[static_cast<std::size_t> (2 * (pos + offset))]); }

    // ond::Halfband2x::dot, lane by lane.
    Lanes dot() const noexcept
    {
        Lanes sum = _mm_setzero_pd();
#pragma GCC unroll 16
        for (int j = 0; j < 16; ++j)
            sum = _mm_add_pd (sum, _mm_mul_pd (_mm_set1_pd (ond::Halfband2x::kCoeffs[static_cast<std::size_t> (j)]),
                                       _mm_add_pd (at (j), at (31 - j))));
        return sum;
    }
};

// One frame in, two out (interpolated first), as ond::HalfbandUp.
struct Up
{
    Ring ring;

    void clear() noexcept { ring.clear(); }

    void process (Lanes x, Lanes& first, Lanes& second) noexcept
    {
        ring.push (x);
        first = _mm_mul_pd (_mm_set1_pd (2.0), ring.dot());
        second = ring.at (15);
    }
};

// Two frames in (earlier first), one out, as ond::HalfbandDown.
struct Down
{
    Ring even, odd;

    void clear() noexcept
    {
        even.clear();
        odd.clear();
    }

    Lanes process (Lanes earlier, Lanes later) noexcept
    {
        even.push (earlier);
        odd.push (later);
        // The odd ring's centre tap: ond::HalfbandDown reads odd[pos ^ 16], 16 away.
        return _mm_add_pd (even.dot(), _mm_mul_pd (_mm_set1_pd (0.5), odd.at (16)));
    }
};
} // namespace fxhb
