#include "EnsembleEffect.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double kPi = 3.14159265358979323846;
constexpr double kLineSec = 0.0048;
constexpr int kLineSpare = 16;
constexpr double kInputCornerHz = 7200.0;
constexpr double kTapCornerHz = 8000.0;
constexpr double kCornerLimitOfRate = 0.49;
constexpr double kDepthTau = 0.03;
constexpr double kStateFloor = 1e-30;
} // namespace

void EnsembleEffect::prepare (double sr, int maxBlock)
{
    prepareBase (sr, maxBlock);
    lineRate = sampleRate;
    lineLength = static_cast<int> (std::ceil (kLineSec * lineRate)) + kLineSpare;
    line.assign (static_cast<std::size_t> (lineLength), 0.0f);
    reset();
}

void EnsembleEffect::reset()
{
    // The line was sized at prepare for this rate; reset only clears it.
    lineRate = sampleRate;
    std::fill (line.begin(), line.end(), 0.0f);
    writeIndex = 0;
    lfoPhase = 0.0;
    inputState = leftTapState = rightTapState = 0.0;
    gInput = std::tan (kPi * std::min (kCornerLimitOfRate * lineRate, kInputCornerHz) / lineRate);
    gTap = std::tan (kPi * std::min (kCornerLimitOfRate * lineRate, kTapCornerHz) / lineRate);
    depthCoeff = 1.0 - std::exp (-1.0 / (kDepthTau * lineRate));
    depth = depthTarget;
}

double EnsembleEffect::lowpass (double x, double g, double inverse, double& s) noexcept
{
    // inverse = 1 / (1 + g)
    const double y = (g * x + s) * inverse;
    s = 2.0 * y - s;
    if (std::fabs (s) < kStateFloor)
        s = 0.0;
    return y;
}

double EnsembleEffect::readTap (double delaySamples) const noexcept
{
    const double d = std::clamp (delaySamples, 1.0, static_cast<double> (lineLength - 3));
    double position = static_cast<double> (writeIndex) - d;
    if (position < 0.0)
        position += static_cast<double> (lineLength);
    const int i = static_cast<int> (position);
    const double frac = position - static_cast<double> (i);
    const int next = i + 1 >= lineLength ? 0 : i + 1;
    const double a = line[static_cast<std::size_t> (i)];
    const double b = line[static_cast<std::size_t> (next)];
    return a + (b - a) * frac;
}

void EnsembleEffect::processEffect (float* left, float* right, int n)
{
    if (line.empty())
        return;
    const double fs = lineRate;
    const double msToSamples = fs / 1000.0;
    const double inverseInput = 1.0 / (1.0 + gInput);
    const double inverseTap = 1.0 / (1.0 + gTap);
    for (int i = 0; i < n; ++i)
    {
        lfoPhase += rateHz / fs;
        if (lfoPhase >= 1.0)
            lfoPhase -= 1.0;
        const double tri = lfoPhase < 0.5 ? 4.0 * lfoPhase - 1.0 : 3.0 - 4.0 * lfoPhase;

        const float mono = (left[i] + right[i]) * 0.5f;
        const double x = lowpass (mono, gInput, inverseInput, inputState);

        depth += (depthTarget - depth) * depthCoeff;
        const double m = tri * depth;

        line[static_cast<std::size_t> (writeIndex)] = static_cast<float> (x);
        const double tapL = lowpass (readTap ((kCentreMs + m) * msToSamples), gTap, inverseTap, leftTapState);
        const double tapR = lowpass (readTap ((kCentreMs - m) * msToSamples), gTap, inverseTap, rightTapState);

        if (++writeIndex >= lineLength)
            writeIndex = 0;

        left[i] = static_cast<float> ((left[i] * 0.5 + tapL * 0.5) * kOutputGain);
        right[i] = static_cast<float> ((right[i] * 0.5 + tapR * 0.5) * kOutputGain);
    }
}
