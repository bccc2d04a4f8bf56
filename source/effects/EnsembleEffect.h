#pragma once

#include "IEffect.h"

#include <vector>

// "Ensemble": a short modulated-delay chorus that widens the mono voice. The
// mono sum feeds one short line read by two taps that a triangle LFO moves in
// opposite directions, one tap per output channel.
class EnsembleEffect : public IEffect
{
public:
    static constexpr double kCentreMs = 2.4;
    static constexpr double kOutputGain = 1.346;

    void prepare (double sampleRate, int maxBlock) override;
    void reset() override;
    const char* name() const override { return "Ensemble"; }
    void processEffect (float* left, float* right, int n) override;

    void setRateHz (double hz) noexcept { rateHz = hz; }
    // Modulation depth in ms; glides with a 30 ms time constant.
    void setDepthMs (double ms) noexcept { depthTarget = ms; }

private:
    static double lowpass (double x, double g, double inverse, double& s) noexcept;

    double lineRate = 48000.0;
    std::vector<float> line;
    int lineLength = 1;
    int writeIndex = 0;
    double lfoPhase = 0.0;
    double inputState = 0.0, leftTapState = 0.0, rightTapState = 0.0;
    double gInput = 0.0, gTap = 0.0;
    double rateHz = 0.65;
    double depthTarget = 1.2;
    double depth = 1.2;
    double depthCoeff = 1.0;
};
