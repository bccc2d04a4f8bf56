#include "OndrixFilter.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace
{
constexpr double kPi = 3.14159265358979323846;
constexpr int kCapPoints = 7;

// log2 of the boost table's cutoff columns: the boost interpolates in octaves.
const std::array<double, 4> kPassLog2Hz = [] {
    std::array<double, 4> v {};
    for (std::size_t i = 0; i < v.size(); ++i)
        v[i] = std::log2 (OndrixFilter::kPassFcHz[i]);
    return v;
}();

// One ladder stage's saturator sat(w) = w / (1 + w^4)^(1/4), its slope
// D(w) = 1 / (1 + w^4)^(5/4), and what the next stage sees, sat(w) link + offset.
// With r2 = sqrt(1 + w^4) and r = sqrt(r2): sat = (w / r2) r and D = r / r2^3, so
// only the two roots and two multiply-adds lie on the solve's critical path.
struct Stage
{
    double sat;
    double slope;
    double next;
};

inline Stage stage (double w, double link, double offset) noexcept
{
    const double w2 = w * w;
    const double r2 = std::sqrt (1.0 + w2 * w2);
    const double invR2 = 1.0 / r2;
    const double r = std::sqrt (r2);
    const double wInvR2 = w * invR2;
    return { wInvR2 * r, r * (invR2 * invR2 * invR2), (wInvR2 * link) * r + offset };
}
} // namespace

int OndrixFilter::factorFor (bool rqFlag, bool ecoFlag, double hostRate) noexcept
{
    if (ecoFlag)
        return 1;
    // 4x only while it stays below 176 kHz; at high host rates 2x is plenty.
    return (rqFlag && 2.0 * hostRate < 176000.0) ? 4 : 2;
}

void OndrixFilter::prepare (double oversampledRate) noexcept
{
    rate = oversampledRate;
    maxHz = kMaxHzRatio * rate;
    numPoints = kCapPoints;
    loadCapCurve();
    reset();
}

void OndrixFilter::loadCapCurve() noexcept
{
    if (eco != 0)
    {
        capHz = kCapEHz;
        capK = kCapEK;
    }
    else if (rq != 0)
    {
        capHz = kCapAHz;
        capK = kCapAK;
    }
    else
    {
        capHz = kCapBHz;
        capK = kCapBK;
    }
}

void OndrixFilter::reset() noexcept
{
    state.fill (0.0);
    stageOut.fill (0.0);
    out = 0.0;
    decimFirst.clear();
    decimSecond.clear();
}

double OndrixFilter::clampCutoff (double hz) const noexcept
{
    return hz < kMinHz ? kMinHz : std::min (hz, maxHz);
}

double OndrixFilter::feedbackFromKnob (double resonance) noexcept
{
    const double x = std::clamp (resonance, 0.0, 1.0);
    std::size_t i = 0;
    while (i + 2 < kResonanceMap.size() && x > kResonanceMap[i + 1].knob)
        ++i;
    const ResonancePoint& lo = kResonanceMap[i];
    const ResonancePoint& hi = kResonanceMap[i + 1];
    const double t = (x - lo.knob) / (hi.knob - lo.knob);
    return lo.feedback + t * (hi.feedback - lo.feedback);
}

double OndrixFilter::feedbackCap (double fc) const noexcept
{
    constexpr std::size_t last = kCapPoints - 1;
    if (fc <= capHz[0])
        return capK[0];
    if (fc >= capHz[last])
        return capK[last];
    std::size_t j = 0;
    while (j + 1 < last && fc > capHz[j + 1])
        ++j;
    const double t = (fc - capHz[j]) / (capHz[j + 1] - capHz[j]);
    return capK[j] + t * (capK[j + 1] - capK[j]);
}

double OndrixFilter::passbandBoostDb (double fc, double resonance) noexcept
{
    if (! (resonance > kBoostThreshold))
        return 0.0;

    const double lf = fc >= kPassFcHz[0] ? std::log2 (std::min (fc, kPassFcHz[3])) : kPassLog2Hz[0];
    const std::size_t b = lf <= kPassLog2Hz[1] ? 0 : (lf <= kPassLog2Hz[2] ? 1 : 2);
    const double t = (lf - kPassLog2Hz[b]) / (kPassLog2Hz[b + 1] - kPassLog2Hz[b]);

    const double rr = resonance < kPassRes[0] ? kPassRes[0] : std::min (resonance, 1.0);
    const std::size_t r = rr > kPassRes[1] ? 1 : 0;
    const double u = (rr - kPassRes[r]) / (kPassRes[r + 1] - kPassRes[r]);

    const auto& rowLo = kPassBoostDb[r];
    const auto& rowHi = kPassBoostDb[r + 1];
    const double lo = rowLo[b] + t * (rowLo[b + 1] - rowLo[b]);
    const double hi = rowHi[b] + t * (rowHi[b + 1] - rowHi[b]);
    double dB = lo + u * (hi - lo);

    // Fade in over 0.62..0.7 so the boost does not switch on with a step.
    if (resonance < kPassRes[0])
        dB *= (resonance - kBoostThreshold) / 0.08;
    return dB;
}

