#include "EffectsChain.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace
{
// The chain's notion of silence: the single-precision value nearest 1e-7.
constexpr float kSilence = 1.0e-7f;
constexpr double kMasterTau = 0.015;
constexpr double kMasterSnapSec = 0.3;
constexpr double kOsFadeSec = 0.01;
constexpr double kIdleAfterSec = 0.5;
constexpr int kRingMask = EffectsChain::kRingSize - 1;
constexpr int kOversampling = 2;
// Corner of the first-order high-pass after the twice-the-rate section: it takes
// out the offset of the asymmetric saturation curves (half the RMS for some) and
// lets 20 Hz through within 0.3 dB.
constexpr double kDcCornerHz = 5.0;

bool allSilent (const float* left, const float* right, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        if (std::fabs (left[i]) > kSilence || std::fabs (right[i]) > kSilence)
            return false;
    return true;
}
} // namespace

EffectsChain::EffectsChain() = default;

std::array<IEffect*, 8> EffectsChain::effectsInOrder() noexcept
{
    return { &distortion, &analog, &resq, &transients, &ensemble, &delay, &reverb, &width };
}

void EffectsChain::prepare (double sr, int maxBlock)
{
    maxBlock = std::max (1, maxBlock);
    masterCoeff = 1.0f - std::exp (-1.0f / static_cast<float> (kMasterTau * sr));
    dcPole = std::exp (-2.0 * std::numbers::pi * kDcCornerHz / sr);
    dcGain = 0.5 * (1.0 + dcPole); // unity at the Nyquist frequency
    masterGain = masterLastTarget = fxOn ? 1.0f : 0.0f;
    osStep = static_cast<float> (1.0 / std::max (kOsFadeSec * sr, 1.0));
    osMix = 0.0f;
    osActive = false;
    osHold = 0;
    masterSnapLength = std::max (1, static_cast<int> (std::lround (kMasterSnapSec * sr)));
    masterSnapCount = 0;
    masterDryL.assign (static_cast<std::size_t> (maxBlock), 0.0f);
    masterDryR.assign (static_cast<std::size_t> (maxBlock), 0.0f);
    // Sized here for the largest block, so the section's first crossfade never
    // allocates on the audio thread.
    osDryL.assign (static_cast<std::size_t> (maxBlock), 0.0f);
    osDryR.assign (static_cast<std::size_t> (maxBlock), 0.0f);
    silentThreshold = std::max (1, static_cast<int> (std::lround (kIdleAfterSec * sr)));
    silentCount = 0;
    idle = false;

    distortion.oversampling = kOversampling;
    distortion.prepare (kOversampling * sr, kOversampling * maxBlock);
    analog.prepare (kOversampling * sr, kOversampling * maxBlock);
    for (IEffect* effect : { static_cast<IEffect*> (&resq), static_cast<IEffect*> (&transients),
             static_cast<IEffect*> (&ensemble), static_cast<IEffect*> (&delay),
             static_cast<IEffect*> (&reverb), static_cast<IEffect*> (&width) })
        effect->prepare (sr, maxBlock);

    os2xL.assign (static_cast<std::size_t> (kOversampling * maxBlock), 0.0f);
    os2xR.assign (static_cast<std::size_t> (kOversampling * maxBlock), 0.0f);
    preparedBlock = maxBlock;
    reset();
}

void EffectsChain::clearHalfbands() noexcept
{
    up.clear();
    down.clear();
    dcIn.fill (0.0);
    dcOut.fill (0.0);
}

void EffectsChain::reset() noexcept
{
    for (IEffect* effect : effectsInOrder())
        effect->reset();
    // Without this the first 31 frames after a reset would replay old audio.
    ringL.fill (0.0f);
    ringR.fill (0.0f);
    ringWrite = 0;
    clearHalfbands();
}

