/*
 * Glides the vintage amount to its target one sample at a time and shapes both channels with each
 * smoothed value.
 */
#include "VintageStage.h"

#include <cmath>

void VintageStage::prepare (double sampleRate) noexcept
{
    coeff = static_cast<float> (std::exp (-1.0 / (kSmoothingSeconds * sampleRate)));
    current = target;
}

void VintageStage::process (float* left, float* right, int n) noexcept
{
    // Bypasses only when the target is not above 0 and the amount is at or below the settled
    // threshold.
    if (! (target > 0.0f || current > kSettledAmount))
        return;

    const float c = coeff;
    for (int i = 0; i < n; ++i)
    {
        current = c * current + (1.0f - c) * target;
        shape.setAmount (current);
        shape.applyPair (left[i], right[i]);
    }
}
