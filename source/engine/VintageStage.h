#pragma once

#include "VintageShape.h"

// The vintage stage behind the voice: both channels shaped by the vintage amount,
// which glides to its target with a 20 ms one-pole, sample by sample. While the
// target is 0 and the amount has settled, the stage passes the signal untouched.
class VintageStage
{
public:
    // Below this the amount counts as settled at 0.
    static constexpr float kSettledAmount = 0.00001f;
    static constexpr double kSmoothingSeconds = 0.02;

    // Activation: the smoothing coefficient for the rate; the amount jumps to its target.
    void prepare (double sampleRate) noexcept;
    // The amount jumps to its target.
    void reset() noexcept { current = target; }
    void process (float* left, float* right, int n) noexcept;

    float current = 0.0f; // the smoothed amount
    float target = 0.0f;  // 0..1, set by the owner each block
    float coeff = 0.0f;   // smoothing coefficient

private:
    VintageShape shape; // the values for the current amount
};
