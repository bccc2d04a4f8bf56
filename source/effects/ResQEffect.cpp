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
// The shelves' damping: shelf slope 1, a Q of 1 / sqrt 2.
constexpr double kShelfDamping = std::numbers::sqrt2;
// The peaking band's Q.
constexpr double kPeakQ = 0.5;

enum BandIndex : std::size_t
{
    lowShelf = 0,
    peak = 1,
    highShelf = 2
};

// The state-variable filter's step for g (the prewarped frequency), k (the
// damping) and the output m0 x + m1 band-pass + m2 low-pass. Its usual form,
//   v1 = a1 s1 + a2 (x - s2); v2 = s2 + a2 s1 + a3 (x - s2)
//   s1 <- 2 v1 - s1; s2 <- 2 v2 - s2; out = m0 x + m1 v1 + m2 v2
// with a1 = 1 / (1 + g (g + k)), a2 = g a1, a3 = g a2, multiplied out.
ResQEffect::Step svfStep (double g, double k, double m0, double m1, double m2) noexcept
{
    const double a1 = 1.0 / (1.0 + g * (g + k));
    const double a2 = g * a1;
    const double a3 = g * a2;
    return { 2.0 * a1 - 1.0, -2.0 * a2, 2.0 * a2, 1.0 - 2.0 * a3, 2.0 * a2, 2.0 * a3, m1 * a1 + m2 * a2,
        m2 * (1.0 - a3) - m1 * a2, m0 + m1 * a2 + m2 * a3 };
}

// The cookbook's sections as state-variable filters: amplitude a = 10^(dB / 40),
// t = tan (pi f / rate), the frequency prewarped as the cookbook's bilinear
// transform does.
ResQEffect::Step lowShelfStep (double t, double a) noexcept
{
    return svfStep (t / std::sqrt (a), kShelfDamping, 1.0, kShelfDamping * (a - 1.0), a * a - 1.0);
}

ResQEffect::Step peakStep (double t, double a) noexcept
{
    const double k = 1.0 / (kPeakQ * a);
    return svfStep (t, k, 1.0, k * (a * a - 1.0), 0.0);
}

ResQEffect::Step highShelfStep (double t, double a) noexcept
{
    return svfStep (t * std::sqrt (a), kShelfDamping, a * a, kShelfDamping * (1.0 - a) * a, 1.0 - a * a);
}

constexpr std::size_t kStepTerms = 9;

std::array<double, kStepTerms> termsOf (const ResQEffect::Step& s) noexcept
{
    return { s.p11, s.p12, s.p21, s.p22, s.q1, s.q2, s.c1, s.c2, s.d };
}

ResQEffect::Step stepOf (const std::array<double, kStepTerms>& t) noexcept
{
    return { t[0], t[1], t[2], t[3], t[4], t[5], t[6], t[7], t[8] };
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
    glideMoves = std::max (1, static_cast<int> (std::lround (kGlideSec * sr / kGlideFrames)));
    reset();
    setParams (0.5, 0.5, 0.5, 0.5, 0.5, 0.5);
}

void ResQEffect::reset()
{
    for (auto* states : { &s1, &s2 })
        for (auto& band : *states)
            band.fill (0.0);
    current = target;
    movesLeft = 0;
    resting = true;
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
    auto prewarped = [sr] (double control) { return std::tan (std::numbers::pi * bandFrequencyHz (control, sr) / sr); };
    auto amplitude = [] (double control) { return std::pow (10.0, bandGainDb (control) / 40.0); };
    target[lowShelf] = lowShelfStep (prewarped (bassF), amplitude (bassA));
    target[peak] = peakStep (prewarped (midF), amplitude (midA));
    target[highShelf] = highShelfStep (prewarped (highF), amplitude (highA));

    if (resting)
    {
        current = target;
        movesLeft = 0;
        return;
    }
    // From wherever a running glide has got to, the first move at once.
    const double share = 1.0 / glideMoves;
    for (std::size_t b = 0; b < target.size(); ++b)
    {
        const auto to = termsOf (target[b]), from = termsOf (current[b]);
        std::array<double, kStepTerms> change {};
        for (std::size_t t = 0; t < kStepTerms; ++t)
            change[t] = (to[t] - from[t]) * share;
        increment[b] = stepOf (change);
    }
    movesLeft = glideMoves;
    framesToMove = 0;
}

