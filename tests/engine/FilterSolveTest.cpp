// The filter's default solver (Newton on all four stage outputs with a run-time
// error bound) against the scalar reference iteration on the ladder output, with
// the library's tan and tanh: both solve the same ladder equations, so renders
// must agree far below audibility in every revision, through the feedback caps,
// self-oscillation and hard-sync edges.

#include "EngineTestSupport.h"
#include "SignalMeasure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace
{
constexpr double kHost = 48000.0;
constexpr int kSamples = 4800;
constexpr double kDrive = 0.2;
constexpr double kLimit = 1e-6;

using rig::nameOf;
using rig::Revision;

OndrixFilter makeFilter (Revision revision, OndrixFilter::Solver solver)
{
    OndrixFilter f = rig::makeFilter (revision, kHost);
    f.solver = solver;
    return f;
}

// Input at filter-rate time t (seconds) and cutoff at host sample h.
using Signal = std::function<double (double)>;
using Cutoff = std::function<double (int)>;

struct Comparison
{
    double worst = 0.0; // largest absolute difference of the two renders
    double peak = 0.0;  // peak of the reference render
    std::uint64_t fallbacks = 0;
    int filterSamples = 0;
};

Comparison compare (Revision revision, const Signal& signal, const Cutoff& cutoff, double resonance)
{
    OndrixFilter fast = makeFilter (revision, OndrixFilter::Solver::stages);
    OndrixFilter reference = makeFilter (revision, OndrixFilter::Solver::reference);
    const int factor = fast.factor;
    Comparison c;
    double in[4] {};
    for (int h = 0; h < kSamples; ++h)
    {
        for (int j = 0; j < factor; ++j)
            in[j] = signal ((h * factor + j) / (kHost * factor));
        const double a = fast.tick (in, cutoff (h), resonance, kDrive, 1.0f);
        const double b = reference.tick (in, cutoff (h), resonance, kDrive, 1.0f);
        c.worst = std::max (c.worst, std::abs (a - b));
        c.peak = std::max (c.peak, std::abs (b));
    }
    c.fallbacks = fast.fallbackCount();
    c.filterSamples = kSamples * factor;
    EXPECT_EQ (reference.fallbackCount(), 0u);
    return c;
}

void check (const std::string& what, const Comparison& c, double& tableWorst)
{
    tableWorst = std::max (tableWorst, c.worst);
    EXPECT_LE (c.worst, kLimit) << what;
    // The comparison means something only while the stage solver does the work.
    EXPECT_LE (c.fallbacks * 100, static_cast<std::uint64_t> (c.filterSamples)) << what << ": fallbacks";
    if (c.worst > 0.0)
        std::printf ("[FilterSolve] %-40s worst %.3g (%.1f dB below the peak %.3f), fallbacks %llu\n", what.c_str(), c.worst,
            -measure::toDb (c.worst / c.peak), c.peak, static_cast<unsigned long long> (c.fallbacks));
}

double saw (double t, double hz)
{
    const double phase = t * hz - std::floor (t * hz);
    return 0.8 * (2.0 * phase - 1.0);
}
} // namespace

TEST (FilterSolve, MatchesTheReferenceAcrossRevisionsResonancesAndCutoffs)
{
    double tableWorst = 0.0;
    for (const Revision r : { Revision::eco, Revision::standard, Revision::rq })
        for (const double resonance : { 0.0, 0.5, 0.85, 1.0 })
            for (const double fc : { 120.0, 1000.0, 4000.0, 12000.0 })
            {
                const auto c = compare (
                    r, [] (double t) { return saw (t, 110.0); }, [fc] (int) { return fc; }, resonance);
                check (std::string (nameOf (r)) + " res " + std::to_string (resonance).substr (0, 4) + " fc "
                           + std::to_string (static_cast<int> (fc)),
                    c, tableWorst);
            }
    std::printf ("[FilterSolve] table: largest difference %.3g\n", tableWorst);
}

// With no input the dither starts the loop and full resonance builds a steady
// oscillation: the two solvers must keep it in step.
TEST (FilterSolve, MatchesTheReferenceInSelfOscillation)
{
    double worst = 0.0;
    for (const Revision r : { Revision::eco, Revision::standard, Revision::rq })
        for (const double fc : { 440.0, 3000.0 })
        {
            const auto c = compare (
                r, [] (double) { return 0.0; }, [fc] (int) { return fc; }, 1.0);
            ASSERT_GT (c.peak, 0.1) << nameOf (r) << " at " << fc << " did not oscillate";
            check (std::string ("self-oscillation ") + nameOf (r) + " fc " + std::to_string (static_cast<int> (fc)), c, worst);
        }
}

// A hard-synced saw whose slave sweeps up three octaves (a jump at every master
// cycle) into a resonant filter whose cutoff sweeps too: the solves start far from
// the root at every edge.
TEST (FilterSolve, MatchesTheReferenceOnAHardSyncSweep)
{
    double worst = 0.0;
    const auto synced = [] (double t) {
        const double master = 110.0;
        const double slave = master * std::exp2 (1.0 + 3.0 * t / (kSamples / kHost));
        const double sinceReset = t - std::floor (t * master) / master;
        return saw (sinceReset, slave);
    };
    const auto sweep = [] (int h) { return 200.0 * std::exp2 (6.0 * h / kSamples); };
    for (const Revision r : { Revision::eco, Revision::standard, Revision::rq })
        for (const double resonance : { 0.5, 0.9 })
            check (std::string ("hard sync ") + nameOf (r) + " res " + std::to_string (resonance).substr (0, 3),
                compare (r, synced, sweep, resonance), worst);
}