void EffectsChain::writeRing (const float* left, const float* right, int n, float* delayedL, float* delayedR) noexcept
{
    int w = ringWrite;
    if (delayedL == nullptr)
    {
        for (int i = 0; i < n; ++i, w = (w + 1) & kRingMask)
        {
            ringL[static_cast<std::size_t> (w)] = left[i];
            ringR[static_cast<std::size_t> (w)] = right[i];
        }
    }
    else
    {
        // Read each frame 31 frames after it was written, as it is written: exact
        // for any block length.
        for (int i = 0; i < n; ++i, w = (w + 1) & kRingMask)
        {
            const float l = left[i];
            const float r = right[i];
            ringL[static_cast<std::size_t> (w)] = l;
            ringR[static_cast<std::size_t> (w)] = r;
            const auto read = static_cast<std::size_t> ((w - kLatencyFrames) & kRingMask);
            delayedL[i] = ringL[read];
            delayedR[i] = ringR[read];
        }
    }
    ringWrite = w;
}

void EffectsChain::processStereo (float* left, float* right, int n) noexcept
{
    if (preparedBlock == 0 || n < 0)
        return;
    if (n <= preparedBlock)
    {
        processPiece (left, right, n);
        return;
    }
    // The buffers hold the prepared block size: a longer block goes in pieces.
    for (int offset = 0; offset < n; offset += preparedBlock)
        processPiece (left + offset, right + offset, std::min (preparedBlock, n - offset));
}

