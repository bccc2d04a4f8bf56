#include "ResQEffect.h"

#include <algorithm>
#include <cmath>
#include <emmintrin.h>
#include <numbers>

namespace
{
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
    auto omega = [sr] (double control) { return 2.0 * std::numbers::pi * bandFrequencyHz (control, sr) / sr; };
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
            b->b0 = q.b0;
            b->b1 = q.b1;
            b->b2 = q.b2;
            b->a1 = q.a1;
            b->a2 = q.a2;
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
            b->b0 = q.b0;
            b->b1 = q.b1;
            b->b2 = q.b2;
            b->a1 = q.a1;
            b->a2 = q.a2;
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
            b->b0 = q.b0;
            b->b1 = q.b1;
            b->b2 = q.b2;
            b->a1 = q.a1;
            b->a2 = q.a2;
        }
    }
}

void ResQEffect::processEffect (float* left, float* right, int n)
{
    // The two channels side by side in vector lanes (left low), each band with
    // the same arithmetic as Biquad::process and the same rounding between bands.
    struct Band
    {
        __m128d b0, b1, b2, a1, a2, s1, s2;
    };
    auto band = [] (const Biquad& l, const Biquad& r) {
        return Band { _mm_set1_pd (l.b0), _mm_set1_pd (l.b1), _mm_set1_pd (l.b2), _mm_set1_pd (l.a1), _mm_set1_pd (l.a2),
            _mm_setr_pd (l.s1, r.s1), _mm_setr_pd (l.s2, r.s2) };
    };
    auto run = [](Band & q, __m128d x) __attribute__ ((always_inline))
    {
        const __m128d y = _mm_add_pd (_mm_mul_pd (q.b0, x), q.s1);
        q.s1 = _mm_add_pd (_mm_sub_pd (_mm_mul_pd (q.b1, x), _mm_mul_pd (q.a1, y)), q.s2);
        q.s2 = _mm_sub_pd (_mm_mul_pd (q.b2, x), _mm_mul_pd (q.a2, y));
        return y;
    };
    auto keep = [] (const Band& q, Biquad& l, Biquad& r) {
        alignas (16) double lanes[2];
        _mm_store_pd (lanes, q.s1);
        l.s1 = lanes[0];
        r.s1 = lanes[1];
        _mm_store_pd (lanes, q.s2);
        l.s2 = lanes[0];
        r.s2 = lanes[1];
    };
    // The left and right filters share their coefficients.
    Band low = band (lowL, lowR), peak = band (peakL, peakR), high = band (highL, highR);
    for (int i = 0; i < n; ++i)
    {
        __m128d v = _mm_cvtps_pd (_mm_setr_ps (left[i], right[i], 0.0f, 0.0f));
        v = _mm_cvtps_pd (_mm_cvtpd_ps (run (low, v)));
        v = _mm_cvtps_pd (_mm_cvtpd_ps (run (peak, v)));
        alignas (16) float y[4];
        _mm_store_ps (y, _mm_cvtpd_ps (run (high, v)));
        left[i] = y[0];
        right[i] = y[1];
    }
    keep (low, lowL, lowR);
    keep (peak, peakL, peakR);
    keep (high, highL, highR);
}
