#pragma once

#include "IEffect.h"

#include <array>

// "EQ/Resonator": a low shelf, a peaking band and a high shelf in series on both
// channels, each with its own frequency and gain (+-18 dB).
//
// Each band is a state-variable filter in topology-preserving (trapezoidal)
// form, whose settled response is the audio-EQ-cookbook section's. Its step
// maps its two integrator states through the bilinear image of a passive analog
// filter, a matrix that never lengthens the state vector, whatever the frequency
// and damping; so however the settings move, the states cannot grow. A
// direct-form section's states belong to its old coefficients instead, and a jump
// releases their energy as a burst (+33 dB with a new bass frequency every
// block). A new setting is reached by a 5 ms glide of the band's step, moved
// every 8 frames (a blend of two such matrices never lengthens the states
// either), so stepped automation does not click.
class ResQEffect : public IEffect
{
public:
    // One band's step, with x its input and s1, s2 its states:
    //   out = d x + c1 s1 + c2 s2
    //   s1 <- p11 s1 + p12 s2 + q1 x;  s2 <- p21 s1 + p22 s2 + q2 x
    struct Step
    {
        double p11 = 1.0, p12 = 0.0, p21 = 0.0, p22 = 1.0, q1 = 0.0, q2 = 0.0, c1 = 0.0, c2 = 0.0, d = 1.0;
    };

    // Time a change of setting takes to reach its new step, and the frames between
    // the glide's moves.
    static constexpr double kGlideSec = 0.005;
    static constexpr int kGlideFrames = 8;

    // Band frequency and gain at a control position in 0..1 (outside is clamped).
    static double bandFrequencyHz (double control, double sampleRate) noexcept;
    static double bandGainDb (double control) noexcept;

    void prepare (double sampleRate, int maxBlock) override;
    // Clears the filters; settings made until the next block apply at once.
    void reset() override;
    const char* name() const override { return "EQ/Resonator"; }
    void processEffect (float* left, float* right, int n) override;

    void setParams (double bassF, double bassA, double midF, double midA, double highF, double highA) noexcept;

private:
    void run (float* left, float* right, int n) noexcept;

    bool paramsValid = false;
    double lastBassF = 0.0, lastBassA = 0.0, lastMidF = 0.0, lastMidA = 0.0, lastHighF = 0.0, lastHighA = 0.0;
    // Low shelf, peak, high shelf: the step in use, the one it glides to, and its
    // change per move.
    std::array<Step, 3> current {}, target {}, increment {};
    int movesLeft = 0;
    int framesToMove = 0;
    int glideMoves = 1;
    // Nothing processed since the last reset: nothing of the old setting is heard,
    // so a new one needs no glide.
    bool resting = true;
    // The integrators' states per band, left and right.
    std::array<std::array<double, 2>, 3> s1 {}, s2 {};
};
