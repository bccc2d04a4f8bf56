#include "OndrixOscillator.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{
constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr double kSawFund = -OndrixOscillator::kSawFundamental; // 2p - 1 falls where the sine rises
constexpr double kTriFund = OndrixOscillator::kTriFundamental;
constexpr double kPulseFund = OndrixOscillator::kPulseFundamental;
constexpr double kMaxInc = 0.49;
constexpr double kMaxFrac = 0.999999;

// Kaiser window of the decimation kernel: beta, and I0(beta) for normalising it.
constexpr double kKaiserBeta = 7.85726;
constexpr double kKaiserI0Beta = 374.16456274867295;

inline double capInc (double inc) noexcept
{
    return inc < kMaxInc ? inc : kMaxInc;
}

inline double wrapOnce (double p) noexcept
{
    return p >= 1.0 ? p - 1.0 : p;
}

// polyBLEP residual of a unit saw at phase p. A synced sub-step has just reset
// the phase itself, so the start-of-cycle half is left to the jump correction.
inline double residual (double p, double d, double upper, bool synced) noexcept
{
    if (p < d)
    {
        if (synced)
            return 0.0;
        const double t = p / d;
        return 2.0 * t - t * t - 1.0;
    }
    if (p > upper)
    {
        const double t = (p - 1.0) / d;
        return t * t + 2.0 * t + 1.0;
    }
    return 0.0;
}

// -1 below the width, +1 from it on, mean 1 - 2w (built from two saws so that
// the sync jump correction matches the band-limited pulse).
inline double naivePulse (double p, double width, double offset) noexcept
{
    return (2.0 * p - 1.0) - (2.0 * wrapOnce (p + 1.0 - width) - 1.0) + offset;
}

struct Fundamentals
{
    double saw, tri, pulse;
};

// Sine and cosine of one angle in one library call where the library has it.
inline void sinCos (double x, double& s, double& c) noexcept
{
#if defined(__GLIBC__)
    ::sincos (x, &s, &c);
#else
    s = std::sin (x);
    c = std::cos (x);
#endif
}

inline Fundamentals fundamentalsAt (double p, double offset, double amp, double cosPiW, double sinPiW) noexcept
{
    double s, c;
    sinCos (kTwoPi * p, s, c);
    // cos (2 pi p - pi w) expanded so one sine/cosine pair serves all three.
    return { kSawFund * s, kTriFund * c, offset - amp * (c * cosPiW + s * sinPiW) };
}

inline double smoothBlend (double refHz, double low, double high) noexcept
{
    if (refHz <= low)
        return 0.0;
    const double t = std::clamp ((refHz - low) / (high - low), 0.0, 1.0);
    return (3.0 - 2.0 * t) * (t * t);
}

inline double lowThreshold (bool oversampled) noexcept { return oversampled ? 2000.0 : 1000.0; }
inline double highThreshold (bool oversampled) noexcept { return oversampled ? 7500.0 : 3800.0; }
} // namespace

