#pragma once

#include <vector>

// The base of every stereo effect of the chain. It owns what all effects share:
// the on/off switch with a click-free crossfade between the effect's output and
// a dry copy of its input, the short wet duck the delay arms when its timing
// mode changes, and a once-only flush of the effect's state once it is fully off.
//
// The chain calls only process() and the virtual operations; an effect's
// prepare() begins with prepareBase() before its own work.
class IEffect
{
public:
    virtual ~IEffect() = default;

    virtual void prepare (double sampleRate, int maxBlock) = 0;
    // Clears the effect's audio state.
    virtual void reset() = 0;
    virtual const char* name() const = 0;
    // Processes n frames in place.
    virtual void processEffect (float* left, float* right, int n) = 0;
    // Runs once after the effect has gone fully off, and when the chain goes idle.
    virtual void flushIdleState() { reset(); }
    // True while the effect still holds audio that silence in would let out.
    virtual bool holdsPendingAudio() const { return false; }
    // Time constant of the enable crossfade, in seconds.
    virtual float gateRampSec() const { return 0.015f; }

    void setEnabled (bool on) noexcept { enabled = on; }
    bool isEnabled() const noexcept { return enabled; }
    // Dips the wet part briefly (towards 0.3 for 3 ms, 5 ms time constant).
    void armDuck() noexcept;

    // processEffect wrapped in the enable crossfade and the duck. Blocks longer
    // than the prepared size are processed in pieces of that size.
    void process (float* left, float* right, int n) noexcept;

    // Read-only views for tests and the editor's meters.
    float wetPosition() const noexcept { return wetMix; }
    double preparedSampleRate() const noexcept { return sampleRate; }

protected:
    // Steps shared by every effect's prepare: rates, ramp coefficients, dry copies
    // sized for maxBlock, and the crossfade set straight to the current switch.
    void prepareBase (double sampleRate, int maxBlock);

    bool enabled = false;
    double sampleRate = 48000.0;

private:
    void processGeneral (float* left, float* right, int n) noexcept;

    std::vector<float> dryL, dryR;
    bool idleFlushed = false;
    float wetMix = 0.0f;
    float wetMixCoeff = 1.0f;
    float duckGain = 1.0f;
    float duckTarget = 1.0f;
    float duckCoeff = 1.0f;
    int duckHold = 0;
    int duckHoldLength = 1;
    float lastWetTarget = 0.0f;
    float lastDuckTarget = 1.0f;
    int wetSnapCount = 0;
    int wetSnapLength = 1;
    int duckSnapCount = 0;
    int duckSnapLength = 1;
};
