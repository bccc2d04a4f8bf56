/*
 * A chorus for the chain. prepare sizes one delay line for the rate, and reset then works out the
 * filter and glide coefficients from that rate, so prepare must come first. For each frame,
 * processEffect advances a triangle LFO and low-passes the mono sum into the line. It then reads
 * two interpolated taps at the centre delay plus and minus the gliding depth, low-passes each tap,
 * and mixes half dry and half tap scaled by kOutputGain.
 */
#include "EnsembleEffect.h"

#include <algorithm>
#include <cmath>
#include <emmintrin.h>
#include <numbers>

namespace
{
constexpr double kLineSec = 0.0048;
constexpr int kLineSpare = 16;
constexpr double kInputCornerHz = 7200.0;
constexpr double kTapCornerHz = 8000.0;
constexpr double kCornerLimitOfRate = 0.49;
constexpr double kDepthTau = 0.03;
constexpr double kStateFloor = 1e-30;
} // namespace

void EnsembleEffect::prepare (double sr, int maxBlock)
{
    prepareBase (sr, maxBlock);
    lineRate = sampleRate;
    // The line holds 4.8 ms plus 16 spare slots. At 48 kHz that is ceil(230.4) + 16 = 247 slots,
    // and after the clamp in processEffect the taps reach up to 244 samples.
    lineLength = static_cast<int> (std::ceil (kLineSec * lineRate)) + kLineSpare;
    line.assign (static_cast<std::size_t> (lineLength), 0.0f);
    reset();
}

void EnsembleEffect::reset()
{
    // The line was sized at prepare for this rate; reset only clears it.
    lineRate = sampleRate;
    std::fill (line.begin(), line.end(), 0.0f);
    writeIndex = 0;
    lfoPhase = 0.0;
    inputState = leftTapState = rightTapState = 0.0;
    // Each corner is capped at 0.49 of the rate so the tangent stays finite below Nyquist: at 12
    // kHz the input corner becomes 5880 Hz instead of 7200 Hz.
    gInput = std::tan (std::numbers::pi * std::min (kCornerLimitOfRate * lineRate, kInputCornerHz) / lineRate);
    gTap = std::tan (std::numbers::pi * std::min (kCornerLimitOfRate * lineRate, kTapCornerHz) / lineRate);
    depthCoeff = 1.0 - std::exp (-1.0 / (kDepthTau * lineRate));
    depth = depthTarget;
}

// A trapezoidal one-pole low-pass with g = tan(pi fc / fs). y comes from the input and the state,
// and the state then moves to 2y - s. A state below 1e-30 is set to zero, so a decaying filter
// reaches exact zero.
__attribute__ ((always_inline)) inline double EnsembleEffect::lowpass (double x, double g, double inverse, double& s) noexcept
{
    // inverse = 1 / (1 + g)
    const double y = (g * x + s) * inverse;
    s = 2.0 * y - s;
    if (std::fabs (s) < kStateFloor)
        s = 0.0;
    return y;
}

void EnsembleEffect::processEffect (float* left, float* right, int n)
{
    // An effect that was never prepared has no line and leaves the audio untouched.
    if (line.empty())
        return;
    const double fs = lineRate;
    const double msToSamples = fs / 1000.0;
    const double inverseInput = 1.0 / (1.0 + gInput);
    const double inverseTap = 1.0 / (1.0 + gTap);
    const __m128d toSamples = _mm_set1_pd (msToSamples);
    const __m128d one = _mm_set1_pd (1.0);
    const __m128d longest = _mm_set1_pd (static_cast<double> (lineLength - 3));
    const __m128d length = _mm_set1_pd (static_cast<double> (lineLength));
    const __m128d gTaps = _mm_set1_pd (gTap);
    const __m128d inverseTaps = _mm_set1_pd (inverseTap);
    const __m128d two = _mm_set1_pd (2.0);
    const __m128d half = _mm_set1_pd (0.5);
    const __m128d outputGain = _mm_set1_pd (kOutputGain);
    const __m128d sign = _mm_set1_pd (-0.0);
    const __m128d floor = _mm_set1_pd (kStateFloor);
    __m128d tapState = _mm_setr_pd (leftTapState, rightTapState);
    for (int i = 0; i < n; ++i)
    {
        lfoPhase += rateHz / fs;
        if (lfoPhase >= 1.0)
            lfoPhase -= 1.0;
        // Phase 0 gives -1, 0.25 gives 0, 0.5 gives +1 and 0.75 gives 0 again.
        const double tri = lfoPhase < 0.5 ? 4.0 * lfoPhase - 1.0 : 3.0 - 4.0 * lfoPhase;

        const float mono = (left[i] + right[i]) * 0.5f;
        const double x = lowpass (mono, gInput, inverseInput, inputState);

        depth += (depthTarget - depth) * depthCoeff;
        const double m = tri * depth;

        line[static_cast<std::size_t> (writeIndex)] = static_cast<float> (x);
        // Both taps side by side in vector lanes (left low), each as readTap and
        // lowpass would compute it.
        __m128d d = _mm_mul_pd (_mm_setr_pd (kCentreMs + m, kCentreMs - m), toSamples);
        // Delays are clamped to 1 .. lineLength - 3 samples, so the position stays above
        // -lineLength. Adding the length once wraps it into range, and truncation then acts as
        // floor.
        d = _mm_min_pd (_mm_max_pd (d, one), longest);
        __m128d position = _mm_sub_pd (_mm_set1_pd (static_cast<double> (writeIndex)), d);
        position = _mm_add_pd (position, _mm_and_pd (_mm_cmplt_pd (position, _mm_setzero_pd()), length));
        const __m128i whole = _mm_cvttpd_epi32 (position);
        const __m128d frac = _mm_sub_pd (position, _mm_cvtepi32_pd (whole));
        alignas (16) int at[4];
        _mm_store_si128 (reinterpret_cast<__m128i*> (at), whole);
        const int nextL = at[0] + 1 >= lineLength ? 0 : at[0] + 1;
        const int nextR = at[1] + 1 >= lineLength ? 0 : at[1] + 1;
        const __m128d a = _mm_setr_pd (line[static_cast<std::size_t> (at[0])], line[static_cast<std::size_t> (at[1])]);
        const __m128d b = _mm_setr_pd (line[static_cast<std::size_t> (nextL)], line[static_cast<std::size_t> (nextR)]);
        const __m128d tapIn = _mm_add_pd (a, _mm_mul_pd (_mm_sub_pd (b, a), frac));
        const __m128d tap = _mm_mul_pd (_mm_add_pd (_mm_mul_pd (gTaps, tapIn), tapState), inverseTaps);
        tapState = _mm_sub_pd (_mm_mul_pd (two, tap), tapState);
        // This is the lane form of the scalar floor: lanes whose magnitude is below 1e-30 are
        // masked to zero.
        tapState = _mm_andnot_pd (_mm_cmplt_pd (_mm_andnot_pd (sign, tapState), floor), tapState);

        if (++writeIndex >= lineLength)
            writeIndex = 0;

        const __m128d dry = _mm_cvtps_pd (_mm_setr_ps (left[i], right[i], 0.0f, 0.0f));
        alignas (16) float y[4];
        _mm_store_ps (y, _mm_cvtpd_ps (_mm_mul_pd (_mm_add_pd (_mm_mul_pd (dry, half), _mm_mul_pd (tap, half)), outputGain)));
        left[i] = y[0];
        right[i] = y[1];
    }
    alignas (16) double states[2];
    _mm_store_pd (states, tapState);
    leftTapState = states[0];
    rightTapState = states[1];
}
