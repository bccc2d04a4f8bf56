#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

// The vintage stage's shaper for one amount a: a biased tanh, shifted so that
// silence stays silence and scaled to unit slope at zero, mixed in by a (a is
// both the drive and the wet share). Single precision throughout.
//
// What depends only on the amount (drive, offset, slope) is kept until the amount
// changes, which after the smoother has settled is never; the results are the
// same bits as computing everything per sample.
class VintageShape
{
public:
    static constexpr float kDriveScale = 0.442191f;
    static constexpr float kBias = 0.101237f;
    static constexpr float kMinSlope = 0.000001f;

    void setAmount (float a) noexcept
    {
        if (valid && std::bit_cast<std::uint32_t> (a) == std::bit_cast<std::uint32_t> (amount))
            return;
        amount = a;
        g = kDriveScale * a;
        const float b = -kBias * g;
        const float coshB = std::cosh (b);
        slope = g / (coshB * coshB);
        tanhB = std::tanh (b);
        valid = true;
    }

    float apply (float x) const noexcept
    {
        const float y = std::tanh (g * (x - kBias)) - tanhB;
        const float w = slope > kMinSlope ? y / slope : x;
        return x + amount * (w - x);
    }

    // One sample of both channels; equal inputs are shaped once.
    void applyPair (float& left, float& right) const noexcept
    {
        const bool same = std::bit_cast<std::uint32_t> (left) == std::bit_cast<std::uint32_t> (right);
        left = apply (left);
        right = same ? left : apply (right);
    }

private:
    float amount = 0.0f;
    float g = 0.0f;
    float slope = 0.0f;
    float tanhB = 0.0f;
    bool valid = false;
};
