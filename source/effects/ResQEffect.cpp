#include "ResQEffect.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double kPi = 3.14159265358979323846;
constexpr double kLowestHz = 8.18;
constexpr double kFrequencySpan = 322.0; // highest over lowest band frequency
constexpr double kFloorHz = 10.0;
constexpr double kCeilingOfRate = 0.49;
constexpr double kGainRangeDb = 36.0;

void normalise (ResQEffect::Biquad& q, double b0, double b1, double b2, double a0, double a1, double a2) noexcept
{
    q.b0 = b0 / a0;
    q.b1 = b1 / a0;
    q.b2 = b2 / a0;
    q.a1 = a1 / a0;
    q.a2 = a2 / a0;
}
} // namespace

double ResQEffect::bandFrequencyHz (double control, double sr) noexcept
{
    const double f = kLowestHz * std::pow (kFrequencySpan, std::clamp (control, 0.0, 1.0));
    return std::min (std::max (f, kFloorHz), kCeilingOfRate * sr);
}

double ResQEffect::bandGainDb (double control) noexcept
{
    return kGainRangeDb * std::clamp (control, 0.0, 1.0) - 0.5 * kGainRangeDb;
}

void ResQEffect::prepare (double sr, int maxBlock)
{
    paramsValid = false;
    prepareBase (sr, maxBlock);
    reset();
    setParams (0.5, 0.5, 0.5, 0.5, 0.5, 0.5);
}

void ResQEffect::reset()
{
    for (Biquad* q : { &lowL, &peakL, &highL, &lowR, &peakR, &highR })
        q->s1 = q->s2 = 0.0;
}

void ResQEffect::setParams (double bassF, double bassA, double midF, double midA, double highF, double highA) noexcept
{
    if (paramsValid && bassF == lastBassF && bassA == lastBassA && midF == lastMidF && midA == lastMidA
        && highF == lastHighF && highA == lastHighA)
        return;
    lastBassF = bassF;
    lastBassA = bassA;
    lastMidF = midF;
    lastMidA = midA;
    lastHighF = highF;
    lastHighA = highA;
    paramsValid = true;

    const double sr = sampleRate;
    auto omega = [sr] (double control) { return 2.0 * kPi * bandFrequencyHz (control, sr) / sr; };
    auto linear = [] (double control) { return std::pow (10.0, bandGainDb (control) / 40.0); };

    // Low shelf, shelf slope 1 (audio-EQ cookbook).
    {
        const double w0 = omega (bassF), a = linear (bassA);
        const double c = std::cos (w0), alpha = std::sin (w0) / std::sqrt (2.0);
        const double t = 2.0 * std::sqrt (a) * alpha;
        ResQEffect::Biquad q;
        normalise (q,
                   a * ((a + 1.0) - (a - 1.0) * c + t),
                   2.0 * a * ((a - 1.0) - (a + 1.0) * c),
                   a * ((a + 1.0) - (a - 1.0) * c - t),
                   (a + 1.0) + (a - 1.0) * c + t,
                   -2.0 * ((a - 1.0) + (a + 1.0) * c),
                   (a + 1.0) + (a - 1.0) * c - t);
        for (Biquad* b : { &lowL, &lowR })
        {
            b->b0 = q.b0; b->b1 = q.b1; b->b2 = q.b2; b->a1 = q.a1; b->a2 = q.a2;
        }
    }
    // Peaking band, Q = 0.5.
    {
        const double w0 = omega (midF), a = linear (midA);
        const double c = std::cos (w0), alpha = std::sin (w0);
        ResQEffect::Biquad q;
        normalise (q, 1.0 + alpha * a, -2.0 * c, 1.0 - alpha * a, 1.0 + alpha / a, -2.0 * c, 1.0 - alpha / a);
        for (Biquad* b : { &peakL, &peakR })
        {
            b->b0 = q.b0; b->b1 = q.b1; b->b2 = q.b2; b->a1 = q.a1; b->a2 = q.a2;
        }
    }
    // High shelf, shelf slope 1.
    {
        const double w0 = omega (highF), a = linear (highA);
        const double c = std::cos (w0), alpha = std::sin (w0) / std::sqrt (2.0);
        const double t = 2.0 * std::sqrt (a) * alpha;
        ResQEffect::Biquad q;
        normalise (q,
                   a * ((a + 1.0) + (a - 1.0) * c + t),
                   -2.0 * a * ((a - 1.0) + (a + 1.0) * c),
                   a * ((a + 1.0) + (a - 1.0) * c - t),
                   (a + 1.0) - (a - 1.0) * c + t,
                   2.0 * ((a - 1.0) - (a + 1.0) * c),
                   (a + 1.0) - (a - 1.0) * c - t);
        for (Biquad* b : { &highL, &highR })
        {
            b->b0 = q.b0; b->b1 = q.b1; b->b2 = q.b2; b->a1 = q.a1; b->a2 = q.a2;
        }
    }
}

void ResQEffect::processEffect (float* left, float* right, int n)
{
    for (int i = 0; i < n; ++i)
    {
        float l = static_cast<float> (lowL.process (left[i]));
        l = static_cast<float> (peakL.process (l));
        left[i] = static_cast<float> (highL.process (l));
        float r = static_cast<float> (lowR.process (right[i]));
        r = static_cast<float> (peakR.process (r));
        right[i] = static_cast<float> (highR.process (r));
    }
}
