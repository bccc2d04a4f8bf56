#pragma once

#include "IEffect.h"

#include <array>
#include <vector>

// "Reverb": an algorithmic stereo reverb of the comb-and-allpass family: a
// pre-delay, eight early reflections, four input diffusers, eight parallel combs
// per channel (four slowly modulated, all with three-band damping in the
// feedback) and six series allpasses per channel.
class ReverbEffect : public IEffect
{
public:
    static constexpr std::array<int, 8> combT { 1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617 };
    static constexpr std::array<int, 6> apT { 556, 441, 341, 225, 173, 113 };
    static constexpr std::array<double, 5> dk { 0.0, 0.3, 0.6, 0.9, 1.0 };
    static constexpr std::array<double, 5> rtS { 0.3, 1.0, 2.9, 11.0, 14.0 };
    static constexpr double kMaxPreDelaySec = 0.171;
    static constexpr int kCombSpare = 12;

    struct Comb
    {
        std::vector<float> buffer;
        int index = 0;
        int length = 1;
        int size = 1;
        float gain = 0.0f;
        float lowState = 0.0f;
        float lowCoeff = 0.0f;
        float lowMul = 1.0f;
        float highState = 0.0f;
        float highCoeff = 0.0f;
        float highMul = 1.0f;
    };

    struct Allpass
    {
        std::vector<float> buffer;
        int index = 0;
        float gain = 0.5f;
    };

    struct Lfo
    {
        double phase = 0.0;
        double increment = 0.0;
        float offset = 0.0f;
        float step = 0.0f;
    };

    // Reverberation time in seconds at a decay control position in 0..1.
    static double reverbTimeSec (double decay) noexcept;
    // Comb feedback gain for a reverberation time.
    static double feedbackGain (double rtSec) noexcept;

    void prepare (double sampleRate, int maxBlock) override;
    void reset() override;
    const char* name() const override { return "Reverb"; }
    void processEffect (float* left, float* right, int n) override;
    float gateRampSec() const override { return 0.1f; }

    // Pre-delay in ms (0..170), decay 0..1, focus -1..1, mix 0..1.
    void setParams (double preDelayMs, double decay, double focus, double mix) noexcept;

    float dryLevel() const noexcept { return dryCurrent; }
    float wetLevel() const noexcept { return wetCurrent; }

private:
    void processPiece (float* left, float* right, int n) noexcept;
    // One side's eight combs (the first four modulated) over a block: input in,
    // their outputs added to sum in comb order.
    static void runCombs (Comb* combs, Lfo* lfo, const float* input, float* sum, int n) noexcept;
    static void runAllpass (Allpass& a, float* v, int n) noexcept;
    static void runDiffuser (Allpass& a, float* v, int n) noexcept;

    bool paramsValid = false;
    double lastPre = 0.0, lastDecay = 0.0, lastFocus = 0.0, lastMix = 0.0;
    double lowCoefficient = 0.0;
    double highCoefficient = 0.0;
    std::array<Comb, 8> combsL, combsR;
    std::array<Lfo, 8> lfos;
    // The early reflections' ring, written twice (earlySize apart) so that a run
    // of frames reads without wrapping; it takes at most earlyRun frames at once.
    std::vector<float> early;
    int earlySize = 1;
    int earlyRun = 1;
    std::array<int, 8> earlyTaps {};
    int earlyWrite = 0;
    std::array<Allpass, 6> allpassL, allpassR;
    std::array<Allpass, 4> diffusers;
    std::vector<float> preDelay;
    int preWrite = 0;
    int preTarget = 0, preCurrent = 0, prePrevious = 0;
    bool preFading = false;
    float preFadePos = 0.0f, preFadeStep = 1.0f;
    float wetCurrent = 0.0f, dryCurrent = 1.0f, wetTarget = 0.0f, dryTarget = 1.0f;
    // Per-block stages: the pre-delayed mono, early reflections, diffused input and
    // each side's late sum; sized at prepare.
    std::vector<float> scratchX, earlyL, earlyR, scratchD, lateL, lateR;
};
