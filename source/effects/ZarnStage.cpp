/*
 * Builds and runs a waveshaping stage: a static curve taken from a machine row, a chain of biquad
 * bands before or after it, an automatic gain, and anti-aliasing by the difference of the curve's
 * antiderivative. A curve is built into the back of two Curve buffers in three phases. beginBuild
 * sets gains and the table range, buildProbe measures the level of a sine through the shape to set
 * autoGain, and buildTable fills the function and antiderivative tables, flipping front only when
 * the table is complete. process, processStereo and processWithoutAntialiasing read curve() and
 * share the per-channel band states s1 and s2 and prev, the last input after preGain.
 */
#include "ZarnStage.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <complex>
#include <emmintrin.h>
#include <numbers>

namespace zarn
{
namespace
{
// Filled when the library loads, so the audio thread never meets a guarded
// static initialisation.
const std::array<double, kProbeSize> kProbeSineTable = [] {
    // One period of a sine spread over kProbeSize entries.
    std::array<double, kProbeSize> t {};
    for (int i = 0; i < kProbeSize; ++i)
        t[static_cast<std::size_t> (i)] = std::sin (2.0 * std::numbers::pi * i / kProbeSize);
    return t;
}();
} // namespace

double shape (const Machine& m, double x) noexcept
{
    // The squared term tilts positive and negative inputs apart; the division then limits y softly
    // towards the knee of its sign. Small y passes almost unchanged, while y equal to the knee
    // with p = 2 gives knee / sqrt 2.
    const double y = x + m.k * x * x;
    const double knee = y >= 0.0 ? m.kneePos : m.kneeNeg;
    return y / std::pow (1.0 + std::pow (std::abs (y) / knee, m.p), 1.0 / m.p);
}

double probeSine (int i) noexcept
{
    // Masking wraps the index only when kProbeSize is a power of two.
    return kProbeSineTable[static_cast<std::size_t> (i & (kProbeSize - 1))];
}

void EqDesign::design (const Machine& m, double sampleRate) noexcept
{
    // Bands beyond kMaxBands are ignored.
    count = std::min (static_cast<int> (m.eqCount), kMaxBands);
    for (int i = 0; i < count; ++i)
    {
        const EqBand& band = m.eq[i];
        // Capping the frequency at 0.49 of the rate keeps w0 below pi. With gainDb 6, a is
        // 10^(6/40), about 1.41.
        const double w0 = 2.0 * std::numbers::pi * std::min (band.frequency, 0.49 * sampleRate) / sampleRate;
        const double a = std::pow (10.0, band.gainDb / 40.0);
        const double cw = std::cos (w0);
        const double alpha = std::sin (w0) / (2.0 * band.q);
        const double shelfAlpha = 2.0 * std::sqrt (a) * alpha;

        double nb0 = 1.0, nb1 = 0.0, nb2 = 0.0, na0 = 1.0, na1 = 0.0, na2 = 0.0;
        switch (band.type)
        {
            case static_cast<std::int32_t> (BandType::lowPass):
                nb0 = (1.0 - cw) / 2.0;
                nb1 = 1.0 - cw;
                nb2 = (1.0 - cw) / 2.0;
                na0 = 1.0 + alpha;
                na1 = -2.0 * cw;
                na2 = 1.0 - alpha;
                break;
            case static_cast<std::int32_t> (BandType::highPass):
                nb0 = (1.0 + cw) / 2.0;
                nb1 = -(1.0 + cw);
                nb2 = (1.0 + cw) / 2.0;
                na0 = 1.0 + alpha;
                na1 = -2.0 * cw;
                na2 = 1.0 - alpha;
                break;
            case static_cast<std::int32_t> (BandType::peak):
                nb0 = 1.0 + alpha * a;
                nb1 = -2.0 * cw;
                nb2 = 1.0 - alpha * a;
                na0 = 1.0 + alpha / a;
                na1 = -2.0 * cw;
                na2 = 1.0 - alpha / a;
                break;
            case static_cast<std::int32_t> (BandType::lowShelf):
                nb0 = a * ((a + 1.0) - (a - 1.0) * cw + shelfAlpha);
                nb1 = 2.0 * a * ((a - 1.0) - (a + 1.0) * cw);
                nb2 = a * ((a + 1.0) - (a - 1.0) * cw - shelfAlpha);
                na0 = (a + 1.0) + (a - 1.0) * cw + shelfAlpha;
                na1 = -2.0 * ((a - 1.0) + (a + 1.0) * cw);
                na2 = (a + 1.0) + (a - 1.0) * cw - shelfAlpha;
                break;
            default: // high shelf, and any higher type number
                nb0 = a * ((a + 1.0) + (a - 1.0) * cw + shelfAlpha);
                nb1 = -2.0 * a * ((a - 1.0) + (a + 1.0) * cw);
                nb2 = a * ((a + 1.0) + (a - 1.0) * cw - shelfAlpha);
                na0 = (a + 1.0) - (a - 1.0) * cw + shelfAlpha;
                na1 = 2.0 * ((a - 1.0) - (a + 1.0) * cw);
                na2 = (a + 1.0) - (a - 1.0) * cw - shelfAlpha;
                break;
        }
        // Dividing by na0 makes the leading denominator term 1, which runEq and runStereoEq
        // assume.
        const auto k = static_cast<std::size_t> (i);
        b0[k] = nb0 / na0;
        b1[k] = nb1 / na0;
        b2[k] = nb2 / na0;
        a1[k] = na1 / na0;
        a2[k] = na2 / na0;
    }
}

double EqDesign::magnitude (double w) const noexcept
{
    // Evaluates the product of the bands' responses on the unit circle at w radians per sample.
    const std::complex<double> z1 = std::polar (1.0, -w);
    const std::complex<double> z2 = std::polar (1.0, -2.0 * w);
    std::complex<double> h (1.0, 0.0);
    for (int i = 0; i < count; ++i)
    {
        const auto k = static_cast<std::size_t> (i);
        h *= (b0[k] + b1[k] * z1 + b2[k] * z2) / (1.0 + a1[k] * z1 + a2[k] * z2);
    }
    return std::abs (h);
}
} // namespace zarn

