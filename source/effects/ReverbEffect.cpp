/*
 * Stereo reverb that takes the average of both channels through a crossfading pre-delay, then
 * splits it into eight weighted early-reflection taps and a late tail: the diffusers in series,
 * eight damped combs per side with the first four read at an LFO-swept fractional delay, then a
 * series of allpasses per side. prepare sizes every ring from the sample rate, scaling lengths
 * given at 44.1 kHz and lengthening the right side's, and must run before processing. setParams
 * turns the four controls into targets that the per-frame code reaches by fades and glides.
 * processEffect cuts a block into pieces no longer than the prepared block, and processPiece runs
 * the stages in order through shared scratch arrays.
 */
#include "ReverbEffect.h"

#include <algorithm>
#include <cmath>
#include <emmintrin.h>
#include <numbers>

namespace
{
constexpr double kReferenceRate = 44100.0;
// Frames added to each right-side comb and allpass length at the reference rate, scaled with the
// rate like the lengths: 23 at 44.1 kHz, 25 at 48 kHz.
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
// Peak swing of each modulated comb's read position, in frames, not scaled with the rate.
constexpr double kLfoDepthSamples = 2.5;
constexpr int kModulatedCombs = 4;
constexpr double kPreFadeSec = 0.02;
// Share of the remaining distance the wet and dry levels move each frame, a time constant of about
// 1 / 0.003 = 333 frames.
constexpr float kLevelGlide = 0.003f;
constexpr float kWetScale = 0.5407999753952026f;
constexpr double kMinGain = 0.7;
constexpr double kMaxGain = 0.985;
// Feedback gain from the reverberation time: 10^(-0.09375 / RT).
constexpr double kGainExponent = -0.09375;

// Length at rate ratio s of a delay given in frames at 44.1 kHz, never below 1: at 48 kHz (s about
// 1.0884) a 113-frame diffuser becomes 123.
int scaled (double samplesAt44k, double s) noexcept
{
    return std::max (1, static_cast<int> (std::lround (samplesAt44k * s)));
}

// Runs an allpass's ring over a block of v, in place: fourFrames (ring, v) steps
// four frames, oneFrame (slot, value) one. Frame by frame each step reads and
// writes only its own slot, so between the ring's wraps four frames go at once
// with the same arithmetic.
template <typename FourFrames, typename OneFrame>
inline void runAcrossWraps (ReverbEffect::Allpass& a, float* v, int n, FourFrames fourFrames, OneFrame oneFrame) noexcept
{
    float* const buffer = a.buffer.data();
    const int size = static_cast<int> (a.buffer.size());
    int index = a.index;
    int i = 0;
    while (i < n)
    {
        // A run stops at the ring's end, so b[k] never needs wrapping; the next pass starts again
        // from slot 0.
        const int run = std::min (n - i, size - index);
        float* const b = buffer + index;
        float* const x = v + i;
        int k = 0;
        for (; k + 4 <= run; k += 4)
            fourFrames (b + k, x + k);
        // Fewer than four frames left before the wrap or the block's end go one at a time.
        for (; k < run; ++k)
            oneFrame (b[k], x[k]);
        i += run;
        index += run;
        if (index >= size)
            index = 0;
    }
    a.index = index;
}

} // namespace

// Maps the decay control to seconds by log-linear interpolation between the rtS times at the dk
// breakpoints: i is the first segment whose upper breakpoint d does not exceed, and u is d's place
// within it. Halfway through a segment gives the geometric mean of its two end times.
double ReverbEffect::reverbTimeSec (double decay) noexcept
{
    const double d = std::clamp (decay, 0.0, 1.0);
    const int i = d <= dk[1] ? 0 : d <= dk[2] ? 1
                               : d <= dk[3]   ? 2
                                              : 3;
    const double u = (d - dk[static_cast<std::size_t> (i)]) / (dk[static_cast<std::size_t> (i + 1)] - dk[static_cast<std::size_t> (i)]);
    return std::pow (10.0, u * std::log10 (rtS[static_cast<std::size_t> (i + 1)])
                               + (1.0 - u) * std::log10 (rtS[static_cast<std::size_t> (i)]));
}

// Per-pass comb gain for a reverberation time: 1 s gives 10^-0.09375, about 0.806; 0.5 s would
// give 0.649 and is raised to 0.7; 20 s would give 0.989 and is held at 0.985.
double ReverbEffect::feedbackGain (double rtSec) noexcept
{
    return std::clamp (std::pow (10.0, kGainExponent / rtSec), kMinGain, kMaxGain);
}

