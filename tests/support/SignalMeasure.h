#pragma once

// Measurements on rendered test signals, shared by the engine tests: levels,
// single-frequency amplitudes and frequency estimates. Every routine takes a
// contiguous container of float or double (anything with data() and size()).

#include <cmath>
#include <cstddef>
#include <vector>

namespace measure
{
constexpr double kPi = 3.14159265358979323846;

template <typename Signal>
double rms (const Signal& x, std::size_t begin = 0)
{
    double sum = 0.0;
    std::size_t n = 0;
    for (std::size_t i = begin; i < x.size(); ++i, ++n)
        sum += static_cast<double> (x[i]) * static_cast<double> (x[i]);
    return n > 0 ? std::sqrt (sum / static_cast<double> (n)) : 0.0;
}

template <typename Signal>
double peak (const Signal& x, std::size_t begin = 0)
{
    double p = 0.0;
    for (std::size_t i = begin; i < x.size(); ++i)
        p = std::fmax (p, std::fabs (static_cast<double> (x[i])));
    return p;
}

// The largest sample-for-sample difference between two renders from begin on,
// and the first frame where it stands.
struct Difference
{
    double size = 0.0;
    std::size_t at = 0;
};

template <typename SignalA, typename SignalB>
Difference largestDifference (const SignalA& a, const SignalB& b, std::size_t begin = 0)
{
    Difference worst;
    for (std::size_t i = begin; i < a.size(); ++i)
        if (const double d = std::fabs (static_cast<double> (a[i]) - static_cast<double> (b[i])); d > worst.size)
            worst = { d, i };
    return worst;
}

inline double toDb (double ratio)
{
    return 20.0 * std::log10 (ratio);
}

// Amplitude of the sinusoid at freqHz by the Goertzel recurrence over the whole
// signal, rectangular window: exact when the signal holds a whole number of
// cycles of every component, otherwise subject to leakage.
template <typename Signal>
double goertzelAmplitude (const Signal& x, double freqHz, double sampleRate)
{
    const double w = 2.0 * kPi * freqHz / sampleRate;
    const double coeff = 2.0 * std::cos (w);
    double s1 = 0.0, s2 = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i)
    {
        const double s0 = static_cast<double> (x[i]) + coeff * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double re = s1 - s2 * std::cos (w);
    const double im = s2 * std::sin (w);
    return 2.0 * std::sqrt (re * re + im * im) / static_cast<double> (x.size());
}

// The signal under a 4-term Blackman-Harris window (side lobes below -92 dB),
// divided by the window's mean so that a sine keeps its measured amplitude.
template <typename Signal>
std::vector<double> blackmanHarris (const Signal& x)
{
    const std::size_t n = x.size();
    std::vector<double> out (n);
    double wsum = 0.0;
    for (std::size_t i = 0; i < n; ++i)
    {
        const double u = 2.0 * kPi * static_cast<double> (i) / static_cast<double> (n > 1 ? n - 1 : 1);
        const double win = 0.35875 - 0.48829 * std::cos (u) + 0.14128 * std::cos (2.0 * u)
                           - 0.01168 * std::cos (3.0 * u);
        out[i] = static_cast<double> (x[i]) * win;
        wsum += win;
    }
    const double scale = wsum > 0.0 ? static_cast<double> (n) / wsum : 0.0;
    for (auto& v : out)
        v *= scale;
    return out;
}

// Amplitude of the sinusoid at freqHz, windowed so that strong components a
// few bins away do not mask weak ones. For many frequencies on one signal,
// window once with blackmanHarris and call goertzelAmplitude on the result.
template <typename Signal>
double toneAmplitude (const Signal& x, double freqHz, double sampleRate)
{
    return goertzelAmplitude (blackmanHarris (x), freqHz, sampleRate);
}

// Sub-sample positions (in samples) where the signal crosses zero going up,
// found by linear interpolation between the two samples around the crossing.
template <typename Signal>
std::vector<double> risingZeroCrossings (const Signal& x, std::size_t begin = 0)
{
    std::vector<double> at;
    for (std::size_t i = begin + 1; i < x.size(); ++i)
    {
        const double a = static_cast<double> (x[i - 1]), b = static_cast<double> (x[i]);
        if (a < 0.0 && b >= 0.0)
            at.push_back (static_cast<double> (i - 1) + a / (a - b));
    }
    return at;
}

// Frequency from the mean distance between the first and the last rising zero
// crossing; 0 when fewer than two crossings exist.
template <typename Signal>
double zeroCrossingFrequency (const Signal& x, double sampleRate, std::size_t begin = 0)
{
    const auto at = risingZeroCrossings (x, begin);
    if (at.size() < 2)
        return 0.0;
    return sampleRate * static_cast<double> (at.size() - 1) / (at.back() - at.front());
}
} // namespace measure

#include <complex>

namespace measure
{
// Complex amplitude A e^(j phi) of the component A cos(2 pi f n / sampleRate + phi),
// n counted from the start of x and the sum taken over [begin, size): exact when
// that range holds a whole number of cycles of every component. The phase
// difference between two signals at f gives their relative delay.
template <typename Signal>
std::complex<double> phasor (const Signal& x, double freqHz, double sampleRate, std::size_t begin = 0)
{
    const double w = 2.0 * kPi * freqHz / sampleRate;
    std::complex<double> sum {};
    for (std::size_t i = begin; i < x.size(); ++i)
        sum += static_cast<double> (x[i]) * std::polar (1.0, -w * static_cast<double> (i));
    const std::size_t n = x.size() > begin ? x.size() - begin : 1;
    return sum * (2.0 / static_cast<double> (n));
}
} // namespace measure