namespace
{
// Linear interpolation in a table over [-R, R]; the value is clamped to the range
// first (a NaN becomes the range's low end rather than an index).
template <typename Table>
__attribute__ ((always_inline)) inline double lookup (const Table& t, const ZarnStage::Curve& c, double v) noexcept
{
    // A NaN fails this comparison and so becomes the low end.
    if (! (v >= -c.range))
        v = -c.range;
    if (v > c.range)
        v = c.range;
    const double q = (v + c.range) * c.invStep;
    // q runs from 0 to kTableSize - 1; capping the cell at kTableSize - 2 keeps k + 1 inside the
    // table, and at v = range the fraction is 1, giving the last entry.
    const int i = std::min (static_cast<int> (q), ZarnStage::kTableSize - 2);
    const auto k = static_cast<std::size_t> (i);
    const double lo = t[k];
    const double hi = t[k + 1];
    return lo + (hi - lo) * (q - i);
}

// The curve's lookups, written once and inlined into the stage's loops.
__attribute__ ((always_inline)) inline double functionAt (const ZarnStage::Curve& c, double v) noexcept
{
    // Between the two table points around the middle, a line through (0, 0) is used instead of
    // interpolating, so zero input gives exactly zero output.
    if (v > c.centreLow && v < c.centreHigh)
        return v * (v >= 0.0 ? c.slopeHigh : c.slopeLow);
    return lookup (c.function, c, v);
}

__attribute__ ((always_inline)) inline double antiderivativeAt (const ZarnStage::Curve& c, double v) noexcept
{
    return lookup (c.antiderivative, c, v);
}
} // namespace

double ZarnStage::Curve::lookupFunction (double v) const noexcept
{
    return functionAt (*this, v);
}