void ReverbEffect::prepare (double sr, int maxBlock)
{
    paramsValid = false;
    prepareBase (sr, maxBlock);
    // Ratio of the rate to 44.1 kHz, by which every length given in reference frames is scaled.
    const double s = sr / kReferenceRate;
    const int spread = static_cast<int> (std::lround (kStereoSpread * s));

    // One-pole coefficients for the combs' 400 Hz and 3 kHz damping filters; at 44.1 kHz the low
    // one is exp(-0.0570), about 0.945.
    lowCoefficient = std::exp (-2.0 * std::numbers::pi * kLowCornerHz / sr);
    highCoefficient = std::exp (-2.0 * std::numbers::pi * kHighCornerHz / sr);

    for (std::size_t k = 0; k < combT.size(); ++k)
    {
        const int lengthL = scaled (combT[k], s);
        for (Comb* comb : { &combsL[k], &combsR[k] })
        {
            // The right comb is spread frames longer than the left. Its buffer keeps kCombSpare
            // frames beyond its length, so samples slightly older than length frames, which a
            // modulated read reaches when its offset is positive, are still held.
            comb->length = comb == &combsL[k] ? lengthL : std::max (1, lengthL + spread);
            comb->size = comb->length + kCombSpare;
            comb->buffer.assign (static_cast<std::size_t> (comb->size), 0.0f);
            comb->index = 0;
            comb->lowState = comb->highState = 0.0f;
        }
    }

    // The early ring spans 90 ms plus 4 frames (3973 at 44.1 kHz) and is stored twice over, so a
    // tap's reads for a whole run go straight past the ring's end without wrapping.
    earlySize = static_cast<int> (std::lround (kEarlySec * sr)) + 4;
    early.assign (static_cast<std::size_t> (2 * earlySize), 0.0f);
    // Tap times in frames, capped at the ring's last slot: the 67 ms tap is 2955 frames at 44.1
    // kHz.
    for (std::size_t k = 0; k < earlyTaps.size(); ++k)
        earlyTaps[k] = std::min (earlySize - 1, static_cast<int> (std::lround (sr * kEarlyTapSec[k])));
    // A run's writes must not reach the oldest frames its reads still need.
    earlyRun = std::max (1, earlySize - *std::max_element (earlyTaps.begin(), earlyTaps.end()));
    earlyWrite = 0;

    for (std::size_t k = 0; k < apT.size(); ++k)
    {
        const int lengthL = scaled (apT[k], s);
        allpassL[k].buffer.assign (static_cast<std::size_t> (lengthL), 0.0f);
        // Right allpasses are spread frames longer too, never below 1.
        allpassR[k].buffer.assign (static_cast<std::size_t> (std::max (1, lengthL + spread)), 0.0f);
        allpassL[k].gain = allpassR[k].gain = kAllpassGain;
        allpassL[k].index = allpassR[k].index = 0;
    }
    for (std::size_t k = 0; k < diffusers.size(); ++k)
    {
        // The diffusers are shared by both sides, so they get no spread.
        diffusers[k].buffer.assign (static_cast<std::size_t> (scaled (kDiffuserT[k], s)), 0.0f);
        diffusers[k].gain = kDiffuserGain[k];
        diffusers[k].index = 0;
    }

    // Holds the longest pre-delay plus 4 frames; setParams clamps a requested time to its last
    // slot.
    preDelay.assign (static_cast<std::size_t> (std::lround (kMaxPreDelaySec * sr)) + 4, 0.0f);
    for (auto* scratch : { &scratchX, &earlyL, &earlyR, &scratchD, &lateL, &lateR })
        scratch->assign (static_cast<std::size_t> (std::max (1, maxBlock)), 0.0f);
    preWrite = 0;
    // Per-frame rise of the pre-delay crossfade, a 20 ms fade: 882 frames at 44.1 kHz, a step of
    // about 0.00113.
    preFadeStep = static_cast<float> (1.0 / std::max (kPreFadeSec * sr, 1.0));

    for (std::size_t k = 0; k < kLfoHz.size(); ++k)
    {
        // Left LFO k and right LFO k + 4 share a rate in cycles per frame and start a quarter
        // cycle apart, so the two sides are modulated differently.
        lfos[k].increment = lfos[k + 4].increment = kLfoHz[k] / sr;
        lfos[k].phase = kLfoPhaseL[k];
        lfos[k + 4].phase = kLfoPhaseR[k];
        lfos[k].offset = lfos[k + 4].offset = 0.0f;
    }

    reset();
    // Default settings; paramsValid was cleared above, so this call cannot be skipped as
    // unchanged.
    setParams (0.0, 0.5, 0.0, 0.3);
    // An effect is prepared straight into its settings, without a glide.
    wetCurrent = wetTarget;
    dryCurrent = dryTarget;
}