namespace
{
// Sum over m = 0..31 of k[m] x r[2 m + 1]: the odd ring positions, where the
// stages' paired writes always leave the newest sample.
inline double oddPositionSum (const double* r, const double* k) noexcept
{
#if defined(__SSE2__)
    // Two taps per vector: each pair of adjacent ring samples is loaded whole
    // and the odd ones unpacked.
    auto odd = [r] (int m) { return _mm_unpackhi_pd (_mm_load_pd (r + 2 * m), _mm_load_pd (r + 2 * m + 2)); };
    __m128d s0 = _mm_setzero_pd(), s1 = s0, s2 = s0, s3 = s0;
#pragma GCC unroll 4
    for (int m = 0; m < 32; m += 8)
    {
        s0 = _mm_add_pd (s0, _mm_mul_pd (odd (m), _mm_loadu_pd (k + m)));
        s1 = _mm_add_pd (s1, _mm_mul_pd (odd (m + 2), _mm_loadu_pd (k + m + 2)));
        s2 = _mm_add_pd (s2, _mm_mul_pd (odd (m + 4), _mm_loadu_pd (k + m + 4)));
        s3 = _mm_add_pd (s3, _mm_mul_pd (odd (m + 6), _mm_loadu_pd (k + m + 6)));
    }
    const __m128d s = _mm_add_pd (_mm_add_pd (s0, s1), _mm_add_pd (s2, s3));
    return _mm_cvtsd_f64 (s) + _mm_cvtsd_f64 (_mm_unpackhi_pd (s, s));
#else
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
    for (int m = 0; m < 32; m += 4)
    {
        s0 += k[m] * r[2 * m + 1];
        s1 += k[m + 1] * r[2 * m + 3];
        s2 += k[m + 2] * r[2 * m + 5];
        s3 += k[m + 3] * r[2 * m + 7];
    }
    return (s0 + s1) + (s2 + s3);
#endif
}

// The same for the even positions, reached only if a channel was written an
// odd number of times.
[[gnu::noinline, gnu::cold]] double evenPositionSum (const double* r, const double* k) noexcept
{
    double sum = 0.0;
    for (int m = 0; m < 32; ++m)
        sum += k[m] * r[2 * m];
    return sum;
}
} // namespace

float OndrixOscillator::FirChannel::dotRotated (const double* rotated, double centreTap) const noexcept
{
    const std::uint32_t c = counter;
    const std::uint32_t newest = (c - 1u) & 63u;
    // Taps for the ring positions of the newest sample's parity, lowest position first.
    const double* k = rotated + (31u - (newest >> 1));
    const double sum = (newest & 1u) != 0 ? oddPositionSum (ring.data(), k) : evenPositionSum (ring.data(), k);
    return static_cast<float> (centreTap * ring[(c - 32u) & 63u] + sum);
}

void OndrixOscillator::prepare (double sampleRate) noexcept
{
    rates = { sampleRate, 2.0 * sampleRate, 4.0 * sampleRate };
    for (std::size_t i = 0; i < 3; ++i)
        invRates[i] = 1.0 / rates[i];

    // Kaiser-windowed half-band sinc; the window's I0 by its power series.
    double total = 0.0;
    for (int i = 0; i < kNumTaps; ++i)
    {
        const int n = i - 31;
        const double sinc = n == 0 ? 0.5 : std::sin (n * std::numbers::pi * 0.5) / (n * std::numbers::pi);
        const double r = n / 31.0;
        double x = 1.0 - r * r;
        if (x < 0.0)
            x = 0.0;
        const double sx = std::sqrt (x);
        double sum = 1.0, term = 1.0;
        for (int m = 1; m <= 63; ++m)
        {
            const double a = sx * kKaiserBeta * 0.5 / m;
            term *= a * a;
            sum += term;
            if (term < sum * 1e-18)
                break;
        }
        kernel[static_cast<std::size_t> (i)] = sinc * (sum / kKaiserI0Beta);
        total += kernel[static_cast<std::size_t> (i)];
    }
    const double unitGain = 1.0 / total;
    for (auto& tap : kernel)
        tap *= unitGain;
    for (std::size_t j = 0; j < rotatedTaps.size(); ++j)
        rotatedTaps[j] = kernel[2 * ((31 - j) & 31)];

    reset();
}

void OndrixOscillator::reset() noexcept
{
    phase = 0.0;
    phaseInc = 0.0;
    triState = 1.0;
    wrapped = 0;
    wrapPos = 0.0;
    for (auto& ch : fir2to1)
        ch.clear();
}

void OndrixOscillator::setMode (Mode m) noexcept
{
    if (mode == m)
        return;
    mode = m;
    oversampled = m == fourSubSteps ? 1 : 0;
    for (auto& ch : fir4to2)
        ch.clear();
}

double OndrixOscillator::shiftScale (int slot, double octaves) noexcept
{
    const auto i = static_cast<std::size_t> (slot);
    if (octaves != cachedShiftOctaves[i])
    {
        cachedShiftOctaves[i] = octaves;
        cachedShiftScale[i] = std::exp2 (-octaves);
    }
    return cachedShiftScale[i];
}

