#include "ReverbEffect.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double kPi = 3.14159265358979323846;
constexpr double kReferenceRate = 44100.0;
constexpr double kStereoSpread = 23.0;
constexpr int kCombSpare = 12;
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

int wrap (int i, int size) noexcept
{
    i %= size;
    return i < 0 ? i + size : i;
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

float ReverbEffect::readComb (Comb& comb, float offset) noexcept
{
    if (offset == 0.0f)
        return comb.buffer[static_cast<std::size_t> (wrap (comb.index - comb.length, comb.size))];

    // Four-point Catmull-Rom at a fractional distance back.
    float position = static_cast<float> (comb.index - comb.length) - offset;
    const float whole = std::floor (position);
    const float t = position - whole;
    const int i = static_cast<int> (whole);
    const auto at = [&comb] (int k) { return comb.buffer[static_cast<std::size_t> (wrap (k, comb.size))]; };
    const float y0 = at (i - 1), y1 = at (i), y2 = at (i + 1), y3 = at (i + 2);
    return y1 + 0.5f * t * (y2 - y0 + t * (2.0f * y0 - 5.0f * y1 + 4.0f * y2 - y3 + t * (3.0f * (y1 - y2) + y3 - y0)));
}

float ReverbEffect::processComb (Comb& comb, float y, float input) noexcept
{
    comb.lowState += (y - comb.lowState) * (1.0f - comb.lowCoeff);
    comb.highState += (y - comb.highState) * (1.0f - comb.highCoeff);
    const float lo = comb.lowState;
    const float hi = comb.highState;
    comb.buffer[static_cast<std::size_t> (comb.index)] = ((y - hi) * comb.highMul + lo * comb.lowMul + (hi - lo)) * comb.gain + input;
    if (++comb.index >= comb.size)
        comb.index = 0;
    return y;
}

void ReverbEffect::processEffect (float* left, float* right, int n)
{
    if (preDelay.empty())
        return;

    for (Lfo& lfo : lfos)
    {
        lfo.phase += lfo.increment * n;
        lfo.phase -= std::floor (lfo.phase);
        const auto target = static_cast<float> (kLfoDepthSamples * std::sin (2.0 * kPi * lfo.phase));
        lfo.step = (target - lfo.offset) / static_cast<float> (std::max (n, 1));
    }

    const int preSize = static_cast<int> (preDelay.size());
    const int earlySize = static_cast<int> (early.size());

    for (int i = 0; i < n; ++i)
    {
        const float L = left[i];
        const float R = right[i];

        // Pre-delay, crossfading between two times when it changes.
        preDelay[static_cast<std::size_t> (preWrite)] = (L + R) * 0.5f;
        if (! preFading && preTarget != preCurrent)
        {
            prePrevious = preCurrent;
            preCurrent = preTarget;
            preFading = true;
            preFadePos = 0.0f;
        }
        float x = preDelay[static_cast<std::size_t> (wrap (preWrite - preCurrent, preSize))];
        if (preFading)
        {
            const float old = preDelay[static_cast<std::size_t> (wrap (preWrite - prePrevious, preSize))];
            x = x * preFadePos + old * (1.0f - preFadePos);
            preFadePos += preFadeStep;
            if (preFadePos >= 1.0f)
                preFading = false;
        }
        if (++preWrite >= preSize)
            preWrite = 0;

        // Early reflections.
        early[static_cast<std::size_t> (earlyWrite)] = x * kInputLevel;
        std::array<float, 8> e {};
        for (std::size_t k = 0; k < e.size(); ++k)
            e[k] = kEarlyWeight[k] * early[static_cast<std::size_t> (wrap (earlyWrite - earlyTaps[k], earlySize))];
        if (++earlyWrite >= earlySize)
            earlyWrite = 0;
        const float even = e[0] + e[2] + e[4] + e[6];
        const float odd = e[1] + e[3] + e[5] + e[7];
        const float earlyL = kEarlyLevel * (even + kEarlyCross * odd);
        const float earlyR = kEarlyLevel * (odd + kEarlyCross * even);

        // Input diffusion.
        float v = x * kInputLevel;
        for (Allpass& a : diffusers)
        {
            const auto k = static_cast<std::size_t> (a.index);
            const float d = a.buffer[k];
            const float u = a.gain * d + v;
            a.buffer[k] = u;
            if (++a.index >= static_cast<int> (a.buffer.size()))
                a.index = 0;
            v = d - a.gain * u;
        }
        const float diffused = v;

        float late[2] {};
        for (int ch = 0; ch < 2; ++ch)
        {
            auto& combs = ch == 0 ? combsL : combsR;
            float sum = 0.0f;
            for (int k = 0; k < kModulatedCombs; ++k)
            {
                Lfo& lfo = lfos[static_cast<std::size_t> (k + 4 * ch)];
                lfo.offset += lfo.step;
                Comb& comb = combs[static_cast<std::size_t> (k)];
                sum += processComb (comb, readComb (comb, lfo.offset), diffused);
            }
            for (std::size_t k = kModulatedCombs; k < combs.size(); ++k)
            {
                Comb& comb = combs[k];
                sum += processComb (comb, readComb (comb, 0.0f), diffused);
            }

            for (Allpass& a : ch == 0 ? allpassL : allpassR)
            {
                const auto k = static_cast<std::size_t> (a.index);
                const float d = a.buffer[k];
                a.buffer[k] = a.gain * d + sum;
                if (++a.index >= static_cast<int> (a.buffer.size()))
                    a.index = 0;
                sum = d - sum;
            }
            late[ch] = sum;
        }

        wetCurrent += (wetTarget - wetCurrent) * kLevelGlide;
        dryCurrent += (dryTarget - dryCurrent) * kLevelGlide;
        left[i] = dryCurrent * L + (earlyL + late[0]) * wetCurrent;
        right[i] = dryCurrent * R + (earlyR + late[1]) * wetCurrent;
    }
}