void EffectsChain::processPiece (float* left, float* right, int n) noexcept
{
    const bool inputSilent = allSilent (left, right, n);
    if (idle)
    {
        // The saturation effects are not called while the chain rests, so settings
        // chosen meanwhile are built here, in the same bounded steps per block as
        // in play; nothing is heard and the state is flushed, so a finished bank
        // takes over without a crossfade. What is left when sound returns goes on
        // as a change made in play (built over the next blocks, then crossfaded
        // to), so the waking block does no more work than any other.
        if (inputSilent)
        {
            distortion.settleQuietly (kOversampling * n);
            analog.settleQuietly (kOversampling * n);
            return;
        }
        idle = false;
    }

    const bool fullyOn = fxOn && masterGain == 1.0f;
    const bool fullyOff = ! fxOn && masterGain == 0.0f;
    if (! fullyOn)
    {
        std::copy (left, left + n, masterDryL.begin());
        std::copy (right, right + n, masterDryR.begin());
    }

    // The twice-the-rate section.
    float target = 1.0f;
    bool bypass = false;
    if (! distortion.isEnabled() && ! analog.isEnabled())
    {
        if (osHold > 0)
            osHold = std::max (0, osHold - n);
        if (osHold == 0)
        {
            target = 0.0f;
            if (osMix <= 0.0f)
            {
                osActive = false;
                bypass = true;
            }
        }
    }
    else
    {
        // The section keeps running for a while after both go off.
        osHold = masterSnapLength;
    }

    if (bypass)
    {
        writeRing (left, right, n, left, right);
    }
    else
    {
        bool crossfade = false;
        if (! osActive)
        {
            osMix = 0.0f;
            clearHalfbands();
            osActive = true;
            crossfade = true;
        }
        else
        {
            crossfade = ! (target == 1.0f && osMix == 1.0f);
        }

        if (crossfade)
            writeRing (left, right, n, osDryL.data(), osDryR.data());
        else
            writeRing (left, right, n, nullptr, nullptr);

        float* const upOutL = os2xL.data();
        float* const upOutR = os2xR.data();
        // Both channels at once, left in the low lane.
        for (int i = 0; i < n; ++i)
        {
            fxhb::Lanes a, b;
            up.process (_mm_cvtps_pd (_mm_setr_ps (left[i], right[i], 0.0f, 0.0f)), a, b);
            alignas (16) float first[4], second[4];
            _mm_store_ps (first, _mm_cvtpd_ps (a));
            _mm_store_ps (second, _mm_cvtpd_ps (b));
            upOutL[2 * i] = first[0];
            upOutL[2 * i + 1] = second[0];
            upOutR[2 * i] = first[1];
            upOutR[2 * i + 1] = second[1];
        }
        distortion.process (upOutL, upOutR, kOversampling * n);
        analog.process (upOutL, upOutR, kOversampling * n);
        // Down, then the high-pass: y = gain (x - last x) + pole (last y).
        const fxhb::Lanes dcG = _mm_set1_pd (dcGain), dcP = _mm_set1_pd (dcPole);
        fxhb::Lanes lastIn = _mm_loadu_pd (dcIn.data()), lastOut = _mm_loadu_pd (dcOut.data());
        for (int i = 0; i < n; ++i)
        {
            const fxhb::Lanes earlier = _mm_cvtps_pd (_mm_setr_ps (upOutL[2 * i], upOutR[2 * i], 0.0f, 0.0f));
            const fxhb::Lanes later = _mm_cvtps_pd (_mm_setr_ps (upOutL[2 * i + 1], upOutR[2 * i + 1], 0.0f, 0.0f));
            const fxhb::Lanes x = down.process (earlier, later);
            lastOut = _mm_add_pd (_mm_mul_pd (dcG, _mm_sub_pd (x, lastIn)), _mm_mul_pd (dcP, lastOut));
            lastIn = x;
            alignas (16) float out[4];
            _mm_store_ps (out, _mm_cvtpd_ps (lastOut));
            left[i] = out[0];
            right[i] = out[1];
        }
        _mm_storeu_pd (dcIn.data(), lastIn);
        _mm_storeu_pd (dcOut.data(), lastOut);

        if (crossfade)
        {
            for (int i = 0; i < n; ++i)
            {
                osMix = target > osMix ? std::min (target, osMix + osStep) : std::max (target, osMix - osStep);
                osMix = std::clamp (osMix, 0.0f, 1.0f);
                const auto k = static_cast<std::size_t> (i);
                left[i] = osDryL[k] * (1.0f - osMix) + left[i] * osMix;
                right[i] = osDryR[k] * (1.0f - osMix) + right[i] * osMix;
            }
        }
        if (target == 0.0f && osMix == 0.0f)
            osActive = false;
    }

    for (IEffect* effect : { static_cast<IEffect*> (&resq), static_cast<IEffect*> (&transients),
             static_cast<IEffect*> (&ensemble), static_cast<IEffect*> (&delay),
             static_cast<IEffect*> (&reverb), static_cast<IEffect*> (&width) })
        effect->process (left, right, n);

    // Master crossfade against the undelayed input.
    const float masterTarget = fxOn ? 1.0f : 0.0f;
    if (masterTarget != masterLastTarget)
    {
        masterLastTarget = masterTarget;
        masterSnapCount = masterSnapLength;
    }

    bool outputSilent = true;
    if (fullyOn)
    {
        if (! allSilent (left, right, n))
        {
            silentCount = 0;
            return;
        }
    }
    else if (fullyOff)
    {
        std::copy (masterDryL.begin(), masterDryL.begin() + n, left);
        std::copy (masterDryR.begin(), masterDryR.begin() + n, right);
        outputSilent = inputSilent;
    }
    else
    {
        float loudest = 0.0f;
        for (int i = 0; i < n; ++i)
        {
            masterGain += (masterTarget - masterGain) * masterCoeff;
            const auto k = static_cast<std::size_t> (i);
            left[i] = masterDryL[k] * (1.0f - masterGain) + left[i] * masterGain;
            right[i] = masterDryR[k] * (1.0f - masterGain) + right[i] * masterGain;
            loudest = std::max (loudest, std::max (std::fabs (left[i]), std::fabs (right[i])));
        }
        outputSilent = loudest <= kSilence;
        if (masterSnapCount > 0)
        {
            masterSnapCount -= n;
            if (masterSnapCount <= 0)
            {
                masterSnapCount = 0;
                masterGain = masterTarget;
            }
        }
    }

    // Idle detection: flush everything once after enough silence on both sides,
    // unless an effect still holds audio (an echo tail).
    if (inputSilent && outputSilent)
    {
        silentCount += n;
        if (silentCount < silentThreshold)
            return;
        for (IEffect* effect : effectsInOrder())
            if (effect->holdsPendingAudio())
            {
                silentCount = 0;
                return;
            }
        for (IEffect* effect : effectsInOrder())
            effect->flushIdleState();
        idle = true;
        return;
    }
    silentCount = 0;
}
