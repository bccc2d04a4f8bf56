/*
 * Runs a distortion over two SaturationBanks banks. Types whose machine is -1 use an antialiased
 * hard clipper computed here, and the others play a stage machine. setParams turns tone, rate and
 * crush into filter, hold and quantiser values at once; type and drive are applied directly on the
 * first call after prepare and requested from the banks afterwards. processEffect advances the
 * banks each block, handle readies the incoming bank when a fade starts, and applyBank sets each
 * bank's clipper drive and output gain. Every output sample then passes through finish: crush
 * quantising, sample-and-hold, and a one-pole tone filter. finishStereo repeats that chain without
 * the hold, in two vector lanes.
 */
#include "DistortionEffect.h"

#include <algorithm>
#include <cmath>
#include <emmintrin.h>
#include <numbers>

namespace
{
constexpr double kSineRms = 0.7071067811865476;
constexpr double kToneLowestHz = 300.0;
constexpr double kToneSpan = 60.0; // highest over lowest tone cut-off
constexpr double kCeilingOfRate = 0.49;
constexpr double kLongestHold = 63.0; // samples at the host rate
constexpr double kClipAdaaThreshold = 1e-6;

// Machine of each type; the hard clipper runs no stage.
constexpr std::array<int, DistortionEffect::typeCount> kTypeMachine {
    -1, zarn::vintagize, zarn::overdrive, zarn::fire, zarn::distort, zarn::sputter
};

// Settings arrive as 0..1; anything else (not a number included) is taken at the
// nearest end.
double unit (double v) noexcept
{
    // A NaN fails the comparison and so becomes 0.
    return v >= 0.0 ? std::min (v, 1.0) : 0.0;
}

// Antiderivative of the hard clipper.
double clipIntegral (double v) noexcept
{
    const double a = std::abs (v);
    // The two pieces meet at |v| = 1, where both give 0.5, so the antiderivative is continuous.
    return a <= 1.0 ? v * v / 2.0 : a - 0.5;
}

// Nearest whole number, halves away from 0: the same result as std::round
// without a library call per sample.
double roundHalfAway (double x) noexcept
{
    constexpr double kAllWhole = 4503599627370496.0; // 2^52: from here on every value is whole
    if (! (std::abs (x) < kAllWhole))
        return x; // whole already, infinite, or not a number
    // Converting to an integer truncates towards zero. For example, -2.5 gives t = -2 and r =
    // -0.5, so the result is -3.
    double t = static_cast<double> (static_cast<long long> (x));
    const double r = x - t; // exact
    if (r >= 0.5)
        t += 1.0;
    else if (r <= -0.5)
        t -= 1.0;
    // copysign keeps the input's sign on a zero result, so -0.3 returns -0.0.
    return std::copysign (t, x);
}

double clipWithAntialiasing (double x, double drive, double& prev) noexcept
{
    const double u = drive * x;
    const double d = u - prev;
    // The clipper's average over the step from the previous input to this one is the difference of
    // antiderivatives over the input difference. For tiny steps, the clipped midpoint is used
    // instead to avoid dividing by nearly zero.
    const double y = std::abs (d) >= kClipAdaaThreshold ? (clipIntegral (u) - clipIntegral (prev)) / d
                                                        : std::clamp ((u + prev) / 2.0, -1.0, 1.0);
    // prev holds the input already multiplied by the drive, which is why handle rescales it when
    // the drive changes.
    prev = u;
    return y;
}
} // namespace

void DistortionEffect::prepare (double sr, int maxBlock)
{
    prepareBase (sr, maxBlock);
    banks.prepare (sr);
    reset();
    // The defaults, so the effect plays something defined before any setter runs;
    // the hand-off's first call still takes its settings without a crossfade.
    paramsValid = false;
    setParams (hardClip, 0.5, 0.5, 0.0, 0.0);
    // Clearing the flag again means the caller's first setParams applies its settings at once
    // without a crossfade, even if it matches these defaults.
    paramsValid = false;
}