double ZarnStage::Curve::lookupAntiderivative (double v) const noexcept
{
    return antiderivativeAt (*this, v);
}

ZarnStage::ZarnStage()
    : curves (2)
{
}

bool ZarnStage::built() const noexcept
{
    const Curve& c = curve();
    // c.drive holds the drive as requested, before clamping, so the comparison is with the raw
    // value.
    return c.machine == machine && c.drive == drive && c.sampleRate == sampleRate;
}

void ZarnStage::rebuild() noexcept
{
    startRebuild();
    // An unlimited budget finishes the whole build in this call.
    continueRebuild (INT_MAX);
}

void ZarnStage::startRebuild() noexcept
{
    beginBuild();
}

int ZarnStage::continueRebuild (int budget) noexcept
{
    int used = 0;
    // The probe and the table can both run in one call when budget remains; each phase returns
    // what it used.
    if (buildPhase == BuildPhase::probe)
        used += buildProbe (budget - used);
    if (buildPhase == BuildPhase::table && used < budget)
        used += buildTable (budget - used);
    return used;
}

void ZarnStage::beginBuild() noexcept
{
    Curve& c = curves[static_cast<std::size_t> (1 - front)];
    // A machine index outside the table is taken at the nearest row.
    const int m = std::clamp (machine, 0, static_cast<int> (zarn::machineCount) - 1);
    const zarn::Machine& row = zarn::kMachines[static_cast<std::size_t> (m)];
    const double sr = sampleRate;
    // Drive outside 0..1 (or not a number) is taken at the nearest end.
    const double d = drive >= 0.0 ? std::min (drive, 1.0) : 0.0;

    c.machine = machine;
    c.drive = drive;
    c.sampleRate = sr;
    c.eqBefore = row.eqBefore;

    const double d4 = 4.0 * d;
    // The drive picks a point among five dB values at drive 0, 0.25, 0.5, 0.75 and 1. For d = 0.6,
    // d4 = 2.4, i = 2 and f = 0.4, so the gain lies 40 % of the way from entry 2 to entry 3. For d
    // = 1, i is capped at 3 and f = 1, giving entry 4.
    const int i = std::min (static_cast<int> (d4), 3);
    const double f = d4 - i;
    const auto k = static_cast<std::size_t> (i);
    const double driveDb = row.driveDb[k] + (row.driveDb[k + 1] - row.driveDb[k]) * f;
    c.preGain = std::pow (10.0, driveDb / 20.0);

    c.eq.design (row, sr);
    // eqNormInv scales the bands' gain at 246.09375 Hz to 1, and the 1e-9 floor avoids a division
    // by zero. buildEqNorm is the normalised gain at 1 kHz. When the bands come first, the probe
    // takes it into its amplitude, so the probe meets the level a 1 kHz sine would.
    c.eqNormInv = 1.0 / std::max (c.eq.magnitude (2.0 * std::numbers::pi * 246.09375 / sr), 1e-9);
    buildEqNorm = c.eqNormInv * c.eq.magnitude (2.0 * std::numbers::pi * 1000.0 / sr);
    buildProbeAmplitude = c.preGain * (row.eqBefore ? buildEqNorm : 1.0);

    // The table widens with the drive: preGain 4 gives a range of 18, so the table spans -18..18.
    c.range = c.preGain * 2.5 + 8.0;
    c.step = 2.0 * c.range / (kTableSize - 1);
    c.invStep = 1.0 / c.step;

    buildPhase = BuildPhase::probe;
    buildIndex = 0;
}