inline void OndrixOscillator::blendsFor (double refHz, double& audio, double& mod) noexcept
{
    const bool over = oversampled != 0;
    const double low = lowThreshold (over), high = highThreshold (over);

    if (blendOctaves > 0.0)
    {
        const double s = shiftScale (0, blendOctaves);
        audio = smoothBlend (refHz, low * s, high * s);
    }
    else
    {
        audio = smoothBlend (refHz, low, high);
    }

    if (modBlendOctaves > blendOctaves)
    {
        const double s = shiftScale (1, modBlendOctaves);
        mod = smoothBlend (refHz, low * s, high * s);
    }
    else
    {
        mod = audio;
    }
}

void OndrixOscillator::setWidth (StepContext& cx, double width, bool needFundamentals) noexcept
{
    cx.width = width;
    cx.pulseOffset = 1.0 - 2.0 * width;
    if (needFundamentals)
    {
        if (width != cachedWidth)
        {
            cachedWidth = width;
            sinCos (std::numbers::pi * width, cachedSinPiW, cachedCosPiW);
        }
        cx.sinPiW = cachedSinPiW;
        cx.cosPiW = cachedCosPiW;
        cx.pulseFundAmp = kPulseFund * cx.sinPiW;
    }
}

void OndrixOscillator::setIncrement (StepContext& cx, double inc) noexcept
{
    cx.minInc = inc > 1e-9 ? inc : 1e-9;
    cx.upper = 1.0 - cx.minInc;
    cx.triDecay = 1.0 - 0.04 * inc;
    cx.triGain = 4.0 * inc;
}

// Always inlined: returned through memory, the six values cost more in store
// forwarding than the sub-step costs to compute.
__attribute__ ((always_inline)) inline OndrixOscillator::StepValues
OndrixOscillator::stepWith (const StepContext& cx, double blend, double modBlend, bool sync, double syncFrac,
    int subIndex, int numSub) noexcept
{
    const double w = cx.width;
    double jS = 0.0, jP = 0.0, cS = 0.0, cT = 0.0, cP = 0.0;

    if (! sync)
    {
        phase += phaseInc;
        if (phase >= 1.0)
        {
            phase -= 1.0;
            wrapped = 1;
            const double r = phaseInc > 0.0 ? std::clamp (1.0 - phase / phaseInc, 0.0, kMaxFrac) : 0.0;
            wrapPos = (subIndex + r) / numSub;
        }
    }
    else
    {
        const double f = std::clamp (syncFrac, 0.0, kMaxFrac);
        const double pre = wrapOnce (phase + f * phaseInc);
        phase = (1.0 - f) * phaseInc;
        wrapped = 1;
        wrapPos = (subIndex + f) / numSub;

        // Second-order correction of the reset jump, spread over the fraction of
        // the sub-step that has passed since it.
        const double q = -0.5 * f * f;
        jS = q * ((2.0 * phase - 1.0) - (2.0 * pre - 1.0));
        jP = q * (naivePulse (phase, w, cx.pulseOffset) - naivePulse (pre, w, cx.pulseOffset));
        if (blend > 0.0)
        {
            const auto now = fundamentalsAt (phase, cx.pulseOffset, cx.pulseFundAmp, cx.cosPiW, cx.sinPiW);
            const auto before = fundamentalsAt (pre, cx.pulseOffset, cx.pulseFundAmp, cx.cosPiW, cx.sinPiW);
            cS = q * (now.saw - before.saw);
            cT = q * (now.tri - before.tri);
            cP = q * (now.pulse - before.pulse);
        }
    }

    const double p = phase, d = cx.minInc, upper = cx.upper;
    const double saw = (2.0 * p - 1.0) - residual (p, d, upper, sync);
    const double p2 = wrapOnce (p + 1.0 - w);
    const double pulse = saw - ((2.0 * p2 - 1.0) - residual (p2, d, upper, sync)) + cx.pulseOffset;
    const double p3 = wrapOnce (p + 0.5);
    const double square = saw - ((2.0 * p3 - 1.0) - residual (p3, d, upper, sync));
    triState = cx.triDecay * triState + cx.triGain * square;

    const double S = saw + jS, T = triState, P = pulse + jP;
    if (! (blend > 0.0) && ! (modBlend > 0.0))
        return { { S, T, P, S, T, P } };

    const auto fund = fundamentalsAt (p, cx.pulseOffset, cx.pulseFundAmp, cx.cosPiW, cx.sinPiW);
    const double fS = fund.saw + cS, fT = fund.tri + cT, fP = fund.pulse + cP;
    const double a = 1.0 - blend, m = 1.0 - modBlend;
    return { { a * S + blend * fS, a * T + blend * fT, a * P + blend * fP,
        m * S + modBlend * fS, m * T + modBlend * fT, m * P + modBlend * fP } };
}

