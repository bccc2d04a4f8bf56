#pragma once

#include <cmath>
#include <numbers>

// The engine's second-order sections: one RBJ design and one transposed direct
// form II step, used by every filter that has the coefficients b0, b1, b2, a1,
// a2 (a0 normalised to 1) as members.
namespace ond
{
// 2 Q of a Butterworth pair (Q = 1 / sqrt 2), the divisor the design takes.
inline const double kButterworthTwoQ = std::sqrt (2.0);

// RBJ low-pass at hz for a rate; twoQ is 2 Q, the divisor of sin w in alpha.
template <typename Coefficients>
void designLowpass (Coefficients& f, double hz, double rate, double twoQ) noexcept
{
    const double w = 2.0 * std::numbers::pi * hz / rate;
    const double c = std::cos (w);
    const double alpha = std::sin (w) / twoQ;
    const double a0 = 1.0 + alpha;
    f.b0 = (1.0 - c) / 2.0 / a0;
    f.b1 = (1.0 - c) / a0;
    f.b2 = f.b0;
    f.a1 = -2.0 * c / a0;
    f.a2 = (1.0 - alpha) / a0;
}

// RBJ high-pass, the same way.
template <typename Coefficients>
void designHighpass (Coefficients& f, double hz, double rate, double twoQ) noexcept
{
    const double w = 2.0 * std::numbers::pi * hz / rate;
    const double c = std::cos (w);
    const double alpha = std::sin (w) / twoQ;
    const double a0 = 1.0 + alpha;
    f.b0 = (1.0 + c) / 2.0 / a0;
    f.b2 = f.b0;
    f.b1 = -(1.0 + c) / a0;
    f.a1 = -2.0 * c / a0;
    f.a2 = (1.0 - alpha) / a0;
}

// One sample through a section in transposed direct form II.
template <typename Coefficients>
inline double runBiquad (const Coefficients& f, double& z1, double& z2, double x) noexcept
{
    const double y = f.b0 * x + z1;
    z1 = f.b1 * x - f.a1 * y + z2;
    z2 = f.b2 * x - f.a2 * y;
    return y;
}
} // namespace ond

// One second-order section with its own state, a0 normalised to 1.
struct OndrixBiquad
{
    double b0 = 0.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    double z1 = 0.0, z2 = 0.0;

    double process (double x) noexcept { return ond::runBiquad (*this, z1, z2, x); }
};
