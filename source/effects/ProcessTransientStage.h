#pragma once

#include "IEffect.h"

// "Process Transients": follows the mono sum with a fast and a slow envelope and
// multiplies both channels by a gain that grows with their difference, so a
// positive amount boosts attacks and a negative one softens them.
class ProcessTransientStage : public IEffect
{
public:
    static constexpr float kMinGain = 0.1f;
    static constexpr float kMaxGain = 6.0f;

    void prepare (double sampleRate, int maxBlock) override;
    // Clears the envelopes and restarts the 250 ms warm-up.
    void reset() override;
    // On (the chain resting): clears the envelopes only, so the next attack is
    // shaped at once. Off: a reset, so switching back on warms up again.
    void flushIdleState() override;
    const char* name() const override { return "Process Transients"; }
    void processEffect (float* left, float* right, int n) override;

    // -6 .. 6.
    void setAmount (float a) noexcept { amount = a; }

private:
    float fastAttack = 1.0f, fastRelease = 1.0f, slowAttack = 1.0f, slowRelease = 1.0f;
    float envFast = 0.0f, envSlow = 0.0f;
    bool firstFrame = true;
    int warmCount = 0;
    int warmLength = 1;
    float amount = 0.0f;
};