void DistortionEffect::reset()
{
    banks.clearState();
    for (auto& bank : clipPrev)
        bank.fill (0.0);
    toneState.fill (0.0f);
    holdValue.fill (0.0f);
    holdCount.fill (0);
}

void DistortionEffect::setParams (int type, double drive, double tone, double rate, double crush) noexcept
{
    // The settings are compared exactly, and an unchanged call returns before any coefficient is
    // recomputed.
    if (paramsValid && type == lastType && drive == lastDrive && tone == lastTone && rate == lastRate && crush == lastCrush)
        return;
    lastType = type;
    lastDrive = drive;
    lastTone = tone;
    lastRate = rate;
    lastCrush = crush;

    const double c = unit (tone);
    // The cut-off grows exponentially with tone: 300 Hz at 0, about 2324 Hz at 0.5, and 18 kHz at
    // 1, with a cap at 0.49 of the running rate.
    const double fc = std::min (kCeilingOfRate * sampleRate, kToneLowestHz * std::pow (kToneSpan, c));
    toneCoeff = static_cast<float> (std::exp (-2.0 * std::numbers::pi * fc / sampleRate));
    // The dry signal is blended back in only above mid tone: the mix is 0 up to 0.5 and reaches 1
    // at tone 1, where the filter is fully bypassed.
    toneMix = static_cast<float> (std::max (0.0, 2.0 * (c - 0.5)));

    const double r = unit (rate);
    // Rate 0 gives a length of 1, which means no hold. The square law, scaled by the oversampling
    // factor, keeps the longest hold at 63 host-rate samples. For example, rate 0.5 with
    // oversampling 2 gives lround(31.5) + 1 = 33.
    holdLength = static_cast<int> (std::lround (kLongestHold * r * r * oversampling)) + 1;

    // Crush 0 gives a step of 2 / 65536, which is 16 bits across -1..1. Crush 1 gives 2 / 8 =
    // 0.25.
    crushStep = 2.0 / std::pow (2.0, 16.0 - 13.0 * unit (crush));

    const int t = std::clamp (type, 0, typeCount - 1);
    const SaturationBanks::Setting s { t, unit (drive), kTypeMachine[static_cast<std::size_t> (t)] };
    if (! paramsValid)
    {
        banks.setNow (s);
        applyBank (banks.active());
        paramsValid = true;
    }
    else
    {
        banks.request (s);
    }
}

void DistortionEffect::applyBank (int bank) noexcept
{
    const auto b = static_cast<std::size_t> (bank);
    const SaturationBanks::Setting& s = banks.setting (bank);
    const double drive = s.drive;
    // The clipper drive runs from 1 at drive 0 to 25 at drive 1.
    bankHardDrive[b] = 1.0 + 24.0 * drive * drive;

    double trimDb = kLevelTrimDb[static_cast<std::size_t> (s.type)];
    float compensation = 1.0f;
    if (s.type == hardClip)
    {
        // Loudness of a full-scale sine through the clipper, brought back to a sine's.
        double squares = 0.0;
        // The drive-scaled probe sine is clipped and its RMS measured. The gain that brings that
        // RMS back to a plain sine's is kept within 0.5..3.
        for (int i = 0; i < zarn::kProbeSize; ++i)
        {
            const double v = std::clamp (bankHardDrive[b] * zarn::probeSine (i), -1.0, 1.0);
            squares += v * v;
        }
        const double rms = std::sqrt (squares / zarn::kProbeSize);
        compensation = static_cast<float> (std::clamp (kSineRms / std::max (rms, 1e-6), 0.5, 3.0));
    }
    else if (s.type == loFi)
    {
        const double d4 = 4.0 * drive;
        // The lo-fi correction is interpolated linearly between its five drive points. The index
        // is capped at 3 so that k + 1 stays in range; drive 1 therefore takes entry 4.
        const int j = std::min (static_cast<int> (d4), 3);
        const auto k = static_cast<std::size_t> (j);
        trimDb += kLoFiCorrDb[k] + (kLoFiCorrDb[k + 1] - kLoFiCorrDb[k]) * (d4 - j);
    }
    bankGain[b] = compensation * std::pow (10.0, trimDb / 20.0);
}