int ZarnStage::buildProbe (int budget) noexcept
{
    Curve& c = curves[static_cast<std::size_t> (1 - front)];
    const zarn::Machine& row = zarn::kMachines[static_cast<std::size_t> (std::clamp (c.machine, 0, static_cast<int> (zarn::machineCount) - 1))];
    // A negative budget counts as zero.
    const int end = std::min (zarn::kProbeSize, buildIndex + std::max (budget, 0));
    const int used = end - buildIndex;
    for (; buildIndex < end; ++buildIndex)
        probeValues[static_cast<std::size_t> (buildIndex)] = zarn::shape (row, buildProbeAmplitude * zarn::probeSine (buildIndex));

    if (buildIndex == zarn::kProbeSize)
    {
        double sum = 0.0;
        for (const double v : probeValues)
            sum += v;
        // The mean is removed because the squared term adds an offset. With the bands after the
        // curve, the level is scaled by their 1 kHz gain. autoGain aims the result at 0.7071,
        // clamped to 0.02..50; e.g. an rms of 0.35 gives about 2.02.
        const double mean = sum / zarn::kProbeSize;
        double squares = 0.0;
        for (const double v : probeValues)
            squares += (v - mean) * (v - mean);
        const double rms = std::sqrt (squares / zarn::kProbeSize) * (row.eqBefore ? 1.0 : buildEqNorm);
        c.autoGain = std::clamp (0.7071067811865476 / std::max (rms, 1e-9), 0.02, 50.0);
        buildPhase = BuildPhase::table;
        buildIndex = 0;
    }
    return used;
}

int ZarnStage::buildTable (int budget) noexcept
{
    Curve& c = curves[static_cast<std::size_t> (1 - front)];
    const zarn::Machine& row = zarn::kMachines[static_cast<std::size_t> (std::clamp (c.machine, 0, static_cast<int> (zarn::machineCount) - 1))];
    const int end = std::min (kTableSize, buildIndex + std::max (budget, 0));
    const int used = end - buildIndex;
    for (; buildIndex < end; ++buildIndex)
    {
        const auto j = static_cast<std::size_t> (buildIndex);
        // Entries run from -range at index 0 to +range at the last index.
        const double x = buildIndex * c.step - c.range;
        const double s = zarn::shape (row, x);
        c.function[j] = static_cast<float> (s);
        // Trapezoid rule, accumulated from the unrounded curve values.
        c.antiderivative[j] = j == 0 ? 0.0 : c.antiderivative[j - 1] + (buildLastShape + s) / 2.0 * c.step;
        // buildLastShape carries the previous value across calls, so a build split over several
        // budgets gives the same sums as one made at once.
        buildLastShape = s;
    }

    if (buildIndex == kTableSize)
    {
        constexpr int mid = kTableSize / 2;
        // The middle cell's ends and the slopes of lines from the origin to the table values
        // there, used by functionAt.
        c.centreLow = (mid - 1) * c.step - c.range;
        c.centreHigh = mid * c.step - c.range;
        c.slopeLow = c.function[mid - 1] / c.centreLow;
        c.slopeHigh = c.function[mid] / c.centreHigh;
        front = 1 - front; // the finished curve goes into use between two samples
        buildPhase = BuildPhase::idle;
        buildIndex = 0;
    }
    return used;
}

void ZarnStage::clearState() noexcept
{
    // Clears every channel's band states and the previous input, leaving the curve as it is.
    for (auto& ch : s1)
        ch.fill (0.0);
    for (auto& ch : s2)
        ch.fill (0.0);
    prev.fill (0.0);
}

void ZarnStage::continueFrom (const ZarnStage& other) noexcept
{
    s1 = other.s1;
    s2 = other.s2;
    // prev is stored after preGain, so it is rescaled to stand for the same input under this
    // stage's gain; e.g. 0.5 at gain 2 becomes 1.0 at gain 4.
    const double scale = curve().preGain / other.curve().preGain;
    for (std::size_t ch = 0; ch < prev.size(); ++ch)
        prev[ch] = other.prev[ch] * scale;
}