// Silences every ring and filter state and snaps the level glides and the pre-delay time to their
// targets, dropping any crossfade under way. Sizes and settings stay, and the LFO phases are kept:
// only their offsets and steps are zeroed.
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
    // Exactly repeated controls return at once, so calling this every block recomputes nothing.
    if (paramsValid && pre == lastPre && decay == lastDecay && focus == lastFocus && mix == lastMix)
        return;
    lastPre = pre;
    lastDecay = decay;
    lastFocus = focus;
    lastMix = mix;
    paramsValid = true;

    const int preSize = static_cast<int> (preDelay.size());
    // pre is in milliseconds: 50 ms at 48 kHz gives 2400 frames. A NaN or infinite result falls
    // back to 0, and the range is the ring's slots.
    double preSamples = pre * 0.001 * sampleRate;
    preSamples = std::isfinite (preSamples) ? std::clamp (preSamples, 0.0, static_cast<double> (std::max (0, preSize - 1))) : 0.0;
    preTarget = std::min (preSize - 1, static_cast<int> (std::lround (preSamples)));
    preTarget = std::max (0, preTarget);

    // Focus bends the gain per band: each comb splits its read below 400 Hz, between 400 Hz and 3
    // kHz, and above 3 kHz, scales low by lowMul and high by highMul, then all by gain. A pass
    // thus keeps gain^(3^f) of the lows and gain^(1/(0.3·4^f)) of the highs: f = 0 gives gain and
    // gain^3.33, f = 1 gives gain^2 and gain^0.83, f = -1 gives gain^0.33 and gain^13.3.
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
            // All combs get the same damping corners; the fields sit per comb so CombLanes can
            // load them lane by lane.
            comb.lowCoeff = static_cast<float> (lowCoefficient);
            comb.highCoeff = static_cast<float> (highCoefficient);
        }

    // Dry falls linearly while wet rises to kWetScale at full mix: mix 0.3 gives dry 0.7 and wet
    // 0.3 times kWetScale.
    const double m = std::clamp (mix, 0.0, 1.0);
    wetTarget = static_cast<float> (m) * kWetScale;
    dryTarget = static_cast<float> (1.0 - m);
}

namespace
{
constexpr int kGroup = 4;

// Four combs side by side in the four lanes of a vector: each lane computes
// exactly what one comb would on its own (the same single-precision steps).
template <bool modulated>
struct CombLanes
{
    using Comb = ReverbEffect::Comb;
    using Lfo = ReverbEffect::Lfo;

    // Copies of each comb's ring pointer, write index, size and length; the vectors below hold the
    // running state, which only finish writes back. at is scratch for per-lane read positions.
    Comb* combs;
    Lfo* lfo;
    float* buffer[kGroup];
    alignas (16) int at[kGroup];
    alignas (16) int index[kGroup];
    alignas (16) int sizes[kGroup];
    alignas (16) int lengths[kGroup];
    __m128 lowK, highK, lowMul, highMul, gain, lo, hi, offsets, steps;
    __m128i size, sizeLess1, length, idx;

    // Gathers one float field of the four combs into a vector, comb c in lane c.
    __m128 field (float Comb::*member) const noexcept
    {
        return _mm_setr_ps (combs[0].*member, combs[1].*member, combs[2].*member, combs[3].*member);
    }