void DistortionEffect::handle (int events) noexcept
{
    if ((events & SaturationBanks::fadeStarted) == 0)
        return;
    const int in = banks.incoming();
    const int out = banks.active();
    applyBank (in);
    const auto i = static_cast<std::size_t> (in);
    const auto o = static_cast<std::size_t> (out);
    const auto& next = banks.setting (in);
    const auto& now = banks.setting (out);
    // The incoming bank continues the outgoing one's history where they share a
    // stage or a clipper (the clipper's input rescaled to the new drive), and
    // otherwise starts from a quiet stage.
    clipPrev[i] = clipPrev[o];
    if (next.machine < 0 && now.machine < 0)
        for (auto& p : clipPrev[i])
            p *= bankHardDrive[i] / bankHardDrive[o];
    if (next.machine >= 0 && next.machine == now.machine)
        banks.stage (in).continueFrom (banks.stage (out));
    else
        banks.stage (in).clearState();
}

double DistortionEffect::bankOutput (int bank, double x, int ch) noexcept
{
    const auto b = static_cast<std::size_t> (bank);
    // A negative machine selects the hard clipper with this bank's own history per channel.
    const double y = banks.setting (bank).machine < 0
                         ? clipWithAntialiasing (x, bankHardDrive[b], clipPrev[b][static_cast<std::size_t> (ch)])
                         : static_cast<double> (banks.stage (bank).process (static_cast<float> (x), ch));
    return bankGain[b] * y;
}

double DistortionEffect::finish (double out, std::size_t c) noexcept
{
    // Crush: always quantised, 16-bit at crush 0.
    out = roundHalfAway (out / crushStep) * crushStep;

    if (holdLength > 1)
    {
        if (holdCount[c] <= 0)
        {
            holdValue[c] = static_cast<float> (out);
            holdCount[c] = holdLength - 1;
        }
        else
        {
            --holdCount[c];
        }
        // A new value is taken when the count reaches zero and is then repeated for holdLength - 1
        // further samples. With length 3, one sample is taken and then held for two more.
        out = holdValue[c];
    }

    const double lp = (1.0 - toneCoeff) * out + toneCoeff * toneState[c];
    toneState[c] = static_cast<float> (lp);
    // When toneMix is 0 the output is the low-passed signal only; when toneMix is 1 it is the
    // unfiltered crushed value.
    return lp + (out - lp) * toneMix;
}

double DistortionEffect::processSample (double x, int ch) noexcept
{
    double out = 0.0;
    if (! banks.isFading())
    {
        out = bankOutput (banks.active(), x, ch);
    }
    else
    {
        const double incoming = bankOutput (banks.incoming(), x, ch);
        const double outgoing = bankOutput (banks.active(), x, ch);
        out = outgoing + (incoming - outgoing) * banks.fadePosition();
        if (ch == 1)
            banks.stepFade();
    }
    return finish (out, static_cast<std::size_t> (ch));
}

void DistortionEffect::processEffect (float* left, float* right, int n)
{
    if (n <= 0)
        return;
    handle (banks.advance (banks.budgetFor (n)));
    if (banks.isFading())
    {
        for (int i = 0; i < n; ++i)
        {
            left[i] = static_cast<float> (processSample (left[i], 0));
            right[i] = static_cast<float> (processSample (right[i], 1));
        }
        return;
    }

    // One bank: the channels are independent, so each goes through the whole
    // block in turn (the stage runs both at once).
    const int bank = banks.active();
    const auto b = static_cast<std::size_t> (bank);
    const double gain = bankGain[b];
    float* const sides[2] = { left, right };
    if (banks.setting (bank).machine >= 0)
    {
        banks.stage (bank).processStereo (left, right, n);
        // With no hold, the tone and crush stages are stateless per sample apart from the filter,
        // so both channels can run together in vector lanes.
        if (holdLength == 1)
        {
            finishStereo (left, right, n, gain);
            return;
        }
        for (int i = 0; i < n; ++i)
            for (std::size_t c = 0; c < 2; ++c)
                sides[c][i] = static_cast<float> (finish (gain * static_cast<double> (sides[c][i]), c));
        return;
    }
    for (int i = 0; i < n; ++i)
        for (std::size_t c = 0; c < 2; ++c)
            sides[c][i] = static_cast<float> (finish (gain * clipWithAntialiasing (sides[c][i], bankHardDrive[b], clipPrev[b][c]), c));
}