namespace
{
// The six channels of a stage are always written, and cleared, together, so
// they share one ring position.
inline void writeStage (std::array<OndrixOscillator::FirChannel, OndrixOscillator::kNumChannels>& stage,
    const OndrixOscillator::StepValues& earlier, const OndrixOscillator::StepValues& later) noexcept
{
    const std::uint32_t c = stage[0].counter;
#if defined(__SSE2__)
    // From an even position the pair fills one aligned slot of two; storing it
    // whole lets the dot product's paired loads take it straight from the store.
    if ((c & 1u) == 0)
    {
#pragma GCC unroll 6
        for (std::size_t ch = 0; ch < OndrixOscillator::kNumChannels; ++ch)
        {
            _mm_store_pd (stage[ch].ring.data() + (c & 63u), _mm_set_pd (later.values[ch], earlier.values[ch]));
            stage[ch].counter = c + 2u;
        }
        return;
    }
#endif
    const std::uint32_t i0 = c & 63u, i1 = (c + 1u) & 63u;
#pragma GCC unroll 6
    for (std::size_t ch = 0; ch < OndrixOscillator::kNumChannels; ++ch)
    {
        stage[ch].ring[i0] = earlier.values[ch];
        stage[ch].ring[i1] = later.values[ch];
        stage[ch].counter = c + 2u;
    }
}
} // namespace