    // Takes its state from the combs and LFOs, with lowK and highK the one-poles' step sizes, 1
    // minus each coefficient; an unmodulated group has zero offsets. Every CombLanes must end with
    // finish, or the piece's progress is lost.
    CombLanes (Comb* c, Lfo* l) noexcept
        : combs (c), lfo (l)
    {
        for (int k = 0; k < kGroup; ++k)
        {
            buffer[k] = combs[k].buffer.data();
            index[k] = combs[k].index;
            sizes[k] = combs[k].size;
            lengths[k] = combs[k].length;
        }
        const __m128 one = _mm_set1_ps (1.0f);
        lowK = _mm_sub_ps (one, field (&Comb::lowCoeff));
        highK = _mm_sub_ps (one, field (&Comb::highCoeff));
        lowMul = field (&Comb::lowMul);
        highMul = field (&Comb::highMul);
        gain = field (&Comb::gain);
        lo = field (&Comb::lowState);
        hi = field (&Comb::highState);
        size = _mm_load_si128 (reinterpret_cast<const __m128i*> (sizes));
        sizeLess1 = _mm_sub_epi32 (size, _mm_set1_epi32 (1));
        length = _mm_load_si128 (reinterpret_cast<const __m128i*> (lengths));
        idx = _mm_load_si128 (reinterpret_cast<const __m128i*> (index));
        offsets = steps = _mm_setzero_ps();
        if constexpr (modulated)
        {
            offsets = _mm_setr_ps (lfo[0].offset, lfo[1].offset, lfo[2].offset, lfo[3].offset);
            steps = _mm_setr_ps (lfo[0].step, lfo[1].step, lfo[2].step, lfo[3].step);
        }
    }

