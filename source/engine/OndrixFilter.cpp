#include "OndrixFilter.h"

#include "FastMath.h"
#include "Xorshift.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{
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
// Two saturators at once: sat and slope as above, in one register pair.
using ond::Pair;

inline Pair sqrtPair (Pair q) noexcept
{
#if defined(__SSE2__)
    return _mm_sqrt_pd (q);
#else
    return Pair { std::sqrt (q[0]), std::sqrt (q[1]) };
#endif
}

inline void saturatePair (Pair w, Pair& sat, Pair& slope) noexcept
{
    const Pair w2 = w * w;
    const Pair r2 = sqrtPair (1.0 + w2 * w2);
    const Pair invR2 = 1.0 / r2;
    const Pair r = sqrtPair (r2);
    sat = (w * invR2) * r;
    slope = r * (invR2 * invR2 * invR2);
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
    earlierSolves = {};
    lastSolve = {};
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

// What every solve of one host sample shares. Each stage solves
// y = ((sat(w) - biasOut) gainOut g + state) / (1 + g); written with the divisions
// hoisted out: y = sat(w) drive + rest, rest = state hold - biasOut drive.
struct OndrixFilter::Ladder
{
    std::array<double, 4> drive;
    std::array<double, 4> hold;
    std::array<double, 4> gainIn;
    std::array<double, 4> bias;
    std::array<double, 4> biasOut;
    double loop; // w1 = entry - loop y: the feedback seen at stage 1's saturator
    double kP;   // kEff P, the reference's Jacobian scale
    double inv;  // 1 / (1 + kEff P), the reference's linearised step
    // How strongly each stage's output moves with the one feeding it, per unit of
    // slope D: stage 1 with the output through the feedback, stage i with stage i-1.
    std::array<double, 4> coupling;
    // Lipschitz constant of the stage solver's Jacobian (max-norm).
    double curvature;
};

void OndrixFilter::solveReference (const Ladder& l, double entry, const std::array<double, 4>& rest, double& yOut,
    std::array<double, 3>& stages) const noexcept
{
    // The next stage's input straight from this stage's saturator output:
    // w(i+1) = y(i) gainIn(i+1) + bias(i+1) = sat(i) link(i) + offset(i).
    const double link0 = l.drive[0] * l.gainIn[1];
    const double link1 = l.drive[1] * l.gainIn[2];
    const double link2 = l.drive[2] * l.gainIn[3];
    const double offset0 = rest[0] * l.gainIn[1] + l.bias[1];
    const double offset1 = rest[1] * l.gainIn[2] + l.bias[2];
    const double offset2 = rest[2] * l.gainIn[3] + l.bias[3];

    double y = yOut;
    for (int iteration = 1;; ++iteration)
    {
        const Stage s1 = stage (entry - l.loop * y, link0, offset0);
        const Stage s2 = stage (s1.next, link1, offset1);
        const Stage s3 = stage (s2.next, link2, offset2);
        // The last stage hands on F = y4 - y.
        const Stage s4 = stage (s3.next, l.drive[3], rest[3] - y);
        stages[0] = s1.sat * l.drive[0] + rest[0];
        stages[1] = s2.sat * l.drive[1] + rest[1];
        stages[2] = s3.sat * l.drive[2] + rest[2];

        // J = -kEff P D1 D2 D3 D4 - 1. Newton's step -F/J when J is safely
        // negative and the step is not wild, else the linearised step.
        const double F = s4.next;
        const double negJ = l.kP * (s1.slope * s2.slope * s3.slope) * s4.slope + 1.0;
        const double fallback = l.inv * F;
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
    yOut = y;
}

// Newton on x = (y1, y2, y3, y4) with residuals R_i = y_i - sat(w_i) drive_i - rest_i.
// The Jacobian is the identity plus one coupling per row (stage i on stage i-1,
// stage 1 on y4 through the feedback), a cycle that solves in closed form. The four
// saturators of one step are independent, so their roots overlap.
//
// Stop: by Kantorovich's theorem, with S = |J(x)^-1|, L the Jacobian's Lipschitz
// constant and the step d, h = S L |d| <= 1/2 puts the root within
// |d| ((1 - sqrt(1 - 2h)) / h - 1) of x + d, which is at most 0.7 h |d| for h <= 1/4.
bool OndrixFilter::solveStages (const Ladder& l, double entry, const std::array<double, 4>& rest,
    std::array<double, 4>& x) const noexcept
{
    constexpr double kWildStep = 8.0; // the ladder's signals stay within a few units
    double x1 = x[0], x2 = x[1], x3 = x[2], x4 = x[3];
    for (int step = 0; step < kMaxStageSteps; ++step)
    {
        const double w1 = entry - l.loop * x4;
        const double w2 = x1 * l.gainIn[1] + l.bias[1];
        const double w3 = x2 * l.gainIn[2] + l.bias[2];
        const double w4 = x3 * l.gainIn[3] + l.bias[3];
        Pair sat12, slope12, sat34, slope34;
        saturatePair (Pair { w1, w2 }, sat12, slope12);
        saturatePair (Pair { w3, w4 }, sat34, slope34);

        const double r1 = x1 - (sat12[0] * l.drive[0] + rest[0]);
        const double r2 = x2 - (sat12[1] * l.drive[1] + rest[1]);
        const double r3 = x3 - (sat34[0] * l.drive[2] + rest[2]);
        const double r4 = x4 - (sat34[1] * l.drive[3] + rest[3]);
        const double c1 = l.coupling[0] * slope12[0];
        const double c2 = l.coupling[1] * slope12[1];
        const double c3 = l.coupling[2] * slope34[0];
        const double c4 = l.coupling[3] * slope34[1];

        // Rows: d1 + c1 d4 = -r1, d(i) - c(i) d(i-1) = -r(i). Each unknown in closed
        // form over the common determinant, so the four run side by side.
        const double c12 = c1 * c2;
        const double c23 = c2 * c3;
        const double c34 = c3 * c4;
        const double c123 = c12 * c3;
        const double c234 = c23 * c4;
        const double invDen = 1.0 / (1.0 + c12 * c34);
        const double d1 = (c1 * (r4 + c4 * r3 + c34 * r2) - r1) * invDen;
        const double d2 = (c12 * (r4 + c4 * r3) - r2 - c2 * r1) * invDen;
        const double d3 = (c123 * r4 - r3 - c3 * r2 - c23 * r1) * invDen;
        const double d4 = -(r4 + c4 * r3 + c34 * r2 + c234 * r1) * invDen;
        x1 += d1;
        x2 += d2;
        x3 += d3;
        x4 += d4;

        const double norm = std::max (std::max (std::abs (d1), std::abs (d2)), std::max (std::abs (d3), std::abs (d4)));
        if (! (norm <= kWildStep))
            return false; // wild or not finite

        // Row sums of J^-1, read off the closed forms above (all couplings are positive).
        const double rowSum = std::max (std::max (1.0 + c1 * (1.0 + c4 + c34), 1.0 + c2 + c12 * (1.0 + c4)),
                                  std::max (1.0 + c3 + c23 + c123, 1.0 + c4 + c34 + c234))
                              * invDen;
        const double h = rowSum * l.curvature * norm;
        if (h <= 0.25 && 0.7 * h * norm <= kRootTolerance)
        {
            x = { x1, x2, x3, x4 };
            return true;
        }
    }
    return false;
}

double OndrixFilter::tick (const double* in, double cutoffHz, double resonance, double vcaDrive, float vcaGain) noexcept
{
    const bool reference = solver == Solver::reference;
    const double fc = clampCutoff (cutoffHz * cutoffScale);

    if (resonance != memoKnobResonance)
    {
        memoKnobResonance = resonance;
        memoKnobFeedback = feedbackFromKnob (resonance);
    }
    const double k = memoKnobFeedback * resScale;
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

    // Stage tuning, fixed for this host sample: g = tan (pi f / rate) and the
    // stage's G = g / (1 + g) and hold = 1 / (1 + g). The stage solver takes both
    // from one sine/cosine pair per stage with a single division, the four stages
    // side by side; the reference takes the library's tangent.
    std::array<double, 4> arg {};
    if (reference)
    {
        for (std::size_t i = 0; i < 4; ++i)
            arg[i] = std::numbers::pi * clampCutoff (fc * stageScale[i]) / rate;
    }
    else
    {
        const double piOverRate = std::numbers::pi / rate;
        for (std::size_t i = 0; i < 4; ++i)
            arg[i] = clampCutoff (fc * stageScale[i]) * piOverRate;
    }
    if (arg != memoTanArg)
    {
        if (reference)
        {
            for (std::size_t i = 0; i < 4; ++i)
            {
                const double g = std::tan (arg[i]);
                memoHold[i] = 1.0 / (1.0 + g);
                memoGain[i] = g * memoHold[i];
            }
        }
        else
        {
            Pair num12, den12, num34, den34;
            ond::tanParts (Pair { arg[0], arg[1] }, num12, den12);
            ond::tanParts (Pair { arg[2], arg[3] }, num34, den34);
            const Pair inv12 = 1.0 / (num12 + den12);
            const Pair inv34 = 1.0 / (num34 + den34);
            const Pair gain12 = num12 * inv12, gain34 = num34 * inv34;
            const Pair hold12 = den12 * inv12, hold34 = den34 * inv34;
            memoGain = { gain12[0], gain12[1], gain34[0], gain34[1] };
            memoHold = { hold12[0], hold12[1], hold34[0], hold34[1] };
        }
        memoTanArg = arg;
    }

    Ladder l;
    l.gainIn = gainIn;
    l.bias = bias;
    l.biasOut = biasOut;
    l.hold = memoHold;
    double P = 1.0;
    for (std::size_t i = 0; i < 4; ++i)
    {
        const double G = memoGain[i];
        l.drive[i] = gainOut[i] * G;
        P *= G;
    }
    l.inv = 1.0 / (1.0 + kEff * P);
    l.kP = kEff * P;
    l.loop = kEff * gainIn[0];
    l.coupling = { l.loop * l.drive[0], gainIn[1] * l.drive[1], gainIn[2] * l.drive[2], gainIn[3] * l.drive[3] };
    // |dD/dw| <= 5 2^(-3/4) (3/2)^(-9/4) = 1.19399 (at w^4 = 1/2), and stage i's
    // coupling moves with its input at the rate loop (stage 1) or gainIn.
    constexpr double kSlopeLipschitz = 1.194;
    l.curvature = kSlopeLipschitz
                  * std::max (std::max (l.coupling[0] * l.loop, l.coupling[1] * gainIn[1]),
                      std::max (l.coupling[2] * gainIn[2], l.coupling[3] * gainIn[3]));
    const double outScale = 1.0 / inScale;

    std::array<double, 4> st = state;
    // Last four solutions (stages 1..3, output) for the stage solver's prediction;
    // a state written from outside starts it from the last solution alone.
    Solution last { stageOut[0], stageOut[1], stageOut[2], out };
    std::array<Solution, 3> earlier = earlierSolves;
    if (last != lastSolve)
        earlier = { last, last, last };
    std::uint32_t noise = noiseState;
    std::array<double, 4> z {};

    const int count = factor == 4 ? 4 : (factor == 2 ? 2 : 1);
    for (int n = 0; n < count; ++n)
    {
        const float x = static_cast<float> (in[n]);

        // Dither: keeps the loop from sitting exactly at rest so resonance can start by itself.
        const double e = ond::Xorshift32::step (noise);

        const double u = static_cast<double> (x) * inScale * boost * resNorm + e * 1e-5;

        const double entry = u * gainIn[0] + bias[0];
        const std::array<double, 4> rest {
            st[0] * l.hold[0] - biasOut[0] * l.drive[0],
            st[1] * l.hold[1] - biasOut[1] * l.drive[1],
            st[2] * l.hold[2] - biasOut[2] * l.drive[2],
            st[3] * l.hold[3] - biasOut[3] * l.drive[3],
        };

        std::array<double, 4> solved {};
        bool done = false;
        if (! reference)
        {
            // The cubic through the last four solutions, one sample on: most solves
            // then end after the first step.
            // Each stage's output lies within drive of its rest (|sat| < 1): a
            // prediction thrown past that by an edge is held at the bound.
            for (std::size_t i = 0; i < 4; ++i)
            {
                const double cubic = 4.0 * (last[i] + earlier[1][i]) - 6.0 * earlier[0][i] - earlier[2][i];
                solved[i] = std::clamp (cubic, rest[i] - l.drive[i], rest[i] + l.drive[i]);
            }
            done = solveStages (l, entry, rest, solved);
            if (! done)
                ++fallbacks;
        }
        if (! done)
        {
            double y = last[3];
            std::array<double, 3> stages {};
            solveReference (l, entry, rest, y, stages);
            solved = { stages[0], stages[1], stages[2], y };
        }

        st[0] = 2.0 * solved[0] - st[0];
        st[1] = 2.0 * solved[1] - st[1];
        st[2] = 2.0 * solved[2] - st[2];
        st[3] = 2.0 * solved[3] - st[3];
        earlier = { last, earlier[0], earlier[1] };
        last = solved;

        const float ladder = static_cast<float> (solved[3] * outScale);
        z[static_cast<std::size_t> (n)] = static_cast<double> (ladder);
    }

    state = st;
    stageOut = { last[0], last[1], last[2] };
    out = last[3];
    lastSolve = last;
    earlierSolves = earlier;
    noiseState = noise;

    // Amplifier: a soft tanh whose small-signal gain is vcaGain at any drive.
    const double invDrive = 1.0 / vcaDrive;
    std::array<double, 4> t {};
    if (reference)
    {
        for (int n = 0; n < count; ++n)
            t[static_cast<std::size_t> (n)] = std::tanh (z[static_cast<std::size_t> (n)] * vcaDrive);
    }
    else
    {
        for (int n = 0; n < count; n += 2)
        {
            const auto i = static_cast<std::size_t> (n);
            const Pair pair = ond::fastTanh (Pair { z[i], z[i + 1] } * vcaDrive);
            t[i] = pair[0];
            t[i + 1] = pair[1];
        }
    }
    for (int n = 0; n < count; ++n)
    {
        const auto i = static_cast<std::size_t> (n);
        z[i] = static_cast<double> (static_cast<float> (t[i] * invDrive * static_cast<double> (vcaGain)));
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