OndrixOscillator::Output OndrixOscillator::process (const Inputs& in) noexcept
{
    const double freqHz = in.freqHz > 0.0 ? in.freqHz : 0.0;
    const double width = std::clamp (in.pulseWidth, 0.0, 1.0);
    const bool syncIn = in.syncIn;
    const double syncPos = syncIn ? std::clamp (in.syncPos, 0.0, kMaxFrac) : in.syncPos;
    const double blendRefHz = in.blendRefHz;
    const double freqHzEnd = in.freqHzEnd;

    const std::size_t rateIndex = mode == fourSubSteps ? 2 : (oversampled != 0 ? 1 : 0);
    const double invRate = invRates[rateIndex];
    const int numSub = oversampled == 0 ? 1 : (mode == fourSubSteps ? 4 : 2);
    const bool hasEnd = numSub > 1 && freqHzEnd >= 0.0;

    // Plain scalars rather than small structs: copying those here costs store
    // forwarding stalls.
    double blend = 0.0, modBlend = 0.0;
    blendsFor (blendRefHz > 0.0 ? blendRefHz : freqHz, blend, modBlend);
    double blendEnd = blend, modBlendEnd = modBlend;
    if (hasEnd)
        blendsFor (blendRefHz > 0.0 ? blendRefHz : freqHzEnd, blendEnd, modBlendEnd);
    const bool modDiffers = blend != modBlend || blendEnd != modBlendEnd;

    phaseInc = capInc (freqHz * invRate);
    wrapped = 0;
    StepContext cx;
    setWidth (cx, width, blend > 0.0 || modBlend > 0.0 || blendEnd > 0.0 || modBlendEnd > 0.0);
    setIncrement (cx, phaseInc);

    Output out;

    if (numSub == 1)
    {
        const StepValues s = stepWith (cx, blend, modBlend, syncIn, syncPos, 0, 1);
        writeStage (fir2to1, s, s);
#pragma GCC unroll 3
        for (std::size_t w = 0; w < kNumWaves; ++w)
        {
            const float a = static_cast<float> (s.values[w]);
            const float m = modDiffers ? static_cast<float> (s.values[w + 3]) : a;
            out.audio[w] = a;
            out.direct[w] = a;
            out.mod[w] = m;
            out.audio2x[w] = { a, a };
            out.mod2x[w] = { m, m };
        }
        return out;
    }

    const std::array<bool, kNumWaves> on { sawOn != 0, triOn != 0, pulseOn != 0 };
    // Twice-rate values of every channel, earlier first.
    StepValues twice0, twice1;
    // The last sub-step, taken before any decimation.
    StepValues last;

    if (numSub == 2)
    {
        const bool syncFirst = syncIn && syncPos < 0.5;
        const bool syncSecond = syncIn && ! syncFirst;
        twice0 = stepWith (cx, blend, modBlend, syncFirst, syncFirst ? 2.0 * syncPos : 0.0, 0, 2);
        if (hasEnd)
        {
            phaseInc = capInc (freqHzEnd * invRate);
            setIncrement (cx, phaseInc);
        }
        twice1 = stepWith (cx, blendEnd, modBlendEnd, syncSecond, syncSecond ? 2.0 * syncPos - 1.0 : 0.0, 1, 2);
        last = twice1;
    }
    else
    {
        const int syncSub = syncIn ? static_cast<int> (4.0 * syncPos) : -1;
        const double syncFrac = syncIn ? 4.0 * syncPos - syncSub : 0.0;
        const double* taps = rotatedTaps.data();
        const double centre = kernel[31];

        // First stage, once per pair of sub-steps. Every ring is written, so a
        // waveform switched on later finds current history; dot products are
        // taken only where their value is used.
        auto firstStage = [&] (int k, double b, double mb, StepValues& result) {
            const bool syncA = k == syncSub, syncB = k + 1 == syncSub;
            const StepValues e = stepWith (cx, b, mb, syncA, syncA ? syncFrac : 0.0, k, 4);
            const StepValues l = stepWith (cx, b, mb, syncB, syncB ? syncFrac : 0.0, k + 1, 4);
            writeStage (fir4to2, e, l);
            last = l;
#pragma GCC unroll 3
            for (std::size_t w = 0; w < kNumWaves; ++w)
            {
                const double a = on[w] ? static_cast<double> (fir4to2[w].dotRotated (taps, centre)) : 0.0;
                result.values[w] = a;
                if (modDiffers)
                    result.values[w + 3] = on[w] ? static_cast<double> (fir4to2[w + 3].dotRotated (taps, centre)) : 0.0;
                else
                    result.values[w + 3] = a;
            }
        };

        firstStage (0, blend, modBlend, twice0);
        if (hasEnd)
        {
            phaseInc = capInc (freqHzEnd * invRate);
            setIncrement (cx, phaseInc);
        }
        firstStage (2, blendEnd, modBlendEnd, twice1);
    }

    // Second stage.
    writeStage (fir2to1, twice0, twice1);
    const double* taps = rotatedTaps.data();
    const double centre = kernel[31];
#pragma GCC unroll 3
    for (std::size_t w = 0; w < kNumWaves; ++w)
    {
        const float a = decimate != 0 && on[w] ? fir2to1[w].dotRotated (taps, centre) : 0.0f;
        out.audio[w] = a;
        out.direct[w] = static_cast<float> (last.values[w]);
        out.mod[w] = modDiffers ? (on[w] ? fir2to1[w + 3].dotRotated (taps, centre) : 0.0f) : a;
        out.audio2x[w] = { static_cast<float> (twice0.values[w]), static_cast<float> (twice1.values[w]) };
        out.mod2x[w] = { static_cast<float> (twice0.values[w + 3]), static_cast<float> (twice1.values[w + 3]) };
    }
    return out;
}