    // Stores what processing changed: write indices, both filter states and, for a modulated
    // group, each LFO's offset. The LFO step is not stored; processPiece sets it afresh each
    // piece.
    void finish() noexcept
    {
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

    // Reads slot k[c] of comb c into lane c; the positions must already be in range.
    __m128 gather (const int* k) const noexcept
    {
        return _mm_setr_ps (buffer[0][k[0]], buffer[1][k[1]], buffer[2][k[2]], buffer[3][k[3]]);
    }

    // k + 1, back to 0 past the end of the buffer.
    __m128i next (__m128i k) const noexcept
    {
        // Adds 1, then subtracts size in lanes past size - 1, a single wrap that holds for inputs
        // up to 2 size - 2: with size 100, 99 gives 0.
        k = _mm_add_epi32 (k, _mm_set1_epi32 (1));
        return _mm_sub_epi32 (k, _mm_and_si128 (_mm_cmpgt_epi32 (k, sizeLess1), size));
    }

    // "length back" is 12 ahead in a buffer 12 frames longer than the comb.
    __attribute__ ((always_inline)) __m128 lengthBack() noexcept
    {
        // idx + spare - 1 stepped by next is (idx + spare) mod size, and since size is length plus
        // spare that slot is length frames behind the write position: length 1000 in a buffer of
        // 1012 with idx 995 reads slot 1007.
        _mm_store_si128 (reinterpret_cast<__m128i*> (at),
            next (_mm_sub_epi32 (_mm_add_epi32 (idx, _mm_set1_epi32 (ReverbEffect::kCombSpare)), _mm_set1_epi32 (1))));
        return gather (at);
    }

    // The combs' reads for the next frame.
    __attribute__ ((always_inline)) __m128 read (bool fourInARow) noexcept
    {
        if constexpr (! modulated)
        {
            (void)fourInARow;
            return lengthBack();
        }
        else
        {
            // The offset moves one step before each read, so at a piece's last frame it equals the
            // target processPiece set.
            offsets = _mm_add_ps (offsets, steps);
            // Four-point Catmull-Rom at a fractional distance back, where the offset is not 0.
            const __m128 position = _mm_sub_ps (_mm_cvtepi32_ps (_mm_sub_epi32 (idx, length)), offsets);
            __m128i whole = _mm_cvttps_epi32 (position);
            // Truncation rounds negatives toward zero; where that lands above the position, the
            // all-ones mask adds -1, giving the floor: -3.25 truncates to -3, becomes -4, and t is
            // 0.75.
            whole = _mm_add_epi32 (whole, _mm_castps_si128 (_mm_cmpgt_ps (_mm_cvtepi32_ps (whole), position)));
            const __m128 t = _mm_sub_ps (position, _mm_cvtepi32_ps (whole));
            // k0 is the point before the one at whole; a negative k0 wraps by one size, and next
            // wraps the later points past the end.
            __m128i k0 = _mm_sub_epi32 (whole, _mm_set1_epi32 (1));
            k0 = _mm_add_epi32 (k0, _mm_and_si128 (_mm_cmplt_epi32 (k0, _mm_setzero_si128()), size));
            __m128 y0, y1, y2, y3;
            // Where no comb's four points run over its buffer's end, each comb's
            // four are one load, turned into one vector per point.
            const __m128i last = _mm_sub_epi32 (size, _mm_set1_epi32 (4));
            // With fourInARow false the points are always gathered one by one.
            if (fourInARow && _mm_movemask_epi8 (_mm_cmpgt_epi32 (k0, last)) == 0)
            {
                _mm_store_si128 (reinterpret_cast<__m128i*> (at), k0);
                y0 = _mm_loadu_ps (buffer[0] + at[0]);
                y1 = _mm_loadu_ps (buffer[1] + at[1]);
                y2 = _mm_loadu_ps (buffer[2] + at[2]);
                y3 = _mm_loadu_ps (buffer[3] + at[3]);
                // After the transpose y0 holds every comb's first point, y1 every comb's second,
                // and so on.
                _MM_TRANSPOSE4_PS (y0, y1, y2, y3);
            }
            else
            {
                // Each point's index is wrapped on its own, so points may straddle the buffer's
                // end.
                const __m128i k1 = next (k0), k2 = next (k1), k3 = next (k2);
                _mm_store_si128 (reinterpret_cast<__m128i*> (at), k0);
                y0 = gather (at);
                _mm_store_si128 (reinterpret_cast<__m128i*> (at), k1);
                y1 = gather (at);
                _mm_store_si128 (reinterpret_cast<__m128i*> (at), k2);
                y2 = gather (at);
                _mm_store_si128 (reinterpret_cast<__m128i*> (at), k3);
                y3 = gather (at);
            }
            // y1 + 0.5 t (y2 - y0 + t (2 y0 - 5 y1 + 4 y2 - y3 + t (3 (y1 - y2) + y3 - y0)))
            const __m128 inner = _mm_sub_ps (_mm_add_ps (_mm_mul_ps (_mm_set1_ps (3.0f), _mm_sub_ps (y1, y2)), y3), y0);
            __m128 middle = _mm_sub_ps (_mm_add_ps (_mm_sub_ps (_mm_mul_ps (_mm_set1_ps (2.0f), y0), _mm_mul_ps (_mm_set1_ps (5.0f), y1)),
                                            _mm_mul_ps (_mm_set1_ps (4.0f), y2)),
                y3);
            middle = _mm_add_ps (middle, _mm_mul_ps (t, inner));
            const __m128 outer = _mm_add_ps (_mm_sub_ps (y2, y0), _mm_mul_ps (t, middle));
            const __m128 cubic = _mm_add_ps (y1, _mm_mul_ps (_mm_mul_ps (_mm_set1_ps (0.5f), t), outer));
            // A comb whose offset is exactly 0 reads the whole sample instead.
            const __m128 still = _mm_cmpeq_ps (offsets, _mm_setzero_ps());
            // Only when some lane's offset is exactly zero is the whole-sample read made and
            // chosen for those lanes by the mask.
            if (_mm_movemask_ps (still) != 0)
                return _mm_or_ps (_mm_and_ps (still, lengthBack()), _mm_andnot_ps (still, cubic));
            return cubic;
        }
    }

    // The damped feedback: the value each comb writes for this frame.
    __attribute__ ((always_inline)) __m128 feedback (__m128 y, float in) noexcept
    {
        // Two one-pole low-passes at the low and high corners follow the read: lo is the part
        // below the low corner, hi - lo the part between, y - hi the part above.
        lo = _mm_add_ps (lo, _mm_mul_ps (_mm_sub_ps (y, lo), lowK));
        hi = _mm_add_ps (hi, _mm_mul_ps (_mm_sub_ps (y, hi), highK));
        const __m128 shaped = _mm_add_ps (_mm_add_ps (_mm_mul_ps (_mm_sub_ps (y, hi), highMul), _mm_mul_ps (lo, lowMul)), _mm_sub_ps (hi, lo));
        // The input is added after the gain, unscaled by it, and the sum is what this frame
        // writes.
        return _mm_add_ps (_mm_mul_ps (shaped, gain), _mm_set1_ps (in));
    }

    // One frame's writes, then on to the next frame.
    void writeOne (__m128 w) noexcept
    {
        // Stores each lane at its own comb's write slot, then advances idx with its wrap.
        alignas (16) float lane[kGroup];
        _mm_store_ps (lane, w);
        _mm_store_si128 (reinterpret_cast<__m128i*> (index), idx);
        for (int c = 0; c < kGroup; ++c)
            buffer[c][index[c]] = lane[c];
        idx = next (idx);
    }

    // True when the next four frames' writes and whole-sample reads run over no
    // buffer's end; leaves the write positions in index.
    bool fourFit() noexcept
    {
        _mm_store_si128 (reinterpret_cast<__m128i*> (index), idx);
        bool fit = true;
        for (int c = 0; c < kGroup; ++c)
        {
            const int back = index[c] + ReverbEffect::kCombSpare;
            // Writes to index..index+3 must stay inside the buffer, and the reads at index +
            // spare, which past the end wrap to index - length, must not straddle the end: all
            // four wrapped or all four below size.
            fit = fit && index[c] + kGroup <= sizes[c] && (back >= sizes[c] || back + kGroup <= sizes[c]);
        }
        return fit;
    }

    // Each comb's four whole-sample reads in one load (after fourFit).
    void readFour (__m128* y) const noexcept
    {
        for (int c = 0; c < kGroup; ++c)
        {
            const int back = index[c] + ReverbEffect::kCombSpare;
            // The transpose turns comb-major loads into frame-major: y[k] holds frame k's read for
            // every comb.
            y[c] = _mm_loadu_ps (buffer[c] + (back >= sizes[c] ? back - sizes[c] : back));
        }
        _MM_TRANSPOSE4_PS (y[0], y[1], y[2], y[3]);
    }

    // Four frames' writes, frame-major in, as one store per comb (after fourFit).
    void writeFour (__m128* w) noexcept
    {
        // Turns w[k], frame k across combs, into w[c], comb c's four frames, each stored from its
        // write index; idx then moves four on, wrapped once.
        _MM_TRANSPOSE4_PS (w[0], w[1], w[2], w[3]);
        for (int c = 0; c < kGroup; ++c)
            _mm_storeu_ps (buffer[c] + index[c], w[c]);
        idx = _mm_add_epi32 (_mm_load_si128 (reinterpret_cast<const __m128i*> (index)), _mm_set1_epi32 (kGroup));
        idx = _mm_sub_epi32 (idx, _mm_and_si128 (_mm_cmpgt_epi32 (idx, sizeLess1), size));
    }
};

// Adds four frames' reads (frame-major) to the sum, comb by comb in lane order.
inline __m128 addFour (__m128 total, __m128* y) noexcept
{
    // After the transpose the frames lie in lanes and the combs in the array, so each frame adds
    // comb 0, 1, 2 and 3 in turn: the same additions in the same order as addLanes, so both paths
    // give identical sums.
    _MM_TRANSPOSE4_PS (y[0], y[1], y[2], y[3]);
    for (int c = 0; c < kGroup; ++c)
        total = _mm_add_ps (total, y[c]);
    return total;
}

// Adds one frame's reads from comb 0 to comb 3, left to right.
inline float addLanes (float total, __m128 y) noexcept
{
    alignas (16) float lane[kGroup];
    _mm_store_ps (lane, y);
    return total + lane[0] + lane[1] + lane[2] + lane[3];
}
} // namespace

void ReverbEffect::runCombs (Comb* combs, Lfo* lfo, const float* input, float* sum, int n) noexcept
{
    // One side's eight combs: the four modulated ones, then the four others, both
    // groups in the same pass so their feedback chains overlap. Each frame's sum
    // adds the reads in comb order, as one comb after another would.
    CombLanes<true> a (combs, lfo);
    // Group a is the modulated four, with the LFOs lfo[0..3]; group b, the next four, has none.
    CombLanes<false> b (combs + kGroup, nullptr);
    int i = 0;
    while (i < n)
    {
        // Four frames at once where no buffer wraps. A comb reads at least its
        // length minus a few frames back, so none of the four reads what the
        // four write: the writes wait until the four are done.
        if (n - i >= kGroup && a.fourFit() && b.fourFit())
        {
            __m128 ya[kGroup], wa[kGroup], yb[kGroup], wb[kGroup];
            // b's four reads come at once since its positions do not move with an offset; a reads
            // frame by frame, its idx advanced by hand without wrap (fourFit left room) so each
            // frame's offset step applies.
            b.readFour (yb);
            for (int k = 0; k < kGroup; ++k)
            {
                ya[k] = a.read (true);
                a.idx = _mm_add_epi32 (a.idx, _mm_set1_epi32 (1));
                wa[k] = a.feedback (ya[k], input[i + k]);
                wb[k] = b.feedback (yb[k], input[i + k]);
            }
            // writeFour rebuilds idx from the index fourFit saved, replacing the hand-advanced
            // one.
            a.writeFour (wa);
            b.writeFour (wb);
            _mm_storeu_ps (sum + i, addFour (addFour (_mm_loadu_ps (sum + i), ya), yb));
            i += kGroup;
            continue;
        }
        // Near a wrap, or for a short tail, each group reads and writes one frame at a time.
        const __m128 ya = a.read (false);
        a.writeOne (a.feedback (ya, input[i]));
        const __m128 yb = b.read (false);
        b.writeOne (b.feedback (yb, input[i]));
        sum[i] = addLanes (addLanes (sum[i], ya), yb);
        ++i;
    }
    // Both groups store their progress back into the combs and LFOs.
    a.finish();
    b.finish();
}

// Each slot stores the input plus gain times its old content and hands out that old content minus
// the input: u[n] = x[n] + g u[n-N], out = u[n-N] - x[n], with N the ring length.
void ReverbEffect::runAllpass (Allpass& a, float* v, int n) noexcept
{
    const float gain = a.gain;
    const __m128 g = _mm_set1_ps (gain);
    runAcrossWraps (
        a, v, n,
        [g] (float* b, float* x) {
            const __m128 d = _mm_loadu_ps (b);
            const __m128 in = _mm_loadu_ps (x);
            _mm_storeu_ps (b, _mm_add_ps (_mm_mul_ps (g, d), in));
            _mm_storeu_ps (x, _mm_sub_ps (d, in));
        },
        [gain] (float& b, float& x) {
            const float d = b;
            b = gain * d + x;
            x = d - x;
        });
}

// u = x + g d is stored and d - g u comes out, the lattice allpass (z^-N - g) / (1 - g z^-N), flat
// in magnitude.
void ReverbEffect::runDiffuser (Allpass& a, float* v, int n) noexcept
{
    const float gain = a.gain;
    const __m128 g = _mm_set1_ps (gain);
    runAcrossWraps (
        a, v, n,
        [g] (float* b, float* x) {
            const __m128 d = _mm_loadu_ps (b);
            const __m128 u = _mm_add_ps (_mm_mul_ps (g, d), _mm_loadu_ps (x));
            _mm_storeu_ps (b, u);
            _mm_storeu_ps (x, _mm_sub_ps (d, _mm_mul_ps (g, u)));
        },
        [gain] (float& b, float& x) {
            const float d = b;
            const float u = gain * d + x;
            b = u;
            x = d - gain * u;
        });
}

void ReverbEffect::processEffect (float* left, float* right, int n)
{
    // An unprepared effect has an empty pre-delay ring and leaves the block as it is.
    if (preDelay.empty())
        return;
    // The scratch holds the prepared block size; a longer block goes in pieces.
    const int capacity = static_cast<int> (scratchX.size());
    // With capacity 512, a block of 1200 goes as 512, 512 and 176 frames.
    for (int offset = 0; offset < n; offset += capacity)
        processPiece (left + offset, right + offset, std::min (capacity, n - offset));
    // A block of zero frames still reaches processPiece once, which changes nothing but each LFO's
    // step.
    if (n == 0)
        processPiece (left, right, 0);
}

void ReverbEffect::processPiece (float* left, float* right, int n) noexcept
{
    // Each phase jumps to the piece's end, kept in 0..1 by subtracting its floor, and the offset
    // ramps linearly from where it stands to the sine's value there: from 0 to 1 over 100 frames
    // is a step of 0.01.
    for (Lfo& lfo : lfos)
    {
        lfo.phase += lfo.increment * n;
        lfo.phase -= std::floor (lfo.phase);
        const auto target = static_cast<float> (kLfoDepthSamples * std::sin (2.0 * std::numbers::pi * lfo.phase));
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
        // The sample is written before the read, so a pre-delay of 0 reads this very frame.
        preDelay[static_cast<std::size_t> (preWrite)] = (left[i] + right[i]) * 0.5f;
        // A new time starts a fade only when none runs; a change during a fade waits for it to
        // end, then fades from the time just reached.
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
            // Linear crossfade: the new time's read rises with preFadePos while the old one's
            // falls.
            v = v * preFadePos + old * (1.0f - preFadePos);
            preFadePos += preFadeStep;
            if (preFadePos >= 1.0f)
                preFading = false;
        }
        if (++preWrite >= preSize)
            preWrite = 0;
        x[i] = v;
    }

