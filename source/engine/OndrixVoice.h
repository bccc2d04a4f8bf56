#pragma once

#include "Halfband.h"
#include "OndrixFilter.h"
#include "OndrixOscillator.h"
#include "SynthPatch.h"

#include <array>
#include <cstdint>

// The single voice of the monophonic instrument: two oscillators with hard sync,
// noise, the ladder filter with its output amplifier, two envelopes, an LFO and the
// modulation buses, glide, component tolerances, warm-up and pitch drift.
// A plain class: the owning OndrixSynth prepares it, drives its note state and calls
// processBlock only while it sounds.
class OndrixVoice
{
public:
    // Four-stage envelope built from one-pole segments: the attack aims above full
    // scale and stops at 1, the decay aims just below the sustain level, the release
    // aims below zero and stops near it.
    struct Envelope
    {
        enum Stage : int
        {
            idle = 0,
            attack = 1,
            decay = 2,
            release = 3
        };

        double sampleRate = 48000.0;
        int stage = idle;
        double level = 0.0;
        double sustain = 0.5;
        double attackCoef = 1.0;
        double decayCoef = 1.0;
        double releaseCoef = 1.0;
        double releaseTarget = 0.0;

        // Stores the sustain level and the coefficients for the given times in seconds.
        void setTimes (double attackSec, double decaySec, double releaseSec, double sustainLevel) noexcept;
        void start() noexcept { stage = attack; }
        void startRelease() noexcept;
        void step() noexcept;
        void rest() noexcept;
    };

    // Two identical biquad low-pass sections (Q 1/sqrt 2) whose frequency glides
    // towards its target and is redesigned only when it has moved by 0.1 %.
    struct CeilingLowpass
    {
        std::array<double, 4> state {};
        double b0 = 0.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
        double smoothedHz = 0.0; // 0 or less: not set yet, the next glide snaps to the target
        double designedHz = 0.0;

        void glide (double targetHz, double smoothCoef, double designRate) noexcept;
        double process (double x) noexcept;
        void clear() noexcept;
    };

    // A whole-sample delay that lines the filter paths up: the paths at the base
    // rate and at twice the rate are delayed to the latency of the slowest path the
    // host rate allows, so that a cross-fade between two revisions mixes the tone
    // with itself in phase instead of combing it.
    struct PathDelay
    {
        static constexpr std::uint32_t kSize = 128; // a power of two above any length used
        std::array<double, kSize> ring {};
        std::uint32_t pos = 0;
        std::uint32_t length = 0;

        double process (double x) noexcept
        {
            ring[pos & (kSize - 1)] = x;
            const double y = ring[(pos - length) & (kSize - 1)];
            ++pos;
            return y;
        }
        void clear() noexcept
        {
            ring.fill (0.0);
            pos = 0;
        }
    };

    // The amplifier gain and the cutoff of each sample, read back as late as the
    // oscillators' sound reaches each filter path's amplifier (amplifierDelay):
    // the filter scales and tunes the sound with the values that belong to it, so
    // the paths add latency and nothing else (no attack lost, no leftover sound
    // at a new note's gain).
    struct ControlDelay
    {
        struct Values
        {
            double cutoffHz = 0.0;
            float gain = 0.0f;
        };
        static constexpr std::uint32_t kSize = PathDelay::kSize;
        std::array<Values, kSize> ring {};
        std::uint32_t pos = 0;

        void push (double cutoffHz, float gain) noexcept
        {
            ++pos;
            ring[pos & (kSize - 1)] = { cutoffHz, gain };
        }
        const Values& before (std::uint32_t samples) const noexcept { return ring[(pos - samples) & (kSize - 1)]; }
        void clear() noexcept
        {
            ring.fill ({});
            pos = 0;
        }
    };

    // Per-call values derived from the patch, tolerances and warm-up.
    struct CallValues;

    // Renders n samples of a sounding voice, reading n noise samples.
    void processBlock (float* out, int n, const float* noise) noexcept;

    // Activation: rate-dependent constants, oscillators, both filters for the
    // patch's revision flags, tolerances from the instance seed, everything at rest.
    void prepare (double hostRate, SynthPatch* patchRecord, std::uint32_t instanceSeed);

    // Follows the "rq" and "eco" switches, once per segment. While sound plays,
    // a new oversampling factor or revision is prepared in the spare filter and
    // cross-faded in; a change back during a fade turns it round; a third change
    // waits for its end. While nothing of the filter is heard (silent, or cleared
    // and not yet run) the new revision takes over at once, without a fade.
    void followRevision (std::uint8_t rq, std::uint8_t eco) noexcept;

    // The oscillator modes the sounding filter calls for (no fade running):
    // base rate under the eco filter, four times the rate otherwise.
    void applyOscillatorModes() noexcept;
    // After a reset: what the sounding filter was set up for counts as prepared,
    // and the oscillators take the modes it needs.
    void settleRevision() noexcept;
    // Silences every signal path without changing any tuning or tolerance.
    void putAtRest() noexcept;

    // Clears what the silence rule clears once the voice has fallen silent.
    void clearAfterSilence() noexcept;

