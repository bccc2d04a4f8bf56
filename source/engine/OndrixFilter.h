#pragma once

#include "Halfband.h"

#include <array>
#include <cstdint>

// The voice's resonant four-pole low-pass: four saturating one-pole stages with
// global negative feedback, solved without a unit delay in the loop (Newton on the
// ladder output), run at 1, 2 or 4 times the host rate and decimated back to the
// host rate inside tick().
//
// Two solvers of the same equations: Newton on all four stage outputs at once,
// stopped by a run-time bound on the distance to the exact root (the default), and
// the scalar Newton iteration on the ladder output that stops on a step below 1e-9,
// kept as the reference and as the fallback whenever the first does not reach its
// bound within a few steps.
//
// Three revisions differ only in the curve that caps the feedback as the cutoff
// rises: standard, "rq" (keeps self-oscillation up high) and "eco" (caps early,
// runs without oversampling).
//
// The fields are public on purpose: the tolerance model writes the stage fields,
// and the voice seeds a spare instance's state from the active one and swaps them.
struct OndrixFilter
{
    // Feedback-cap curves: 7 points (Hz ascending, largest feedback allowed), 8th slot unused.
    static constexpr std::array<double, 8> kCapBHz { 6405.9, 7344.4, 10337.0, 11068.3, 13587.6, 14548.9, 35381.0, 0.0 };
    static constexpr std::array<double, 8> kCapBK { 8.0, 5.0, 4.8, 4.2, 4.2, 3.95, 3.95, 0.0 };
    static constexpr std::array<double, 8> kCapAHz { 11851.4, 12689.8, 21925.9, 23477.1, 30859.9, 33043.2, 35381.0, 0.0 };
    static constexpr std::array<double, 8> kCapAK { 8.0, 6.0, 6.0, 4.8, 4.8, 4.3, 4.3, 0.0 };
    static constexpr std::array<double, 8> kCapEHz { 2298.0, 3020.0, 3970.0, 5218.0, 6859.0, 9016.0, 35381.0, 0.0 };
    static constexpr std::array<double, 8> kCapEK { 8.0, 6.5, 4.32, 4.2, 3.9, 3.6, 3.6, 0.0 };

    // Passband boost at high resonance: columns by cutoff, rows by resonance (4th row slot unused).
    static constexpr std::array<double, 4> kPassFcHz { 585.0, 2298.0, 4551.0, 10337.0 };
    static constexpr std::array<double, 4> kPassRes { 0.7, 0.85, 1.0, 0.0 };
    static constexpr std::array<std::array<double, 4>, 3> kPassBoostDb { {
        { 1.9, 1.8, 1.6, 1.7 },
        { 3.5, 3.8, 3.8, 5.2 },
        { 2.8, 3.8, 4.6, 6.4 },
    } };

    // Resonance knob to loop feedback; 4 is the small-signal self-oscillation threshold.
    struct ResonancePoint
    {
        double knob;
        double feedback;
    };
    static constexpr std::array<ResonancePoint, 11> kResonanceMap { {
        { 0.0, 0.0 },
        { 0.1, 0.585 },
        { 0.2, 1.229 },
        { 0.3, 1.912 },
        { 0.4, 2.6 },
        { 0.5, 3.259 },
        { 0.6, 3.775 },
        { 0.64, 4.0 },
        { 0.7, 4.667 },
        { 0.85, 6.222 },
        { 1.0, 8.0 },
    } };

    static constexpr double kMinHz = 5.0;           // lowest tuning of the cutoff and of each stage
    static constexpr double kMaxHzRatio = 0.42;     // highest tuning, relative to the filter's rate
    static constexpr double kBoostThreshold = 0.62; // resonance above which the passband boost applies
    static constexpr std::uint32_t kNoiseSeed = 0x0D17FE55u;

    enum class Solver : std::uint8_t
    {
        stages,    // Newton on the four stage outputs, error bound checked at run time
        reference, // scalar Newton on the ladder output, library tan and tanh
    };

    // Every stage output the stage solver returns lies within this of the exact
    // root of the sample's ladder equations (the reference iteration's own stop,
    // a step below 1e-9, leaves it a few 1e-9 away).
    static constexpr double kRootTolerance = 1e-11;
    // Newton steps the stage solver takes before it falls back to the reference.
    static constexpr int kMaxStageSteps = 6;

