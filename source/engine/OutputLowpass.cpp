#include "OutputLowpass.h"

#include <algorithm>
#include <cmath>

namespace ond
{
double OutputLowpass::cutoffFor (double sampleRate) noexcept
{
    return std::min (0.45 * sampleRate, 19000.0);
}

void OutputLowpass::design (double sampleRate) noexcept
{
    constexpr double pi = 3.14159265358979323846;
    const double w0 = 2.0 * pi * cutoffFor (sampleRate) / sampleRate;
    const double s = std::sin (w0);
    const double c = std::cos (w0);
    for (std::size_t k = 0; k < sections.size(); ++k)
    {
        auto& q = sections[k];
        const double alpha = s / kTwoQ[k];
        const double a0 = 1.0 + alpha;
        q.b0 = (1.0 - c) / 2.0 / a0;
        q.b1 = (1.0 - c) / a0;
        q.b2 = q.b0;
        q.a1 = -2.0 * c / a0;
        q.a2 = (1.0 - alpha) / a0;
    }
    clear();
}

void OutputLowpass::clear() noexcept
{
    for (auto& q : sections)
        q.z1 = q.z2 = 0.0;
}

void OutputLowpass::process (float* samples, int n) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        double x = samples[i];
        for (auto& q : sections)
            x = q.process (x);
        samples[i] = static_cast<float> (x);
    }
}
} // namespace ond