double ZarnStage::runEq (double v, int channel) noexcept
{
    const zarn::EqDesign& eq = curve().eq;
    auto& z1 = s1[static_cast<std::size_t> (channel)];
    auto& z2 = s2[static_cast<std::size_t> (channel)];
    // Transposed direct form II, with two states per band and channel.
    for (int i = 0; i < eq.count; ++i)
    {
        const auto k = static_cast<std::size_t> (i);
        const double y = eq.b0[k] * v + z1[k];
        z1[k] = eq.b1[k] * v - eq.a1[k] * y + z2[k];
        z2[k] = eq.b2[k] * v - eq.a2[k] * y;
        v = y;
    }
    return v;
}

float ZarnStage::process (float x, int channel) noexcept
{
    const Curve& c = curve();
    double v = x;
    if (c.eqBefore)
        v = runEq (v, channel) * c.eqNormInv;

    const double u = v * c.preGain;
    double& p = prev[static_cast<std::size_t> (channel)];
    const double d = u - p;
    double out = 0.0;
    // Close inputs would divide a tiny difference by a tiny step: take the curve
    // at their midpoint instead.
    if (std::abs (d) < 4.0 * c.step)
        out = c.lookupFunction ((u + p) / 2.0);
    else
        out = (c.lookupAntiderivative (u) - c.lookupAntiderivative (p)) / d;
    // The value kept is the input after preGain, which the next call's difference is taken
    // against.
    p = u;

    // autoGain is applied before any bands that follow the curve.
    out *= c.autoGain;
    if (! c.eqBefore)
        out = runEq (out, channel) * c.eqNormInv;
    return static_cast<float> (out);
}