double OndrixFilter::tick (const double* in, double cutoffHz, double resonance, double vcaDrive, float vcaGain) noexcept
{
    const double fc = clampCutoff (cutoffHz * cutoffScale);

    const double k = feedbackFromKnob (resonance) * resScale;
    const double kCap = feedbackCap (fc);
    // A capped loop keeps the level an uncapped one would have.
    resNorm = k > kCap ? (kCap + 1.0) / (k + 1.0) : 1.0;
    const double kEff = std::min (k, kCap);

    double boost = 1.0;
    if (resonance > kBoostThreshold)
    {
        if (fc != memoBoostFc || resonance != memoBoostResonance)
        {
            memoBoostFc = fc;
            memoBoostResonance = resonance;
            memoBoostGain = std::pow (10.0, passbandBoostDb (fc, resonance) / 20.0);
        }
        boost = memoBoostGain;
    }

    // Stage tuning, fixed for this host sample. Each stage solves
    // y = ((sat(w) - biasOut) gainOut g + state) / (1 + g); written with the
    // divisions hoisted out: y = sat(w) drive + rest, rest = state hold - biasOut drive.
    std::array<double, 4> drive {};
    std::array<double, 4> hold {};
    double P = 1.0;
    for (std::size_t i = 0; i < 4; ++i)
    {
        const double fi = clampCutoff (fc * stageScale[i]);
        const double arg = kPi * fi / rate;
        if (arg != memoTanArg[i])
        {
            memoTanArg[i] = arg;
            memoTan[i] = std::tan (arg);
        }
        const double g = memoTan[i];
        hold[i] = 1.0 / (1.0 + g);
        const double G = g * hold[i];
        drive[i] = gainOut[i] * G;
        P *= G;
    }
    const double inv = 1.0 / (1.0 + kEff * P);
    const double kP = kEff * P;
    const double outScale = 1.0 / inScale;
    // The next stage's input straight from this stage's saturator output:
    // w(i+1) = y(i) gainIn(i+1) + bias(i+1) = sat(i) link(i) + offset(i).
    const double link0 = drive[0] * gainIn[1];
    const double link1 = drive[1] * gainIn[2];
    const double link2 = drive[2] * gainIn[3];
    // w1 = (u - kEff y) gainIn1 + bias1 = entry - loop y.
    const double loop = kEff * gainIn[0];

    std::array<double, 4> st = state;
    double y = out;
    double y1 = stageOut[0];
    double y2 = stageOut[1];
    double y3 = stageOut[2];
    std::uint32_t noise = noiseState;
    std::array<double, 4> z {};

    const int count = factor == 4 ? 4 : (factor == 2 ? 2 : 1);
    for (int n = 0; n < count; ++n)
    {
        const float x = static_cast<float> (in[n]);

        // Dither: keeps the loop from sitting exactly at rest so resonance can start by itself.
        noise ^= noise << 13;
        noise ^= noise >> 17;
        noise ^= noise << 5;
        const float e = static_cast<float> (static_cast<std::int32_t> (noise)) * 0x1p-31f;

        const double u = static_cast<double> (x) * inScale * boost * resNorm + static_cast<double> (e) * 1e-5;

        const double entry = u * gainIn[0] + bias[0];
        const double rest0 = st[0] * hold[0] - biasOut[0] * drive[0];
        const double rest1 = st[1] * hold[1] - biasOut[1] * drive[1];
        const double rest2 = st[2] * hold[2] - biasOut[2] * drive[2];
        const double rest3 = st[3] * hold[3] - biasOut[3] * drive[3];
        const double offset0 = rest0 * gainIn[1] + bias[1];
        const double offset1 = rest1 * gainIn[2] + bias[2];
        const double offset2 = rest2 * gainIn[3] + bias[3];

        for (int iteration = 1;; ++iteration)
        {
            const Stage s1 = stage (entry - loop * y, link0, offset0);
            const Stage s2 = stage (s1.next, link1, offset1);
            const Stage s3 = stage (s2.next, link2, offset2);
            // The last stage hands on F = y4 - y.
            const Stage s4 = stage (s3.next, drive[3], rest3 - y);
            y1 = s1.sat * drive[0] + rest0;
            y2 = s2.sat * drive[1] + rest1;
            y3 = s3.sat * drive[2] + rest2;

            // J = -kEff P D1 D2 D3 D4 - 1. Newton's step -F/J when J is safely
            // negative and the step is not wild, else the linearised step.
            const double F = s4.next;
            const double negJ = kP * (s1.slope * s2.slope * s3.slope) * s4.slope + 1.0;
            const double fallback = inv * F;
            double step = fallback;
            if (negJ > 1e-6)
            {
                const double newton = F / negJ;
                if (std::abs (newton) <= 64.0 * std::abs (fallback) + 1.0)
                    step = newton;
            }
            y += step;

            if (iteration >= 8 || (iteration >= 2 && std::abs (step) < 1e-9))
                break;
        }

        st[0] = 2.0 * y1 - st[0];
        st[1] = 2.0 * y2 - st[1];
        st[2] = 2.0 * y3 - st[2];
        st[3] = 2.0 * y - st[3];

        const float ladder = static_cast<float> (y * outScale);
        z[static_cast<std::size_t> (n)] = static_cast<double> (ladder);
    }

    state = st;
    stageOut = { y1, y2, y3 };
    out = y;
    noiseState = noise;

    // Amplifier: a soft tanh whose small-signal gain is vcaGain at any drive.
    const double invDrive = 1.0 / vcaDrive;
    for (int n = 0; n < count; ++n)
    {
        const double zn = z[static_cast<std::size_t> (n)];
        z[static_cast<std::size_t> (n)] = static_cast<double> (static_cast<float> (std::tanh (zn * vcaDrive) * invDrive * static_cast<double> (vcaGain)));
    }

    double result = z[0];
    if (count == 4)
    {
        const double a = decimFirst.process (z[0], z[1]);
        const double b = decimFirst.process (z[2], z[3]);
        result = decimSecond.process (a, b);
    }
    else if (count == 2)
    {
        result = decimSecond.process (z[0], z[1]);
    }
    return static_cast<double> (static_cast<float> (result));
}