    bool isSounding() const noexcept { return gate || ampEnv.stage != Envelope::idle || peak > 1e-5; }

    void drawThermal (std::uint32_t instanceSeed) noexcept;
    void applyTolerances() noexcept;
    void loadFilterTolerances (OndrixFilter& filter) const noexcept;

    // Fields in this order: the owner, the processor and the tests read and write them.
    double peak = 0.0;
    double peakDecay = 0.0;
    SynthPatch* patch = nullptr;
    double sampleRate = 48000.0;
    OndrixOscillator oscA;
    OndrixOscillator oscB;
    OndrixOscillator lfo;
    Envelope ampEnv;
    Envelope filterEnv;
    OndrixFilter activeFilter;
    OndrixFilter spareFilter;
    std::uint8_t preparedRq = 1;
    std::uint8_t preparedEco = 0;
    bool crossfading = false;
    // Both filters cleared and not run since: nothing of them has been heard.
    bool filtersAtRest = true;
    double crossfadePos = 0.0;
    double crossfadeStep = 0.0;
    double vcaDrive = 0.2;
    double vcaLevel = 0.0;
    double vcaTarget = 0.0;
    double vcaSlowCoef = 0.0;
    double vcaFastCoef = 0.0;
    double vcaJump = 0.0;

    // Warm-up.
    double warmupRate = 48000.0;
    double warmupSeconds = 0.0;
    double warmupRise = 13.5;
    double cutoffWarmupOct = 0.0;
    double cutoffAgeOct = 0.0;

    // Tolerances. filterTolerances: stage cutoff factors [0..3], stage gain factors
    // [4..7], stage offsets [8..11], feedback factor [12], cutoff factor [13].
    std::array<double, 14> filterTolerances { 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 1, 1 };
    std::array<double, 6> envTimeTol { 1, 1, 1, 1, 1, 1 }; // amp A/D/R, filter A/D/R
    std::array<double, 2> pwOffset {};
    std::array<double, 2> pitchScaleCents {};
    std::array<double, 3> mixLevelTol { 1, 1, 1 }; // A, B, noise
    double vcaGainTol = 1.0;
    std::uint32_t toleranceSeed = 1;

    // Note state.
    double pitchTarget = 0.0; // semitones relative to MIDI note 69
    double pitchCurrent = 0.0;
    double bend = 0.0;
    bool hasPitch = false;
    bool gate = false;
    double velocity = 1.0;
    double wheel = 0.0;
    double pressure = 0.0;

    // Pitch drift.
    std::array<std::uint32_t, 2> driftState { 0xa5a5a5a5u, 0x5a5a5a5bu };
    double driftA = 0.0;
    double driftB = 0.0;

    // Oscillator B's output of the previous sample, as a modulation source.
    double oscBSum = 0.0;
    double oscBModFirst = 0.0;
    double oscBModSecond = 0.0;

    // Filter-rate signal paths.
    CeilingLowpass ceiling2x;
    double ceilingSmoothCoef = 1.0;
    double ceilingRate = 48000.0;
    CeilingLowpass ceiling1x;
    std::array<ond::HalfbandUp, 3> smoothing2x {};
    ond::HalfbandUp noiseUp;
    ond::HalfbandUp up4x;
    PathDelay align1x; // base-rate filter input, in base-rate samples
    PathDelay align2x; // twice-rate filter input, in twice-rate samples
    ControlDelay controls;

    double dcX1 = 0.0;
    double dcY1 = 0.0;
    double dcCoef = 0.9993;

    // Seconds per octave of glide at knob 0, 0.1, ... 1.0.
    static constexpr std::array<double, 11> kGlideSecPerOct {
        0.00172, 0.00766, 0.034, 0.151, 0.384, 0.751, 1.212, 1.668, 2.013, 2.209, 2.282
    };

    // Glide rate in semitones per sample for a knob value at a sample rate.
    static double glideRate (double knob, double rate) noexcept;
    // Noise level law of the mixer, before the noise tolerance and the 1.1515 trim.
    static double noiseLevel (double knob) noexcept;

    // Base-rate samples by which the sound reaching a filter of this factor is
    // delayed for the alignment (the twice-rate delay is even in its own samples).
    std::uint32_t alignmentDelay (int factor) const noexcept
    {
        return factor == 1 ? align1x.length : (factor == 2 ? align2x.length / 2 : 0u);
    }
    // Base-rate samples after which the oscillators' sound reaches the amplifier
    // of a filter of this factor: the alignment and, on the oversampled paths,
    // the stages before the filter (to the nearest sample). Each sample's gain and
    // cutoff are read back this late, so they meet the sound they belong to.
    std::uint32_t amplifierDelay (int factor) const noexcept;

private:
    CallValues computeCallValues (int n) noexcept;
    // Both filters set up for a revision from rest, no fade running.
    void takeRevision (std::uint8_t rq, std::uint8_t eco) noexcept;
    // Empties every memory that holds sound on its way to the filter: the
    // oscillators' decimation stages, the smoothing and interpolation rings, the
    // ceiling low-passes' states and the alignment delays.
    void clearSignalPaths() noexcept;
};