namespace
{
// An equaliser's coefficients and both channels' states, channel 0 in the low lane.
struct StereoEq
{
    // Coefficients are set the same in both lanes; the states hold channel 0 in the low lane and
    // channel 1 in the high lane.
    __m128d b0[ZarnStage::kMaxBands], b1[ZarnStage::kMaxBands], b2[ZarnStage::kMaxBands], a1[ZarnStage::kMaxBands],
        a2[ZarnStage::kMaxBands], s1[ZarnStage::kMaxBands], s2[ZarnStage::kMaxBands];
};

// The band count is fixed at compile time, so the loop can be unrolled; each lane does runEq's
// arithmetic.
template <int Count>
inline __m128d runStereoEq (StereoEq& q, __m128d v) noexcept
{
    for (int k = 0; k < Count; ++k)
    {
        const auto i = static_cast<std::size_t> (k);
        const __m128d y = _mm_add_pd (_mm_mul_pd (q.b0[i], v), q.s1[i]);
        q.s1[i] = _mm_add_pd (_mm_sub_pd (_mm_mul_pd (q.b1[i], v), _mm_mul_pd (q.a1[i], y)), q.s2[i]);
        q.s2[i] = _mm_sub_pd (_mm_mul_pd (q.b2[i], v), _mm_mul_pd (q.a2[i], y));
        v = y;
    }
    return v;
}

// Table lookups for both lanes at once, as lookup() does for each: the value
// clamped to the range (not a number taken as its low end), the cell found and
// interpolated.
template <typename Table>
__attribute__ ((always_inline)) inline __m128d lookupLanes (const Table& t, const ZarnStage::Curve& c, __m128d v) noexcept
{
    const __m128d low = _mm_set1_pd (-c.range);
    const __m128d high = _mm_set1_pd (c.range);
    // The comparison is false for NaN, so such a lane takes the low end, as in lookup().
    const __m128d inRange = _mm_cmpge_pd (v, low);
    v = _mm_or_pd (_mm_and_pd (inRange, v), _mm_andnot_pd (inRange, low));
    const __m128d above = _mm_cmpgt_pd (v, high);
    v = _mm_or_pd (_mm_and_pd (above, high), _mm_andnot_pd (above, v));
    const __m128d q = _mm_mul_pd (_mm_add_pd (v, high), _mm_set1_pd (c.invStep));
    // q is never negative after clamping, so truncation finds the cell.
    __m128i cell = _mm_cvttpd_epi32 (q);
    const __m128i last = _mm_set1_epi32 (ZarnStage::kTableSize - 2);
    const __m128i over = _mm_cmpgt_epi32 (cell, last);
    cell = _mm_or_si128 (_mm_and_si128 (over, last), _mm_andnot_si128 (over, cell));
    alignas (16) int at[4];
    _mm_store_si128 (reinterpret_cast<__m128i*> (at), cell);
    const auto k0 = static_cast<std::size_t> (at[0]);
    const auto k1 = static_cast<std::size_t> (at[1]);
    // Only the two low lanes of the integer cells are used; the table is read one lane at a time.
    const __m128d lo = _mm_setr_pd (t[k0], t[k1]);
    const __m128d hi = _mm_setr_pd (t[k0 + 1], t[k1 + 1]);
    return _mm_add_pd (lo, _mm_mul_pd (_mm_sub_pd (hi, lo), _mm_sub_pd (q, _mm_cvtepi32_pd (cell))));
}

// functionAt for both lanes: through (0, 0) in the middle cell, else the table.
__attribute__ ((always_inline)) inline __m128d functionLanes (const ZarnStage::Curve& c, __m128d v) noexcept
{
    const __m128d middle = _mm_and_pd (_mm_cmpgt_pd (v, _mm_set1_pd (c.centreLow)), _mm_cmplt_pd (v, _mm_set1_pd (c.centreHigh)));
    const __m128d upper = _mm_cmpge_pd (v, _mm_setzero_pd());
    const __m128d slope = _mm_or_pd (_mm_and_pd (upper, _mm_set1_pd (c.slopeHigh)), _mm_andnot_pd (upper, _mm_set1_pd (c.slopeLow)));
    const __m128d near = _mm_mul_pd (v, slope);
    // When both lanes lie in the middle cell, the table is not read.
    if (_mm_movemask_pd (middle) == 3)
        return near;
    return _mm_or_pd (_mm_and_pd (middle, near), _mm_andnot_pd (middle, lookupLanes (c.function, c, v)));
}

template <int Count, bool EqBefore>
void runStereo (const ZarnStage::Curve& c, StereoEq& q, std::array<double, 2>& prev, float* left, float* right, int n) noexcept
{
    const __m128d norm = _mm_set1_pd (c.eqNormInv);
    const __m128d preGain = _mm_set1_pd (c.preGain);
    const __m128d autoGain = _mm_set1_pd (c.autoGain);
    const __m128d closeness = _mm_set1_pd (4.0 * c.step);
    const __m128d sign = _mm_set1_pd (-0.0);
    const __m128d two = _mm_set1_pd (2.0);
    __m128d p = _mm_setr_pd (prev[0], prev[1]);
    // The anti-aliased curve: the antiderivative's difference over the input's,
    // or the curve at the midpoint where the two inputs are close. Both are
    // computed for both lanes and one taken, so the antiderivative at the
    // previous input is always the one looked up a frame before.
    __m128d before = lookupLanes (c.antiderivative, c, p);
    for (int i = 0; i < n; ++i)
    {
        // The two upper lanes are zero and dropped by the conversion to doubles.
        __m128d v = _mm_cvtps_pd (_mm_setr_ps (left[i], right[i], 0.0f, 0.0f));
        if constexpr (EqBefore)
            v = _mm_mul_pd (runStereoEq<Count> (q, v), norm);
        const __m128d u = _mm_mul_pd (v, preGain);
        const __m128d d = _mm_sub_pd (u, p);
        // Clearing the sign bit gives the absolute difference.
        const __m128d close = _mm_cmplt_pd (_mm_andnot_pd (sign, d), closeness);
        const __m128d integral = lookupLanes (c.antiderivative, c, u);
        // The division runs for both lanes; where a lane is close, its quotient is replaced below.
        __m128d out = _mm_div_pd (_mm_sub_pd (integral, before), d);
        // The midpoint curve is computed only when at least one lane is close.
        if (_mm_movemask_pd (close) != 0)
            out = _mm_or_pd (_mm_and_pd (close, functionLanes (c, _mm_div_pd (_mm_add_pd (u, p), two))), _mm_andnot_pd (close, out));
        before = integral;
        p = u;
        out = _mm_mul_pd (out, autoGain);
        if constexpr (! EqBefore)
            out = _mm_mul_pd (runStereoEq<Count> (q, out), norm);
        alignas (16) float y[4];
        _mm_store_ps (y, _mm_cvtpd_ps (out));
        left[i] = y[0];
        right[i] = y[1];
    }
    // The last input after preGain is stored back for the next block and for process().
    alignas (16) double lanes[2];
    _mm_store_pd (lanes, p);
    prev[0] = lanes[0];
    prev[1] = lanes[1];
}

template <int Count>
void runStereoCount (const ZarnStage::Curve& c, StereoEq& q, std::array<double, 2>& prev, float* left, float* right, int n) noexcept
{
    if (c.eqBefore)
        runStereo<Count, true> (c, q, prev, left, right, n);
    else
        runStereo<Count, false> (c, q, prev, left, right, n);
}
} // namespace