void ResQEffect::processEffect (float* left, float* right, int n)
{
    if (n <= 0)
        return;
    resting = false;
    int i = 0;
    while (i < n && movesLeft > 0)
    {
        if (framesToMove == 0)
        {
            if (--movesLeft == 0)
            {
                current = target;
            }
            else
            {
                for (std::size_t b = 0; b < current.size(); ++b)
                {
                    auto terms = termsOf (current[b]);
                    const auto change = termsOf (increment[b]);
                    for (std::size_t t = 0; t < kStepTerms; ++t)
                        terms[t] += change[t];
                    current[b] = stepOf (terms);
                }
            }
            framesToMove = kGlideFrames;
        }
        const int frames = std::min (n - i, framesToMove);
        run (left + i, right + i, frames);
        framesToMove -= frames;
        i += frames;
    }
    if (i < n)
        run (left + i, right + i, n - i);
}

void ResQEffect::run (float* left, float* right, int n) noexcept
{
    // The two channels side by side in vector lanes (left low); the bands share
    // their step. Each band's output is rounded to single precision before the
    // next, as the block's samples are.
    struct Lanes
    {
        __m128d p11, p12, p21, p22, q1, q2, c1, c2, d;
    };
    auto lanesOf = [] (const Step& s) {
        return Lanes { _mm_set1_pd (s.p11), _mm_set1_pd (s.p12), _mm_set1_pd (s.p21), _mm_set1_pd (s.p22),
            _mm_set1_pd (s.q1), _mm_set1_pd (s.q2), _mm_set1_pd (s.c1), _mm_set1_pd (s.c2), _mm_set1_pd (s.d) };
    };
    std::array<Lanes, 3> k;
    __m128d x1[3], x2[3]; // the states, left and right
    for (std::size_t b = 0; b < k.size(); ++b)
    {
        k[b] = lanesOf (current[b]);
        x1[b] = _mm_setr_pd (s1[b][0], s1[b][1]);
        x2[b] = _mm_setr_pd (s2[b][0], s2[b][1]);
    }
    auto band = [&](std::size_t b, __m128d x) __attribute__ ((always_inline))
    {
        const Lanes& l = k[b];
        const __m128d out = _mm_add_pd (_mm_mul_pd (l.d, x), _mm_add_pd (_mm_mul_pd (l.c1, x1[b]), _mm_mul_pd (l.c2, x2[b])));
        const __m128d next1 = _mm_add_pd (_mm_add_pd (_mm_mul_pd (l.p11, x1[b]), _mm_mul_pd (l.p12, x2[b])), _mm_mul_pd (l.q1, x));
        x2[b] = _mm_add_pd (_mm_add_pd (_mm_mul_pd (l.p21, x1[b]), _mm_mul_pd (l.p22, x2[b])), _mm_mul_pd (l.q2, x));
        x1[b] = next1;
        return out;
    };

    for (int i = 0; i < n; ++i)
    {
        __m128d v = _mm_cvtps_pd (_mm_setr_ps (left[i], right[i], 0.0f, 0.0f));
        v = _mm_cvtps_pd (_mm_cvtpd_ps (band (lowShelf, v)));
        v = _mm_cvtps_pd (_mm_cvtpd_ps (band (peak, v)));
        alignas (16) float y[4];
        _mm_store_ps (y, _mm_cvtpd_ps (band (highShelf, v)));
        left[i] = y[0];
        right[i] = y[1];
    }

    for (std::size_t b = 0; b < k.size(); ++b)
    {
        alignas (16) double lanes[2];
        _mm_store_pd (lanes, x1[b]);
        s1[b] = { lanes[0], lanes[1] };
        _mm_store_pd (lanes, x2[b]);
        s2[b] = { lanes[0], lanes[1] };
    }
}
