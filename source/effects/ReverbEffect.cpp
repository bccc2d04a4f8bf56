#include "ReverbEffect.h"

#include <algorithm>
#include <cmath>
#include <emmintrin.h>

namespace
{
constexpr double kPi = 3.14159265358979323846;
constexpr double kReferenceRate = 44100.0;
constexpr double kStereoSpread = 23.0;
constexpr double kLowCornerHz = 400.0;
constexpr double kHighCornerHz = 3000.0;
constexpr double kEarlySec = 0.09;
constexpr std::array<double, 8> kEarlyTapSec { 0.007, 0.013, 0.019, 0.027, 0.035, 0.044, 0.054, 0.067 };
constexpr std::array<float, 8> kEarlyWeight { 1.0f, 0.83f, 0.69f, 0.58f, 0.48f, 0.4f, 0.33f, 0.28f };
constexpr float kEarlyLevel = 0.3f;
constexpr float kEarlyCross = 0.45f;
constexpr std::array<int, 4> kDiffuserT { 113, 173, 281, 421 };
constexpr std::array<float, 4> kDiffuserGain { 0.75f, 0.75f, 0.625f, 0.625f };
constexpr float kAllpassGain = 0.5f;
constexpr float kInputLevel = 0.015f;
constexpr std::array<double, 4> kLfoHz { 0.31, 0.47, 0.67, 0.83 };
constexpr std::array<double, 4> kLfoPhaseL { 0.0, 0.13, 0.26, 0.39 };
constexpr std::array<double, 4> kLfoPhaseR { 0.25, 0.38, 0.51, 0.64 };
constexpr double kLfoDepthSamples = 2.5;
constexpr int kModulatedCombs = 4;
constexpr double kPreFadeSec = 0.02;
constexpr float kLevelGlide = 0.003f;
constexpr float kWetScale = 0.5407999753952026f;
constexpr double kMinGain = 0.7;
constexpr double kMaxGain = 0.985;
// Feedback gain from the reverberation time: 10^(-0.09375 / RT).
constexpr double kGainExponent = -0.09375;

int scaled (double samplesAt44k, double s) noexcept
{
    return std::max (1, static_cast<int> (std::lround (samplesAt44k * s)));
}

} // namespace

double ReverbEffect::reverbTimeSec (double decay) noexcept
{
    const double d = std::clamp (decay, 0.0, 1.0);
    const int i = d <= dk[1] ? 0 : d <= dk[2] ? 1 : d <= dk[3] ? 2 : 3;
    const double u = (d - dk[static_cast<std::size_t> (i)]) / (dk[static_cast<std::size_t> (i + 1)] - dk[static_cast<std::size_t> (i)]);
    return std::pow (10.0, u * std::log10 (rtS[static_cast<std::size_t> (i + 1)])
                               + (1.0 - u) * std::log10 (rtS[static_cast<std::size_t> (i)]));
}

double ReverbEffect::feedbackGain (double rtSec) noexcept
{
    return std::clamp (std::pow (10.0, kGainExponent / rtSec), kMinGain, kMaxGain);
}

