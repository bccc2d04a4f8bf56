/*
 * Designs and runs the output low-pass: design gives all four sections the same cutoff with their
 * own Q, then empties their state, and process passes each sample through the sections in turn.
 */
#include "OutputLowpass.h"

#include <algorithm>
#include <cmath>

namespace ond
{
double OutputLowpass::cutoffFor (double sampleRate) noexcept
{
    // At 48 kHz the cap applies, since 0.45 x 48000 = 21600 is above 19000.
    return std::min (0.45 * sampleRate, 19000.0);
}

void OutputLowpass::design (double sampleRate) noexcept
{
    for (std::size_t k = 0; k < sections.size(); ++k)
        designLowpass (sections[k], cutoffFor (sampleRate), sampleRate, kTwoQ[k]);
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
