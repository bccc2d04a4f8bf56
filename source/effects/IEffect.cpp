/*
 * The shared on/off crossfade and duck around each effect. prepareBase turns the time constants
 * into per-frame coefficients and frame counts. With no duck pending, process runs a fully on
 * effect directly, and flushes a fully off one once and then skips it. Otherwise processGeneral
 * copies the dry input, runs the effect, and blends each frame by the smaller of duck gain and wet
 * mix.
 */
#include "IEffect.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float kDuckDepth = 0.3f;
constexpr double kDuckTau = 0.005;
constexpr double kDuckHoldSec = 0.003;
constexpr double kDuckSnapSec = 0.1;
// The enable crossfade is forced to its end after this many time constants.
constexpr double kSnapTimeConstants = 20.0;
} // namespace

void IEffect::prepareBase (double sr, int maxBlock)
{
    sampleRate = sr;
    const double ramp = static_cast<double> (gateRampSec());
    wetMixCoeff = 1.0f - std::exp (-1.0f / static_cast<float> (ramp * sr));
    duckCoeff = 1.0f - std::exp (-1.0f / static_cast<float> (kDuckTau * sr));
    duckHoldLength = std::max (1, static_cast<int> (std::lround (kDuckHoldSec * sr)));
    // At 48 kHz with the 15 ms ramp, the coefficient is about 0.0014 per frame. The glide is
    // forced to its end after 20 x 0.015 x 48000 = 14400 frames.
    wetSnapLength = std::max (1, static_cast<int> (std::lround (kSnapTimeConstants * ramp * sr)));
    duckSnapLength = std::max (1, static_cast<int> (std::lround (kDuckSnapSec * sr)));
    dryL.assign (static_cast<std::size_t> (std::max (1, maxBlock)), 0.0f);
    dryR.assign (static_cast<std::size_t> (std::max (1, maxBlock)), 0.0f);
    // The crossfade starts at the current switch, so the first block after prepare does not fade.
    wetMix = lastWetTarget = enabled ? 1.0f : 0.0f;
    duckGain = duckTarget = lastDuckTarget = 1.0f;
    duckHold = wetSnapCount = duckSnapCount = 0;
    idleFlushed = false;
}

void IEffect::armDuck() noexcept
{
    duckTarget = kDuckDepth;
    duckHold = duckHoldLength;
}

void IEffect::process (float* left, float* right, int n) noexcept
{
    if (duckGain == 1.0f && duckTarget == 1.0f && duckHold == 0)
    {
        if (enabled && wetMix == 1.0f)
        {
            idleFlushed = false;
            processEffect (left, right, n);
            return;
        }
        if (! enabled && wetMix == 0.0f)
        {
            if (! idleFlushed)
            {
                flushIdleState();
                idleFlushed = true;
            }
            return;
        }
    }

    idleFlushed = false;
    // The dry copies hold the prepared block size; a longer block goes in pieces
    // rather than allocating here. An effect never prepared has no copies at all.
    const int capacity = static_cast<int> (dryL.size());
    // An effect that was never prepared returns with the audio untouched.
    if (capacity == 0)
        return;
    if (n <= capacity)
    {
        processGeneral (left, right, n);
        return;
    }
    for (int offset = 0; offset < n; offset += capacity)
        processGeneral (left + offset, right + offset, std::min (capacity, n - offset));
}

void IEffect::processGeneral (float* left, float* right, int n) noexcept
{
    std::copy (left, left + n, dryL.begin());
    std::copy (right, right + n, dryR.begin());

    processEffect (left, right, n);

    const float wetTarget = enabled ? 1.0f : 0.0f;
    if (wetTarget != lastWetTarget)
    {
        lastWetTarget = wetTarget;
        wetSnapCount = wetSnapLength;
    }

    for (int i = 0; i < n; ++i)
    {
        float d = 1.0f;
        // While the hold lasts, the duck aims at 0.3; once it runs out, the target returns to 1.
        if (duckHold > 0)
        {
            --duckHold;
            d = duckTarget;
        }
        else
        {
            duckTarget = 1.0f;
        }

        // A change of duck aim restarts its snap count, so the glide is forced to the new aim 0.1
        // s later, counted per frame.
        if (d != lastDuckTarget)
        {
            lastDuckTarget = d;
            duckSnapCount = duckSnapLength;
        }
        if (duckSnapCount > 0)
        {
            duckGain += (d - duckGain) * duckCoeff;
            if (--duckSnapCount == 0)
                duckGain = d;
        }

        wetMix += (wetTarget - wetMix) * wetMixCoeff;
        const float w = std::min (duckGain, wetMix);
        left[i] = dryL[static_cast<std::size_t> (i)] * (1.0f - w) + left[i] * w;
        right[i] = dryR[static_cast<std::size_t> (i)] * (1.0f - w) + right[i] * w;
    }

    // The wet snap count drops per block, so the forced end lands at a block boundary.
    if (wetSnapCount > 0)
    {
        wetSnapCount -= n;
        if (wetSnapCount <= 0)
        {
            wetSnapCount = 0;
            wetMix = wetTarget;
        }
    }
}