void DistortionEffect::finishStereo (float* left, float* right, int n, double gain) noexcept
{
    // finish() without the hold, both channels side by side in vector lanes.
    const __m128d g = _mm_set1_pd (gain);
    const __m128d step = _mm_set1_pd (crushStep);
    const __m128d pass = _mm_set1_pd (1.0 - toneCoeff);
    const __m128d keep = _mm_set1_pd (toneCoeff);
    const __m128d mixLevel = _mm_set1_pd (static_cast<double> (toneMix));
    const __m128d sign = _mm_set1_pd (-0.0);
    const __m128d half = _mm_set1_pd (0.5);
    const __m128d one = _mm_set1_pd (1.0);
    const __m128d widest = _mm_set1_pd (2147483647.0);
    __m128d state = _mm_cvtps_pd (_mm_setr_ps (toneState[0], toneState[1], 0.0f, 0.0f));
    for (int i = 0; i < n; ++i)
    {
        const __m128d out = _mm_mul_pd (g, _mm_cvtps_pd (_mm_setr_ps (left[i], right[i], 0.0f, 0.0f)));
        const __m128d q = _mm_div_pd (out, step);
        __m128d whole;
        // The integer conversion handles only 32-bit values. Lanes whose magnitude is not below
        // 2^31 - 1, NaN included, fall back to the scalar routine for both channels.
        if (_mm_movemask_pd (_mm_cmpnlt_pd (_mm_andnot_pd (sign, q), widest)) == 0)
        {
            // roundHalfAway, lane by lane.
            whole = _mm_cvtepi32_pd (_mm_cvttpd_epi32 (q));
            const __m128d r = _mm_sub_pd (q, whole);
            whole = _mm_add_pd (whole, _mm_and_pd (_mm_cmpge_pd (r, half), one));
            whole = _mm_sub_pd (whole, _mm_and_pd (_mm_cmple_pd (r, _mm_sub_pd (_mm_setzero_pd(), half)), one));
            // The result takes the sign bit of q, which matches copysign in roundHalfAway, so zero
            // results keep the input's sign.
            whole = _mm_or_pd (_mm_andnot_pd (sign, whole), _mm_and_pd (sign, q));
        }
        else
        {
            alignas (16) double lanes[2];
            _mm_store_pd (lanes, q);
            whole = _mm_setr_pd (roundHalfAway (lanes[0]), roundHalfAway (lanes[1]));
        }
        const __m128d crushed = _mm_mul_pd (whole, step);
        const __m128d lp = _mm_add_pd (_mm_mul_pd (pass, crushed), _mm_mul_pd (keep, state));
        // The state is rounded through float on each step, in the same way finish stores
        // toneState, so the scalar and vector paths keep the same filter history.
        state = _mm_cvtps_pd (_mm_cvtpd_ps (lp));
        alignas (16) float y[4];
        _mm_store_ps (y, _mm_cvtpd_ps (_mm_add_pd (lp, _mm_mul_pd (_mm_sub_pd (crushed, lp), mixLevel))));
        left[i] = y[0];
        right[i] = y[1];
    }
    alignas (16) float kept[4];
    _mm_store_ps (kept, _mm_cvtpd_ps (state));
    toneState[0] = kept[0];
    // The filter state is written back so that later blocks, whether scalar or vector, continue
    // from it.
    toneState[1] = kept[1];
}