void ReverbEffect::prepare (double sr, int maxBlock)
{
    paramsValid = false;
    prepareBase (sr, maxBlock);
    const double s = sr / kReferenceRate;
    const int spread = static_cast<int> (std::lround (kStereoSpread * s));

    lowCoefficient = std::exp (-2.0 * kPi * kLowCornerHz / sr);
    highCoefficient = std::exp (-2.0 * kPi * kHighCornerHz / sr);

    for (std::size_t k = 0; k < combT.size(); ++k)
    {
        const int lengthL = scaled (combT[k], s);
        for (Comb* comb : { &combsL[k], &combsR[k] })
        {
            comb->length = comb == &combsL[k] ? lengthL : std::max (1, lengthL + spread);
            comb->size = comb->length + kCombSpare;
            comb->buffer.assign (static_cast<std::size_t> (comb->size), 0.0f);
            comb->index = 0;
            comb->lowState = comb->highState = 0.0f;
        }
    }

    early.assign (static_cast<std::size_t> (std::lround (kEarlySec * sr)) + 4, 0.0f);
    for (std::size_t k = 0; k < earlyTaps.size(); ++k)
        earlyTaps[k] = std::min (static_cast<int> (early.size()) - 1, static_cast<int> (std::lround (sr * kEarlyTapSec[k])));
    earlyWrite = 0;

    for (std::size_t k = 0; k < apT.size(); ++k)
    {
        const int lengthL = scaled (apT[k], s);
        allpassL[k].buffer.assign (static_cast<std::size_t> (lengthL), 0.0f);
        allpassR[k].buffer.assign (static_cast<std::size_t> (std::max (1, lengthL + spread)), 0.0f);
        allpassL[k].gain = allpassR[k].gain = kAllpassGain;
        allpassL[k].index = allpassR[k].index = 0;
    }
    for (std::size_t k = 0; k < diffusers.size(); ++k)
    {
        diffusers[k].buffer.assign (static_cast<std::size_t> (scaled (kDiffuserT[k], s)), 0.0f);
        diffusers[k].gain = kDiffuserGain[k];
        diffusers[k].index = 0;
    }

    preDelay.assign (static_cast<std::size_t> (std::lround (kMaxPreDelaySec * sr)) + 4, 0.0f);
    for (auto* scratch : { &scratchX, &earlyL, &earlyR, &scratchD, &lateL, &lateR })
        scratch->assign (static_cast<std::size_t> (std::max (1, maxBlock)), 0.0f);
    preWrite = 0;
    preFadeStep = static_cast<float> (1.0 / std::max (kPreFadeSec * sr, 1.0));

    for (std::size_t k = 0; k < kLfoHz.size(); ++k)
    {
        lfos[k].increment = lfos[k + 4].increment = kLfoHz[k] / sr;
        lfos[k].phase = kLfoPhaseL[k];
        lfos[k + 4].phase = kLfoPhaseR[k];
        lfos[k].offset = lfos[k + 4].offset = 0.0f;
    }

    reset();
    setParams (0.0, 0.5, 0.0, 0.3);
    // An effect is prepared straight into its settings, without a glide.
    wetCurrent = wetTarget;
    dryCurrent = dryTarget;
}

void ReverbEffect::reset()
{
    for (auto* combs : { &combsL, &combsR })
        for (Comb& comb : *combs)
        {
            std::fill (comb.buffer.begin(), comb.buffer.end(), 0.0f);
            comb.index = 0;
            comb.lowState = comb.highState = 0.0f;
        }
    for (auto* allpasses : { &allpassL, &allpassR })
        for (Allpass& a : *allpasses)
        {
            std::fill (a.buffer.begin(), a.buffer.end(), 0.0f);
            a.index = 0;
        }
    for (Allpass& a : diffusers)
    {
        std::fill (a.buffer.begin(), a.buffer.end(), 0.0f);
        a.index = 0;
    }
    std::fill (early.begin(), early.end(), 0.0f);
    earlyWrite = 0;
    std::fill (preDelay.begin(), preDelay.end(), 0.0f);
    preWrite = 0;
    for (Lfo& lfo : lfos)
        lfo.offset = lfo.step = 0.0f;
    wetCurrent = wetTarget;
    dryCurrent = dryTarget;
    preCurrent = prePrevious = preTarget;
    preFading = false;
    preFadePos = 0.0f;
}

void ReverbEffect::setParams (double pre, double decay, double focus, double mix) noexcept
{
    if (paramsValid && pre == lastPre && decay == lastDecay && focus == lastFocus && mix == lastMix)
        return;
    lastPre = pre;
    lastDecay = decay;
    lastFocus = focus;
    lastMix = mix;
    paramsValid = true;

    const int preSize = static_cast<int> (preDelay.size());
    double preSamples = pre * 0.001 * sampleRate;
    preSamples = std::isfinite (preSamples) ? std::clamp (preSamples, 0.0, static_cast<double> (std::max (0, preSize - 1))) : 0.0;
    preTarget = std::min (preSize - 1, static_cast<int> (std::lround (preSamples)));
    preTarget = std::max (0, preTarget);

    const double gain = feedbackGain (reverbTimeSec (decay));
    const double f = std::clamp (focus, -1.0, 1.0);
    const auto lowMul = static_cast<float> (std::pow (gain, std::pow (3.0, f) - 1.0));
    const auto highMul = static_cast<float> (std::pow (gain, 1.0 / (0.3 * std::pow (4.0, f)) - 1.0));
    for (auto* combs : { &combsL, &combsR })
        for (Comb& comb : *combs)
        {
            comb.gain = static_cast<float> (gain);
            comb.lowMul = lowMul;
            comb.highMul = highMul;
            comb.lowCoeff = static_cast<float> (lowCoefficient);
            comb.highCoeff = static_cast<float> (highCoefficient);
        }

    const double m = std::clamp (mix, 0.0, 1.0);
    wetTarget = static_cast<float> (m) * kWetScale;
    dryTarget = static_cast<float> (1.0 - m);
}

