#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <numbers>

// One oscillator of the voice: saw, triangle and pulse at once, band-limited in
// three layers (polyBLEP at one, two or four sub-steps per sample, two 2:1
// half-band decimation stages, and a cross-fade into each waveform's own
// fundamental as the pitch rises), with hard sync at a fractional position.
//
// Every call yields one base-rate sample and two twice-rate sub-samples for two
// variants: the audio variant and the modulation variant, which differ only in
// how far they are blended towards the fundamental. The voice owns three of
// these (oscillators A and B, and the LFO) and writes the public flags directly.
class OndrixOscillator
{
public:
    // Waveform index within a variant; the modulation channels follow at +3.
    static constexpr int kSaw = 0;
    static constexpr int kTri = 1;
    static constexpr int kPulse = 2;
    static constexpr int kNumWaves = 3;
    static constexpr int kNumChannels = 6;
    static constexpr int kNumTaps = 63;

    // Amplitude of each unit waveform's fundamental: saw 2/pi, triangle 8/pi^2,
    // square 4/pi.
    static constexpr double kSawFundamental = 2.0 / std::numbers::pi;
    static constexpr double kTriFundamental = 8.0 / (std::numbers::pi * std::numbers::pi);
    static constexpr double kPulseFundamental = 4.0 / std::numbers::pi;

    // Sub-steps per sample (`mode`): one at the base rate, two, or four.
    enum Mode : std::int32_t
    {
        baseRate = 1,
        twoSubSteps = 2,
        fourSubSteps = 4
    };

    // One decimator input stream. The counter is never wrapped; only its low six
    // bits address the ring.
    struct FirChannel
    {
        alignas (16) std::array<double, 64> ring {};
        std::uint32_t counter = 0;

        void write (double value) noexcept
        {
            ring[counter & 63u] = value;
            ++counter;
        }

        void writePair (double earlier, double later) noexcept
        {
            const std::uint32_t c = counter;
            ring[c & 63u] = earlier;
            ring[(c + 1u) & 63u] = later;
            counter = c + 2u;
        }

        void clear() noexcept
        {
            ring.fill (0.0);
            counter = 0;
        }

        // One 2:1 decimated output: the 32 taps at even kernel indices over the
        // newest samples plus the centre tap (odd kernel indices, zero in a
        // half-band, are never read), with the even taps laid out for the
        // ring's rotation (see `rotatedTaps`), so that neither side needs masking.
        float dotRotated (const double* rotated, double centreTap) const noexcept;
    };

    // One sub-step: audio saw, triangle, pulse, then the modulation variant.
    struct StepValues
    {
        std::array<double, kNumChannels> values {};

        double operator[] (int channel) const noexcept { return values[static_cast<std::size_t> (channel)]; }
    };

    struct Output
    {
        std::array<float, kNumWaves> audio {}; // base rate
        // The audio variant's value at the sample instant itself, without the
        // decimators' delay: equal to `audio` at one sub-step; when oversampled,
        // the last sub-step's value. What the base-rate filter path reads, so
        // that it hears the same signal on either side of a mode change.
        std::array<float, kNumWaves> direct {};
        std::array<float, kNumWaves> mod {};
        std::array<std::array<float, 2>, kNumWaves> audio2x {}; // twice the base rate, earlier first
        std::array<std::array<float, 2>, kNumWaves> mod2x {};
    };

    // What one call takes. freqHz < 0 counts as 0; pulseWidth is clamped to 0..1;
    // syncPos (where in the sample the master wrapped) to 0..0.999999.
    // blendRefHz > 0 drives the blend instead of freqHz; freqHzEnd >= 0 is the
    // frequency of the second half of the sub-steps (kNoEnd for none).
    struct Inputs
    {
        static constexpr double kNoEnd = -1.0;

        double freqHz = 0.0;
        double pulseWidth = 0.5;
        bool syncIn = false;
        double syncPos = 0.0;
        double blendRefHz = 0.0;
        double freqHzEnd = kNoEnd;
    };

    Output process (const Inputs& in) noexcept;

    void prepare (double sampleRate) noexcept;
    void reset() noexcept;
    void setMode (Mode m) noexcept;

    std::array<double, 3> rates { 48000.0, 96000.0, 192000.0 };
    std::uint8_t oversampled = 1;
    double blendOctaves = 0.0;
    double modBlendOctaves = 0.0;
    double phase = 0.0;
    double phaseInc = 0.0;
    double triState = 1.0;
    std::uint8_t wrapped = 0;
    double wrapPos = 0.0;
    std::uint8_t sawOn = 1;
    std::uint8_t triOn = 1;
    std::uint8_t pulseOn = 1;
    std::uint8_t decimate = 1;
    Mode mode = twoSubSteps;
    std::array<double, kNumTaps> kernel {};
    std::array<FirChannel, kNumChannels> fir2to1 {};
    std::array<FirChannel, kNumChannels> fir4to2 {};

    // Derived from `kernel` by prepare: the 32 even taps laid out so that, with
    // the newest sample at ring position 2 m + parity, entries 31 - m to 62 - m
    // pair in order with the ring positions of that parity: entry j holds
    // kernel[2 ((31 - j) & 31)].
    alignas (16) std::array<double, 64> rotatedTaps {};

private:
    // What the sub-steps of one call share, worked out once per call (the
    // pulse-width trigonometry only while a blend is active).
    struct StepContext
    {
        double width = 0.5;
        double pulseOffset = 0.0; // 1 - 2w, the naive pulse's mean
        double minInc = 1e-9;     // polyBLEP width d
        double upper = 1.0;       // 1 - d
        double triDecay = 1.0;
        double triGain = 0.0;
        double pulseFundAmp = 0.0; // (4/pi) sin(pi w)
        double cosPiW = 1.0;
        double sinPiW = 0.0;
    };

    void setWidth (StepContext& cx, double width, bool needFundamentals) noexcept;
    static void setIncrement (StepContext& cx, double inc) noexcept;
    void blendsFor (double refHz, double& audio, double& mod) noexcept;
    double shiftScale (int slot, double octaves) noexcept;
    StepValues stepWith (const StepContext& cx, double blend, double modBlend, bool sync,
        double syncFrac, int subIndex, int numSub) noexcept;

    std::array<double, 3> invRates { 1.0 / 48000.0, 1.0 / 96000.0, 1.0 / 192000.0 };

    // 2^-octaves of the last audio (slot 0) and modulation (slot 1) shift.
    std::array<double, 2> cachedShiftOctaves { 0.0, 0.0 };
    std::array<double, 2> cachedShiftScale { 1.0, 1.0 };

    // sin and cos of pi x the last pulse width that needed them.
    double cachedWidth = 0.0;
    double cachedSinPiW = 0.0;
    double cachedCosPiW = 1.0;
};
