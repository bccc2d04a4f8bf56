#pragma once

// Small helpers for the measured tests of single effects.

#include "IEffect.h"
#include "SignalMeasure.h"
#include "ZarnStage.h"

#include <cmath>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace fxtest
{
using measure::kPi;

struct Stereo
{
    std::vector<float> left, right;

    explicit Stereo (std::size_t n = 0, float value = 0.0f) : left (n, value), right (n, value) {}
    std::size_t size() const { return left.size(); }
};

inline std::vector<float> monoSine (double hz, double amplitude, std::size_t n, double rate)
{
    std::vector<float> x (n);
    for (std::size_t i = 0; i < n; ++i)
        x[i] = static_cast<float> (amplitude * std::sin (2.0 * kPi * hz * static_cast<double> (i) / rate));
    return x;
}

inline Stereo sine (std::size_t n, double hz, double rate, float amplitude = 0.5f)
{
    Stereo s;
    s.left = s.right = monoSine (hz, amplitude, n, rate);
    return s;
}

// A saturation curve stage built for a machine and drive at a rate.
inline std::unique_ptr<ZarnStage> builtStage (int machine, double drive, double rate)
{
    auto stage = std::make_unique<ZarnStage>();
    stage->sampleRate = rate;
    stage->machine = machine;
    stage->drive = drive;
    stage->rebuild();
    return stage;
}

// An effect prepared already on (fully wet, no fade) at the given rate.
template <typename Effect>
Effect preparedOn (double rate, int maxBlock = 512)
{
    Effect effect;
    effect.setEnabled (true);
    effect.prepare (rate, maxBlock);
    return effect;
}

inline void run (IEffect& effect, Stereo& s, int block = 512)
{
    for (std::size_t pos = 0; pos < s.size(); pos += static_cast<std::size_t> (block))
    {
        const int n = static_cast<int> (std::min<std::size_t> (static_cast<std::size_t> (block), s.size() - pos));
        effect.process (s.left.data() + pos, s.right.data() + pos, n);
    }
}

inline double rmsOf (const std::vector<float>& x, std::size_t begin, std::size_t end)
{
    double sum = 0.0;
    for (std::size_t i = begin; i < end; ++i)
        sum += static_cast<double> (x[i]) * x[i];
    return std::sqrt (sum / static_cast<double> (end - begin));
}

inline double db (double ratio) { return 20.0 * std::log10 (ratio); }

// How much of a sine's harmonics (2 to 60) folds back below the Nyquist
// frequency, against its fundamental, in dB. The sine sits on whole bin `bin`
// of the n-point window y, at f0, so every component lands exactly on its bin.
inline double foldedHarmonicsDb (const std::vector<float>& y, int bin, std::size_t n, double f0, double rate)
{
    double aliasPower = 0.0;
    for (int h = 2; h <= 60; ++h)
    {
        const long raw = static_cast<long> (h) * bin;
        if (raw <= static_cast<long> (n / 2))
            continue; // a true harmonic
        long r = raw % static_cast<long> (n);
        if (r > static_cast<long> (n / 2))
            r = static_cast<long> (n) - r;
        const double a = measure::goertzelAmplitude (y, static_cast<double> (r) * rate / n, rate);
        aliasPower += a * a;
    }
    const double fundamental = measure::goertzelAmplitude (y, f0, rate);
    return 10.0 * std::log10 (aliasPower / (fundamental * fundamental));
}

// A number as a test name may hold it: 0.65 as "0_65".
inline std::string nameOf (double x)
{
    std::ostringstream text;
    text << x;
    auto s = text.str();
    for (auto& ch : s)
        if (ch == '.')
            ch = '_';
    return s;
}

// Test names for a table of cases that carry their own `name`.
struct CaseName
{
    template <typename Info>
    std::string operator() (const Info& info) const
    {
        return info.param.name;
    }
};
} // namespace fxtest