template <bool modulated>
void ReverbEffect::runCombs (Comb* combs, Lfo* lfo, const float* input, float* sum, int n) noexcept
{
    // Four combs side by side in the four lanes of a vector: each lane computes
    // exactly what one comb would on its own (the same single-precision steps).
    constexpr int kGroup = 4;
    float* buffer[kGroup];
    alignas (16) float lane[kGroup];
    alignas (16) int at[kGroup];
    alignas (16) int index[kGroup];
    alignas (16) int sizes[kGroup];
    alignas (16) int lengths[kGroup];
    for (int c = 0; c < kGroup; ++c)
    {
        buffer[c] = combs[c].buffer.data();
        index[c] = combs[c].index;
        sizes[c] = combs[c].size;
        lengths[c] = combs[c].length;
    }
    auto gather = [&buffer] (const int* k) { return _mm_setr_ps (buffer[0][k[0]], buffer[1][k[1]], buffer[2][k[2]], buffer[3][k[3]]); };
    auto field = [combs] (float Comb::*member) {
        return _mm_setr_ps (combs[0].*member, combs[1].*member, combs[2].*member, combs[3].*member);
    };

    const __m128 one = _mm_set1_ps (1.0f);
    const __m128 lowK = _mm_sub_ps (one, field (&Comb::lowCoeff));
    const __m128 highK = _mm_sub_ps (one, field (&Comb::highCoeff));
    const __m128 lowMul = field (&Comb::lowMul);
    const __m128 highMul = field (&Comb::highMul);
    const __m128 gain = field (&Comb::gain);
    __m128 lo = field (&Comb::lowState);
    __m128 hi = field (&Comb::highState);
    const __m128i size = _mm_load_si128 (reinterpret_cast<const __m128i*> (sizes));
    const __m128i sizeLess1 = _mm_sub_epi32 (size, _mm_set1_epi32 (1));
    const __m128i length = _mm_load_si128 (reinterpret_cast<const __m128i*> (lengths));
    const __m128i spare = _mm_set1_epi32 (kCombSpare);
    const __m128i zero = _mm_setzero_si128();
    __m128i idx = _mm_load_si128 (reinterpret_cast<const __m128i*> (index));
    __m128 offsets = _mm_setzero_ps(), steps = _mm_setzero_ps();
    if constexpr (modulated)
    {
        offsets = _mm_setr_ps (lfo[0].offset, lfo[1].offset, lfo[2].offset, lfo[3].offset);
        steps = _mm_setr_ps (lfo[0].step, lfo[1].step, lfo[2].step, lfo[3].step);
    }
    // k + 1, back to 0 past the end of the buffer.
    auto next = [&] (__m128i k) {
        k = _mm_add_epi32 (k, _mm_set1_epi32 (1));
        return _mm_sub_epi32 (k, _mm_and_si128 (_mm_cmpgt_epi32 (k, sizeLess1), size));
    };

    for (int i = 0; i < n; ++i)
    {
        // "length back" is 12 ahead in a buffer 12 frames longer than the comb.
        auto lengthBack = [&] {
            _mm_store_si128 (reinterpret_cast<__m128i*> (at), next (_mm_sub_epi32 (_mm_add_epi32 (idx, spare), _mm_set1_epi32 (1))));
            return gather (at);
        };
        __m128 y;
        if constexpr (! modulated)
        {
            y = lengthBack();
        }
        else
        {
            offsets = _mm_add_ps (offsets, steps);
            // Four-point Catmull-Rom at a fractional distance back, where the offset is not 0.
            const __m128 position = _mm_sub_ps (_mm_cvtepi32_ps (_mm_sub_epi32 (idx, length)), offsets);
            __m128i whole = _mm_cvttps_epi32 (position);
            whole = _mm_add_epi32 (whole, _mm_castps_si128 (_mm_cmpgt_ps (_mm_cvtepi32_ps (whole), position)));
            const __m128 t = _mm_sub_ps (position, _mm_cvtepi32_ps (whole));
            __m128i k0 = _mm_sub_epi32 (whole, _mm_set1_epi32 (1));
            k0 = _mm_add_epi32 (k0, _mm_and_si128 (_mm_cmplt_epi32 (k0, zero), size));
            const __m128i k1 = next (k0), k2 = next (k1), k3 = next (k2);
            _mm_store_si128 (reinterpret_cast<__m128i*> (at), k0);
            const __m128 y0 = gather (at);
            _mm_store_si128 (reinterpret_cast<__m128i*> (at), k1);
            const __m128 y1 = gather (at);
            _mm_store_si128 (reinterpret_cast<__m128i*> (at), k2);
            const __m128 y2 = gather (at);
            _mm_store_si128 (reinterpret_cast<__m128i*> (at), k3);
            const __m128 y3 = gather (at);
            // y1 + 0.5 t (y2 - y0 + t (2 y0 - 5 y1 + 4 y2 - y3 + t (3 (y1 - y2) + y3 - y0)))
            __m128 inner = _mm_sub_ps (_mm_add_ps (_mm_mul_ps (_mm_set1_ps (3.0f), _mm_sub_ps (y1, y2)), y3), y0);
            __m128 middle = _mm_sub_ps (_mm_add_ps (_mm_sub_ps (_mm_mul_ps (_mm_set1_ps (2.0f), y0), _mm_mul_ps (_mm_set1_ps (5.0f), y1)),
                                                    _mm_mul_ps (_mm_set1_ps (4.0f), y2)),
                                        y3);
            middle = _mm_add_ps (middle, _mm_mul_ps (t, inner));
            const __m128 outer = _mm_add_ps (_mm_sub_ps (y2, y0), _mm_mul_ps (t, middle));
            const __m128 cubic = _mm_add_ps (y1, _mm_mul_ps (_mm_mul_ps (_mm_set1_ps (0.5f), t), outer));
            // A comb whose offset is exactly 0 reads the whole sample instead.
            const __m128 still = _mm_cmpeq_ps (offsets, _mm_setzero_ps());
            y = cubic;
            if (_mm_movemask_ps (still) != 0)
                y = _mm_or_ps (_mm_and_ps (still, lengthBack()), _mm_andnot_ps (still, cubic));
        }
        lo = _mm_add_ps (lo, _mm_mul_ps (_mm_sub_ps (y, lo), lowK));
        hi = _mm_add_ps (hi, _mm_mul_ps (_mm_sub_ps (y, hi), highK));
        const __m128 shaped = _mm_add_ps (_mm_add_ps (_mm_mul_ps (_mm_sub_ps (y, hi), highMul), _mm_mul_ps (lo, lowMul)), _mm_sub_ps (hi, lo));
        _mm_store_ps (lane, _mm_add_ps (_mm_mul_ps (shaped, gain), _mm_set1_ps (input[i])));
        _mm_store_si128 (reinterpret_cast<__m128i*> (index), idx);
        for (int c = 0; c < kGroup; ++c)
            buffer[c][index[c]] = lane[c];
        idx = next (idx);
        _mm_store_ps (lane, y);
        sum[i] = sum[i] + lane[0] + lane[1] + lane[2] + lane[3];
    }

    _mm_store_si128 (reinterpret_cast<__m128i*> (index), idx);
    alignas (16) float los[kGroup], his[kGroup], offs[kGroup];
    _mm_store_ps (los, lo);
    _mm_store_ps (his, hi);
    _mm_store_ps (offs, offsets);
    for (int c = 0; c < kGroup; ++c)
    {
        if constexpr (modulated)
            lfo[c].offset = offs[c];
        combs[c].lowState = los[c];
        combs[c].highState = his[c];
        combs[c].index = index[c];
    }
}