    double rate = 48000.0; // the filter's own rate: host rate x factor
    double maxHz = 20000.0;
    double resNorm = 1.0; // input normalisation in force (last tick)
    std::int32_t numPoints = 7;
    std::array<double, 8> capHz {};
    std::array<double, 8> capK {};
    std::uint8_t rq = 1;
    std::array<double, 4> state {};    // trapezoidal integrator states
    std::array<double, 3> stageOut {}; // stages 1..3 at the last solved sample
    double out = 0.0;                  // ladder output (internal scale), next solve's start
    std::array<double, 4> stageScale { 1.0, 1.0, 1.0, 1.0 };
    double resScale = 1.0;
    double cutoffScale = 1.0;
    std::array<double, 4> bias { 0.02, 0.02, 0.02, 0.02 };
    std::array<double, 4> biasOut { 0.01999999920000008, 0.01999999920000008, 0.01999999920000008, 0.01999999920000008 };
    std::array<double, 4> gainIn { 2.0928821079508593, 2.0928821079508593, 2.0928821079508593, 2.0928821079508593 };
    std::array<double, 4> gainOut { 0.47781, 0.47781, 0.47781, 0.47781 };
    double inScale = 0.25;
    std::int32_t factor = 1;
    std::uint8_t eco = 0;
    OndrixHalfband decimFirst;             // 4x -> 2x host rate
    OndrixHalfband decimSecond;            // 2x -> host rate
    std::uint32_t noiseState = kNoiseSeed; // never reset: the dither keeps running
    Solver solver = Solver::stages;

    // True when two sets of revision flags select the same feedback-cap curve
    // ("eco" takes precedence over "rq").
    static bool sameCapCurve (bool rqA, bool ecoA, bool rqB, bool ecoB) noexcept
    {
        return ecoA == ecoB && (ecoA || rqA == rqB);
    }

    // Oversampling factor for the revision flags at a host rate.
    static int factorFor (bool rq, bool eco, double hostRate) noexcept;

    // Sets the rate (host rate x the already stored factor), picks the cap curve of
    // the stored flags and clears the audio state.
    void prepare (double oversampledRate) noexcept;

    // Picks the feedback-cap curve of the current eco/rq flags (eco wins over rq).
    void loadCapCurve() noexcept;

    // Clears integrators, stage outputs, the solve's estimate and both decimators;
    // noiseState continues.
    void reset() noexcept;

    // One host-rate sample from `factor` inputs at the filter's rate, earliest first.
    // The result has single precision.
    double tick (const double* in, double cutoffHz, double resonance, double vcaDrive, float vcaGain) noexcept;

    // Pieces of tick(), public for the voice's diagnostics and tests.
    double clampCutoff (double hz) const noexcept;                        // kMinHz .. maxHz
    static double feedbackFromKnob (double resonance) noexcept;           // before resScale
    double feedbackCap (double fc) const noexcept;                        // from the loaded curve
    static double passbandBoostDb (double fc, double resonance) noexcept; // 0 at or below 0.62

    // Samples the stage solver handed to the reference iteration since construction.
    std::uint64_t fallbackCount() const noexcept { return fallbacks; }

private:
    struct Ladder;
    void solveReference (const Ladder& ladder, double entry, const std::array<double, 4>& rest, double& y,
        std::array<double, 3>& stages) const noexcept;
    bool solveStages (const Ladder& ladder, double entry, const std::array<double, 4>& rest,
        std::array<double, 4>& x) const noexcept;

    // The three solutions before the last one (stages 1..3, output; latest first),
    // for the stage solver's cubic prediction, and the last solution as this instance
    // left it, so that a state written from outside (reset, seeding) drops the history.
    using Solution = std::array<double, 4>;
    std::array<Solution, 3> earlierSolves {};
    Solution lastSolve {};
    std::uint64_t fallbacks = 0;

    // The last stage tunings and boost gain, keyed on their exact arguments: a held
    // cutoff skips the tangents, logarithms and power, and no result depends on
    // whether an entry was hit (the solver is chosen before the first tick). The zero
    // start is a valid entry (tan 0 = 0, no boost).
    std::array<double, 4> memoTanArg {};
    std::array<double, 4> memoGain {};                     // g / (1 + g), g = tan (arg)
    std::array<double, 4> memoHold { 1.0, 1.0, 1.0, 1.0 }; // 1 / (1 + g)
    double memoKnobResonance = 0.0;                        // knob 0 gives feedback 0
    double memoKnobFeedback = 0.0;
    double memoBoostFc = 0.0;
    double memoBoostResonance = 0.0;
    double memoBoostGain = 1.0;
};
