#pragma once

#include <cmath>
#include <cstdint>

// Inline tangent and hyperbolic tangent for the filter's per-sample work. Both stay
// within a few ulp of the exact result (the engine tests measure the bound against
// long double). They have no branches and work on two lanes at once, so the calls
// of one sample overlap in the pipeline, which the library calls do not.
namespace ond
{
// Two doubles in one register (SSE2 on x86-64; plain code elsewhere), and the
// lane masks their comparisons give.
using Pair = double __attribute__ ((vector_size (16)));
using PairMask = long long __attribute__ ((vector_size (16)));

namespace fastmath
{
// pi/2 as a double plus the rest, so pi/2 - x stays accurate for x near pi/2.
inline constexpr double kHalfPiHi = 1.5707963267948966192;
inline constexpr double kHalfPiLo = 6.123233995736766036e-17;
inline constexpr double kQuarterPi = 0.78539816339744830962;

// ln 2 split so that k ln2Hi is exact for the small k used here.
inline constexpr double kLn2Hi = 6.93147180369123816490e-01;
inline constexpr double kLn2Lo = 1.90821492927058770002e-10;
inline constexpr double kInvLn2 = 1.44269504088896338700e+00;
// Adding 1.5 x 2^52 rounds to an integer and leaves it in the low mantissa bits.
inline constexpr double kRoundMagic = 6755399441055744.0;

inline Pair select (PairMask m, Pair a, Pair b) noexcept
{
    return (Pair)(((PairMask)a & m) | ((PairMask)b & ~m));
}

inline Pair absolute (Pair x) noexcept
{
    return (Pair)((PairMask)x & PairMask { 0x7fffffffffffffffLL, 0x7fffffffffffffffLL });
}

inline Pair withSignOf (Pair magnitude, Pair sign) noexcept
{
    const PairMask signBit { static_cast<long long> (0x8000000000000000ULL), static_cast<long long> (0x8000000000000000ULL) };
    return (Pair)((PairMask)magnitude | ((PairMask)sign & signBit));
}

// The series below run in Estrin's order (pairs, then pairs of pairs) rather than
// Horner's: a third of the dependent steps, so little waits on them.

// Taylor terms of sin and cos over |y| <= pi/4: the first omitted term of each is
// below 3e-18 there.
inline Pair sinSeries (Pair y) noexcept
{
    const Pair z = y * y;
    const Pair z2 = z * z;
    const Pair z4 = z2 * z2;
    const Pair p01 = -1.6666666666666666667e-01 + z * 8.3333333333333333333e-03; // -1/3!, 1/5!
    const Pair p23 = -1.9841269841269841270e-04 + z * 2.7557319223985890653e-06; // -1/7!, 1/9!
    const Pair p45 = -2.5052108385441718775e-08 + z * 1.6059043836821614599e-10; // -1/11!, 1/13!
    const Pair p67 = -7.6471637318198164759e-13 + z * 2.8114572543455207632e-15; // -1/15!, 1/17!
    const Pair p = (p01 + z2 * p23) + z4 * (p45 + z2 * p67);
    return y + y * (z * p);
}

inline Pair cosSeries (Pair y) noexcept
{
    const Pair z = y * y;
    const Pair z2 = z * z;
    const Pair z4 = z2 * z2;
    const Pair p01 = -0.5 + z * 4.1666666666666666667e-02;                       // -1/2!, 1/4!
    const Pair p23 = -1.3888888888888888889e-03 + z * 2.4801587301587301587e-05; // -1/6!, 1/8!
    const Pair p45 = -2.7557319223985890653e-07 + z * 2.0876756987868098979e-09; // -1/10!, 1/12!
    const Pair p67 = -1.1470745597729724714e-11 + z * 4.7794773323873852974e-14; // -1/14!, 1/16!
    const Pair p = (p01 + z2 * p23) + z4 * (p45 + z2 * p67);
    return 1.0 + z * p;
}

// exp(r) - 1 for |r| <= ln2 / 2 (Taylor to r^14; the rest is below 3e-19 relative).
inline Pair expm1Series (Pair r) noexcept
{
    const Pair r2 = r * r;
    const Pair r4 = r2 * r2;
    const Pair r8 = r4 * r4;
    const Pair a0 = 0.5 + r * 1.6666666666666666667e-01;                           // 1/2!, 1/3!
    const Pair a1 = 4.1666666666666666667e-02 + r * 8.3333333333333333333e-03;     // 1/4!, 1/5!
    const Pair a2 = 1.3888888888888888889e-03 + r * 1.9841269841269841270e-04;     // 1/6!, 1/7!
    const Pair a3 = 2.4801587301587301587e-05 + r * 2.7557319223985890653e-06;     // 1/8!, 1/9!
    const Pair a4 = 2.7557319223985890653e-07 + r * 2.5052108385441718775e-08;     // 1/10!, 1/11!
    const Pair a5 = 2.0876756987868098979e-09 + r * 1.6059043836821614599e-10;     // 1/12!, 1/13!
    const Pair a6 = Pair { 1.1470745597729724714e-11, 1.1470745597729724714e-11 }; // 1/14!
    const Pair p = ((a0 + r2 * a1) + r4 * (a2 + r2 * a3)) + r8 * ((a4 + r2 * a5) + r4 * a6);
    return r + r2 * p;
}
} // namespace fastmath

// tan(a) = num / den lane by lane for 0 <= a < pi/2, left as a quotient so that a
// caller needing tan / (1 + tan) or 1 / (1 + tan) pays one division. Above pi/4 it
// works on pi/2 - a (exact by Sterbenz, plus the low part of pi/2): cos / sin there.
inline void tanParts (Pair a, Pair& num, Pair& den) noexcept
{
    using namespace fastmath;
    const PairMask upper = a > kQuarterPi;
    const Pair y = select (upper, (kHalfPiHi - a) + kHalfPiLo, a);
    const Pair s = sinSeries (y);
    const Pair c = cosSeries (y);
    num = select (upper, c, s);
    den = select (upper, s, c);
}

// tan(x) lane by lane for |x| < pi/2.
inline Pair fastTan (Pair x) noexcept
{
    Pair num, den;
    tanParts (fastmath::absolute (x), num, den);
    return fastmath::withSignOf (num / den, x);
}

inline double fastTan (double x) noexcept { return fastTan (Pair { x, x })[0]; }

// tanh(x) lane by lane: e / (e + 2) with e = exp(2|x|) - 1, the sign put back. At
// 20 and beyond the quotient rounds to 1; NaN stays NaN.
inline Pair fastTanh (Pair x) noexcept
{
    using namespace fastmath;
    const Pair a = absolute (x);
    const PairMask small = a < 20.0;
    const Pair v = 2.0 * select (small, a, Pair { 20.0, 20.0 });
    const Pair rounded = v * kInvLn2 + kRoundMagic; // k = round (v / ln 2), 0 .. 58
    const Pair k = rounded - kRoundMagic;
    const Pair r = (v - k * kLn2Hi) - k * kLn2Lo;
    const Pair p = expm1Series (r);
    // exp(v) - 1 = 2^k (1 + p) - 1 = 2^k p + (2^k - 1), both parts exact in scale.
    const PairMask exponent = ((PairMask)rounded - (PairMask)Pair { kRoundMagic, kRoundMagic } + 1023) << 52;
    const Pair scale = (Pair)exponent;
    const Pair e = scale * p + (scale - 1.0);
    const Pair t = withSignOf (e / (e + 2.0), x);
    return select (x == x, t, x);
}

inline double fastTanh (double x) noexcept { return fastTanh (Pair { x, x })[0]; }
} // namespace ond