void ReverbEffect::runAllpass (Allpass& a, float* v, int n) noexcept
{
    float* const buffer = a.buffer.data();
    const int size = static_cast<int> (a.buffer.size());
    int index = a.index;
    for (int i = 0; i < n; ++i)
    {
        const float d = buffer[index];
        buffer[index] = a.gain * d + v[i];
        if (++index >= size)
            index = 0;
        v[i] = d - v[i];
    }
    a.index = index;
}

void ReverbEffect::processEffect (float* left, float* right, int n)
{
    if (preDelay.empty())
        return;
    // The scratch holds the prepared block size; a longer block goes in pieces.
    const int capacity = static_cast<int> (scratchX.size());
    for (int offset = 0; offset < n; offset += capacity)
        processPiece (left + offset, right + offset, std::min (capacity, n - offset));
    if (n == 0)
        processPiece (left, right, 0);
}

void ReverbEffect::processPiece (float* left, float* right, int n) noexcept
{
    for (Lfo& lfo : lfos)
    {
        lfo.phase += lfo.increment * n;
        lfo.phase -= std::floor (lfo.phase);
        const auto target = static_cast<float> (kLfoDepthSamples * std::sin (2.0 * kPi * lfo.phase));
        lfo.step = (target - lfo.offset) / static_cast<float> (std::max (n, 1));
    }

    float* const x = scratchX.data();
    float* const eL = earlyL.data();
    float* const eR = earlyR.data();
    float* const diffused = scratchD.data();
    float* const sumL = lateL.data();
    float* const sumR = lateR.data();

    // Pre-delay, crossfading between two times when it changes.
    const int preSize = static_cast<int> (preDelay.size());
    for (int i = 0; i < n; ++i)
    {
        preDelay[static_cast<std::size_t> (preWrite)] = (left[i] + right[i]) * 0.5f;
        if (! preFading && preTarget != preCurrent)
        {
            prePrevious = preCurrent;
            preCurrent = preTarget;
            preFading = true;
            preFadePos = 0.0f;
        }
        int k = preWrite - preCurrent;
        float v = preDelay[static_cast<std::size_t> (k < 0 ? k + preSize : k)];
        if (preFading)
        {
            k = preWrite - prePrevious;
            const float old = preDelay[static_cast<std::size_t> (k < 0 ? k + preSize : k)];
            v = v * preFadePos + old * (1.0f - preFadePos);
            preFadePos += preFadeStep;
            if (preFadePos >= 1.0f)
                preFading = false;
        }
        if (++preWrite >= preSize)
            preWrite = 0;
        x[i] = v;
    }

    // Early reflections.
    const int earlySize = static_cast<int> (early.size());
    for (int i = 0; i < n; ++i)
    {
        early[static_cast<std::size_t> (earlyWrite)] = x[i] * kInputLevel;
        float e[8];
        for (std::size_t k = 0; k < 8; ++k)
        {
            const int at = earlyWrite - earlyTaps[k];
            e[k] = kEarlyWeight[k] * early[static_cast<std::size_t> (at < 0 ? at + earlySize : at)];
        }
        if (++earlyWrite >= earlySize)
            earlyWrite = 0;
        const float even = e[0] + e[2] + e[4] + e[6];
        const float odd = e[1] + e[3] + e[5] + e[7];
        eL[i] = kEarlyLevel * (even + kEarlyCross * odd);
        eR[i] = kEarlyLevel * (odd + kEarlyCross * even);
    }

    // Input diffusion.
    for (int i = 0; i < n; ++i)
        diffused[i] = x[i] * kInputLevel;
    for (Allpass& a : diffusers)
    {
        float* const buffer = a.buffer.data();
        const int size = static_cast<int> (a.buffer.size());
        int index = a.index;
        for (int i = 0; i < n; ++i)
        {
            const float d = buffer[index];
            const float u = a.gain * d + diffused[i];
            buffer[index] = u;
            if (++index >= size)
                index = 0;
            diffused[i] = d - a.gain * u;
        }
        a.index = index;
    }

    // Combs (the first four of each side modulated), then the series allpasses.
    std::fill (sumL, sumL + n, 0.0f);
    std::fill (sumR, sumR + n, 0.0f);
    static_assert (kModulatedCombs == 4 && std::tuple_size_v<decltype (combsL)> == 8);
    runCombs<true> (&combsL[0], &lfos[0], diffused, sumL, n);
    runCombs<false> (&combsL[4], nullptr, diffused, sumL, n);
    runCombs<true> (&combsR[0], &lfos[4], diffused, sumR, n);
    runCombs<false> (&combsR[4], nullptr, diffused, sumR, n);
    for (Allpass& a : allpassL)
        runAllpass (a, sumL, n);
    for (Allpass& a : allpassR)
        runAllpass (a, sumR, n);

    for (int i = 0; i < n; ++i)
    {
        wetCurrent += (wetTarget - wetCurrent) * kLevelGlide;
        dryCurrent += (dryTarget - dryCurrent) * kLevelGlide;
        left[i] = dryCurrent * left[i] + (eL[i] + sumL[i]) * wetCurrent;
        right[i] = dryCurrent * right[i] + (eR[i] + sumR[i]) * wetCurrent;
    }
}
