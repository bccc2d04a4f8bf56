#include "ProcessTransientStage.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double kFastAttackSec = 0.0015;
constexpr double kFastReleaseSec = 0.06;
constexpr double kSlowAttackSec = 0.025;
constexpr double kSlowReleaseSec = 0.25;
constexpr double kWarmUpSec = 0.25;

float onePole (double seconds, double sr) noexcept
{
    return static_cast<float> (1.0 - std::exp (-1.0 / (seconds * sr)));
}
} // namespace

void ProcessTransientStage::prepare (double sr, int maxBlock)
{
    prepareBase (sr, maxBlock);
    fastAttack = onePole (kFastAttackSec, sr);
    fastRelease = onePole (kFastReleaseSec, sr);
    slowAttack = onePole (kSlowAttackSec, sr);
    slowRelease = onePole (kSlowReleaseSec, sr);
    warmLength = std::max (1, static_cast<int> (kWarmUpSec * sr));
    reset();
    amount = 0.0f;
}

void ProcessTransientStage::reset()
{
    envFast = envSlow = 0.0f;
    firstFrame = true;
    warmCount = warmLength;
}

void ProcessTransientStage::flushIdleState()
{
    // Switched off: it may come back on in the middle of a note, where envelopes
    // starting from nothing would swell or dip the level; the warm-up fades the
    // gain in from 1 instead.
    if (! enabled)
    {
        reset();
        return;
    }
    // On while the chain rests: the warm-up belongs to activation and a host
    // reset; the envelopes simply settle to the silence the chain has seen, so
    // the first attack after a pause is shaped like any other.
    envFast = envSlow = 0.0f;
}

void ProcessTransientStage::processEffect (float* left, float* right, int n)
{
    for (int i = 0; i < n; ++i)
    {
        const float a = std::fabs ((left[i] + right[i]) * 0.5f);
        if (firstFrame)
        {
            envFast = envSlow = a;
            firstFrame = false;
        }
        envFast += (a - envFast) * (a > envFast ? fastAttack : fastRelease);
        envSlow += (a - envSlow) * (a > envSlow ? slowAttack : slowRelease);

        float diff = envFast - envSlow;
        if (warmCount > 0)
        {
            // A linear fade-in of the gain modulation, in floating point.
            diff *= 1.0f - static_cast<float> (warmCount) / static_cast<float> (warmLength);
            --warmCount;
        }

        float g = 1.0f + diff * amount;
        g = g < kMinGain ? kMinGain : std::min (g, kMaxGain);
        left[i] *= g;
        right[i] *= g;
    }
}
