#pragma once

#include "IEffect.h"

// "EQ/Resonator": a low shelf, a peaking band and a high shelf in series on both
// channels, each with its own frequency and gain (+-18 dB).
class ResQEffect : public IEffect
{
public:
    struct Biquad
    {
        double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
        double s1 = 0.0, s2 = 0.0;

        double process (double x) noexcept
        {
            const double y = b0 * x + s1;
            s1 = b1 * x - a1 * y + s2;
            s2 = b2 * x - a2 * y;
            return y;
        }
    };

    // Band frequency and gain at a control position in 0..1 (outside is clamped).
    static double bandFrequencyHz (double control, double sampleRate) noexcept;
    static double bandGainDb (double control) noexcept;

    void prepare (double sampleRate, int maxBlock) override;
    void reset() override;
    const char* name() const override { return "EQ/Resonator"; }
    void processEffect (float* left, float* right, int n) override;

    void setParams (double bassF, double bassA, double midF, double midA, double highF, double highA) noexcept;

private:
    bool paramsValid = false;
    double lastBassF = 0.0, lastBassA = 0.0, lastMidF = 0.0, lastMidA = 0.0, lastHighF = 0.0, lastHighA = 0.0;
    Biquad lowL, peakL, highL, lowR, peakR, highR;
};
