// The filter's inline tan and tanh against long double, over the ranges the filter
// uses them on: the stage tangents from 5 Hz to 0.42 of the filter's rate, the
// amplifier's tanh over any level. Reports the measured bound in ulp.

#include "FastMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <numbers>
#include <random>

namespace
{
constexpr double kPi = std::numbers::pi;

// Error in units of the last place of the exact value's double neighbourhood.
double ulpError (double got, long double exact)
{
    const double rounded = static_cast<double> (exact);
    const double ulp = std::nextafter (std::abs (rounded), std::numeric_limits<double>::infinity()) - std::abs (rounded);
    return static_cast<double> (std::fabs (static_cast<long double> (got) - exact) / static_cast<long double> (ulp));
}
} // namespace

TEST (FastMath, TanWithinFewUlpOverTheStageRange)
{
    std::mt19937_64 random (7);
    std::uniform_real_distribution<double> range (0.0, 0.42 * kPi);
    double worst = 0.0;
    for (int i = 0; i < 2000000; ++i)
    {
        // A quarter of the points at small arguments (low cutoffs at high rates).
        const double x = i % 4 == 0 ? std::ldexp (range (random), -static_cast<int> (random() % 24)) : range (random);
        worst = std::max (worst, ulpError (ond::fastTan (x), tanl (static_cast<long double> (x))));
        worst = std::max (worst, ulpError (ond::fastTan (-x), tanl (static_cast<long double> (-x))));
    }
    std::printf ("[FastMath] tan: worst %.2f ulp\n", worst);
    EXPECT_LE (worst, 4.0);
    EXPECT_EQ (ond::fastTan (0.0), 0.0);
}

TEST (FastMath, TanhWithinFewUlpAndSaturatesCleanly)
{
    std::mt19937_64 random (11);
    std::uniform_real_distribution<double> wide (-25.0, 25.0);
    double worst = 0.0;
    for (int i = 0; i < 2000000; ++i)
    {
        const double x = i % 2 == 0 ? wide (random) : std::ldexp (wide (random), -static_cast<int> (random() % 30));
        worst = std::max (worst, ulpError (ond::fastTanh (x), tanhl (static_cast<long double> (x))));
    }
    std::printf ("[FastMath] tanh: worst %.2f ulp\n", worst);
    EXPECT_LE (worst, 4.0);

    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ (ond::fastTanh (inf), 1.0);
    EXPECT_EQ (ond::fastTanh (-inf), -1.0);
    EXPECT_EQ (ond::fastTanh (40.0), 1.0);
    EXPECT_TRUE (std::isnan (ond::fastTanh (std::numeric_limits<double>::quiet_NaN())));
    EXPECT_TRUE (std::signbit (ond::fastTanh (-0.0)));
    EXPECT_EQ (ond::fastTanh (1e-300), 1e-300);
    // Both lanes of a pair give what the single call gives.
    const ond::Pair pair = ond::fastTanh (ond::Pair { 0.3, -2.5 });
    EXPECT_EQ (pair[0], ond::fastTanh (0.3));
    EXPECT_EQ (pair[1], ond::fastTanh (-2.5));
}