    // Early reflections: a run of frames written, then read back tap by tap.
    {
        float* const ring = early.data();
        int w = earlyWrite;
        // Each run writes its frames first, then sets every tap's pointer relative to the run's
        // start and reads the whole run without wrapping, thanks to the doubled ring.
        for (int start = 0; start < n; start += earlyRun)
        {
            const int m = std::min (earlyRun, n - start);
            for (int i = 0; i < m; ++i)
            {
                const float v = x[start + i] * kInputLevel;
                const int at = w + i >= earlySize ? w + i - earlySize : w + i;
                ring[at] = v;
                ring[at + earlySize] = v;
            }
            const float* tap[8];
            for (std::size_t k = 0; k < 8; ++k)
            {
                const int at = w - earlyTaps[k];
                tap[k] = ring + (at < 0 ? at + earlySize : at);
            }
            // Instantiated once with SSE operations and once with plain floats, doing the same
            // multiplications and additions in the same order, so tail frames match vector ones.
            auto frames = [&](auto load, auto splat, auto add, auto mul, auto store, int i) __attribute__ ((always_inline))
            {
                decltype (load (tap[0] + i)) e[8];
                for (std::size_t k = 0; k < 8; ++k)
                    e[k] = mul (splat (kEarlyWeight[k]), load (tap[k] + i));
                const auto even = add (add (add (e[0], e[2]), e[4]), e[6]);
                const auto odd = add (add (add (e[1], e[3]), e[5]), e[7]);
                // Even taps make the left output and odd taps the right, each with the other
                // side's taps mixed in at kEarlyCross, all at kEarlyLevel.
                store (eL + start + i, mul (splat (kEarlyLevel), add (even, mul (splat (kEarlyCross), odd))));
                store (eR + start + i, mul (splat (kEarlyLevel), add (odd, mul (splat (kEarlyCross), even))));
            };
            int i = 0;
            for (; i + 4 <= m; i += 4)
                frames ([] (const float* p) { return _mm_loadu_ps (p); }, [] (float v) { return _mm_set1_ps (v); },
                    [] (__m128 a, __m128 b) { return _mm_add_ps (a, b); }, [] (__m128 a, __m128 b) { return _mm_mul_ps (a, b); },
                    [] (float* p, __m128 v) { _mm_storeu_ps (p, v); }, i);
            for (; i < m; ++i)
                frames ([] (const float* p) { return *p; }, [] (float v) { return v; }, [] (float a, float b) { return a + b; },
                    [] (float a, float b) { return a * b; }, [] (float* p, float v) { *p = v; }, i);
            // Moves w to the next run's start, wrapped once.
            w += m;
            if (w >= earlySize)
                w -= earlySize;
        }
        earlyWrite = w;
    }