// Loads both channels' band states into lanes, runs a loop fixed to the band count and to the side
// of the curve the bands are on, and stores the states back afterwards.
void ZarnStage::processStereo (float* left, float* right, int n) noexcept
{
    const Curve& c = curve();
    const zarn::EqDesign& eq = c.eq;
    StereoEq q;
    // All kMaxBands bands are loaded; those above the count are left untouched by the loop.
    for (std::size_t k = 0; k < static_cast<std::size_t> (kMaxBands); ++k)
    {
        q.b0[k] = _mm_set1_pd (eq.b0[k]);
        q.b1[k] = _mm_set1_pd (eq.b1[k]);
        q.b2[k] = _mm_set1_pd (eq.b2[k]);
        q.a1[k] = _mm_set1_pd (eq.a1[k]);
        q.a2[k] = _mm_set1_pd (eq.a2[k]);
        q.s1[k] = _mm_setr_pd (s1[0][k], s1[1][k]);
        q.s2[k] = _mm_setr_pd (s2[0][k], s2[1][k]);
    }
    switch (eq.count)
    {
        case 0: runStereoCount<0> (c, q, prev, left, right, n); break;
        case 1: runStereoCount<1> (c, q, prev, left, right, n); break;
        case 2: runStereoCount<2> (c, q, prev, left, right, n); break;
        case 3: runStereoCount<3> (c, q, prev, left, right, n); break;
        case 4: runStereoCount<4> (c, q, prev, left, right, n); break;
        case 5: runStereoCount<5> (c, q, prev, left, right, n); break;
        case 6: runStereoCount<6> (c, q, prev, left, right, n); break;
        case 7: runStereoCount<7> (c, q, prev, left, right, n); break;
        // Counts above 7 run kMaxBands bands; design caps the count there.
        default: runStereoCount<kMaxBands> (c, q, prev, left, right, n); break;
    }
    for (std::size_t k = 0; k < static_cast<std::size_t> (kMaxBands); ++k)
    {
        alignas (16) double lanes[2];
        _mm_store_pd (lanes, q.s1[k]);
        s1[0][k] = lanes[0];
        s1[1][k] = lanes[1];
        _mm_store_pd (lanes, q.s2[k]);
        s2[0][k] = lanes[0];
        s2[1][k] = lanes[1];
    }
}

float ZarnStage::processWithoutAntialiasing (float x, int channel) noexcept
{
    const Curve& c = curve();
    double v = x;
    if (c.eqBefore)
        v = runEq (v, channel) * c.eqNormInv;

    const double u = v * c.preGain;
    // prev is still updated, so a later anti-aliased call takes its difference from this input.
    prev[static_cast<std::size_t> (channel)] = u;
    double out = c.lookupFunction (u) * c.autoGain;
    if (! c.eqBefore)
        out = runEq (out, channel) * c.eqNormInv;
    return static_cast<float> (out);
}
