#pragma once

#include "AnalogEffect.h"
#include "DelayEffect.h"
#include "DistortionEffect.h"
#include "EnsembleEffect.h"
#include "ProcessTransientStage.h"
#include "ProcessWidthStage.h"
#include "ResQEffect.h"
#include "ReverbEffect.h"
#include "StereoHalfband.h"

#include <array>
#include <vector>

// The eight effects in place on the stereo block, after the voice. Around them:
// a twice-the-rate section where the two saturation effects run between half-band
// up- and down-samplers, followed by a high-pass far below the audio band that
// takes out the offset an asymmetric curve leaves; a latency ring that gives that section's bypass the
// same constant delay of 31 frames; a master crossfade driven by "fxOn"; and
// idle skipping that flushes every effect and then skips all work while the
// input stays silent.
class EffectsChain
{
public:
    // Delay of the twice-the-rate section (up- and down-sampling) at the host rate,
    // and so of the whole chain whenever the master switch is on.
    static constexpr int kLatencyFrames = 31;
    static constexpr int kRingSize = 2048;

    EffectsChain();

    void prepare (double sampleRate, int maxBlock);
    // Silences every signal path: the effects, the latency ring and the half-band states.
    void reset() noexcept;
    void setFxOn (bool on) noexcept { fxOn = on; }
    void processStereo (float* left, float* right, int n) noexcept;

    // The effects in processing order: the twice-the-rate two first.
    std::array<IEffect*, 8> effectsInOrder() noexcept;

    bool isIdle() const noexcept { return idle; }
    bool isOversamplingActive() const noexcept { return osActive; }
    float masterPosition() const noexcept { return masterGain; }

    fxhb::Up up;
    fxhb::Down down;
    std::vector<float> os2xL, os2xR;
    DistortionEffect distortion;
    AnalogEffect analog;
    DelayEffect delay;
    ResQEffect resq;
    ReverbEffect reverb;
    ProcessTransientStage transients;
    ProcessWidthStage width;
    EnsembleEffect ensemble;

private:
    void processPiece (float* left, float* right, int n) noexcept;
    // Writes the block into the latency ring; when delayedL is given, it receives
    // the input 31 frames late, frame by frame, so blocks of any length read right
    // (and delayedL may be the block itself).
    void writeRing (const float* left, const float* right, int n, float* delayedL, float* delayedR) noexcept;
    void clearHalfbands() noexcept;

    bool fxOn = false;
    std::vector<float> masterDryL, masterDryR;
    float masterGain = 0.0f;
    float masterCoeff = 1.0f;
    float masterLastTarget = 0.0f;
    int masterSnapCount = 0;
    int masterSnapLength = 1;
    int osHold = 0;
    bool osActive = false;
    float osMix = 0.0f;
    float osStep = 1.0f;
    // The high-pass after the section (left, right): its last input and output,
    // its gain and pole.
    std::array<double, 2> dcIn {}, dcOut {};
    double dcGain = 1.0, dcPole = 0.0;
    std::vector<float> osDryL, osDryR;
    std::array<float, kRingSize> ringL {}, ringR {};
    int ringWrite = 0;
    bool idle = false;
    int silentCount = 0;
    int silentThreshold = 24000;
    int preparedBlock = 0;
};