    // Input diffusion.
    for (int i = 0; i < n; ++i)
        diffused[i] = x[i] * kInputLevel;
    // The late path takes the pre-delayed signal at the early ring's input level through the
    // diffusers in series, in place.
    for (Allpass& a : diffusers)
        runDiffuser (a, diffused, n);

    // Combs (the first four of each side modulated), then the series allpasses.
    std::fill (sumL, sumL + n, 0.0f);
    // runCombs adds into the sums, so both start at zero.
    std::fill (sumR, sumR + n, 0.0f);
    // runCombs takes eight combs per side, the first four modulated, so the layouts must agree.
    static_assert (kModulatedCombs == 4 && std::tuple_size_v<decltype (combsL)> == 8);
    // Both sides take the same diffused input; the right side uses LFOs 4..7.
    runCombs (&combsL[0], &lfos[0], diffused, sumL, n);
    runCombs (&combsR[0], &lfos[4], diffused, sumR, n);
    // Each side's sum passes its allpasses in order, in place.
    for (Allpass& a : allpassL)
        runAllpass (a, sumL, n);
    for (Allpass& a : allpassR)
        runAllpass (a, sumR, n);

    float wet = wetCurrent, dry = dryCurrent;
    for (int i = 0; i < n; ++i)
    {
        // The levels glide every frame and carry across blocks, so a mix change fades in rather
        // than jumping.
        wet += (wetTarget - wet) * kLevelGlide;
        dry += (dryTarget - dry) * kLevelGlide;
        // Each side's output is its dry input plus its early and late signals at the wet level.
        left[i] = dry * left[i] + (eL[i] + sumL[i]) * wet;
        right[i] = dry * right[i] + (eR[i] + sumR[i]) * wet;
    }
    wetCurrent = wet;
    dryCurrent = dry;
}
