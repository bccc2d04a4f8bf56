// A revision change ("eco", "rq") while a rich tone sounds: across the 25 ms fade
// from one filter path to the other, the tone keeps its level (every period
// within 1 dB of the steady level) and its pitch (the mean period over every
// 4 ms within 0.3 % of the steady one), at several pitches. The paths differ in delay, so
// a plain fade between them would comb: dips where the two are out of phase,
// and a pitch glide while the mix's phase moves from one to the other.

#include "ProcessorRig.h"
#include "SignalMeasure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

namespace
{
constexpr int kBlock = 48;

struct Revision
{
    float rq, eco;
};

struct CombCase
{
    const char* name;
    Revision start;
    std::vector<Revision> changes; // 100 ms apart, the first at 150 ms
};

void PrintTo (const CombCase& c, std::ostream* os) { *os << c.name << " (" << c.changes.size() << " changes)"; }

std::unique_ptr<OndrixAudioProcessor> toneProcessor (const Revision& r, double rate)
{
    return prig::makeActiveProcessor (prig::plainTone ({ { "mixOscA", 0.8f }, { "oscASaw", 1.0f }, { "cutoff", 0.85f },
                                          { "fxOn", 0.0f }, { "eco", r.eco }, { "rq", r.rq } }),
        rate, kBlock);
}

struct Periods
{
    std::vector<double> start;   // rising zero crossing, in samples
    std::vector<double> length;  // to the next one
    std::vector<double> levelDb; // RMS over the period
};

Periods periodsOf (const std::vector<float>& x)
{
    Periods p;
    const auto at = measure::risingZeroCrossings (x);
    for (std::size_t i = 0; i + 1 < at.size(); ++i)
    {
        const auto a = static_cast<std::size_t> (std::ceil (at[i])), b = static_cast<std::size_t> (std::ceil (at[i + 1]));
        double sum = 0.0;
        for (std::size_t k = a; k < b; ++k)
            sum += double (x[k]) * x[k];
        p.start.push_back (at[i]);
        p.length.push_back (at[i + 1] - at[i]);
        p.levelDb.push_back (10.0 * std::log10 (sum / double (b - a) + 1e-30));
    }
    return p;
}

class RevisionComb : public ::testing::TestWithParam<CombCase>
{
};
} // namespace

TEST_P (RevisionComb, LevelAndPitchHoldAcrossTheFade)
{
    const auto& c = GetParam();
    for (const double kRate : { 44100.0, 48000.0, 96000.0 })
        for (const int note : { 71, 83, 90, 95, 102 }) // about 500 Hz, 1, 1.5, 2 and 3 kHz
        {
            auto p = toneProcessor (c.start, kRate);
            const int firstChange = static_cast<int> (0.15 * kRate), spacing = static_cast<int> (0.1 * kRate);
            const int length = firstChange + spacing * static_cast<int> (c.changes.size()) + static_cast<int> (0.1 * kRate);
            const auto r = prig::render (*p, length, kBlock, { prig::noteOn (0, note) }, [&] (int start) {
                for (std::size_t k = 0; k < c.changes.size(); ++k)
                    if (start == firstChange + spacing * static_cast<int> (k))
                    {
                        prig::setRaw (*p, "rq", c.changes[k].rq);
                        prig::setRaw (*p, "eco", c.changes[k].eco);
                    }
            });
            const auto periods = periodsOf (r.channels[0]);
            // Steady references: the 20 ms before each change, and the end.
            double worstLevel = 0.0, worstPitch = 0.0;
            for (std::size_t k = 0; k <= c.changes.size(); ++k)
            {
                const double from = firstChange + spacing * double (k) - 0.03 * kRate;
                const double to = from + 0.02 * kRate;
                double level = 0.0, period = 0.0;
                int n = 0;
                for (std::size_t i = 0; i < periods.start.size(); ++i)
                    if (periods.start[i] >= from && periods.start[i] < to)
                    {
                        level += periods.levelDb[i];
                        period += periods.length[i];
                        ++n;
                    }
                ASSERT_GT (n, 0);
                level /= n;
                period /= n;
                if (k == 0)
                    continue;
                // The fade that ended before this reference, from 10 ms ahead of its change.
                const double changeAt = firstChange + spacing * double (k - 1);
                double previousLevel = 0.0;
                {
                    const double f0 = changeAt - 0.03 * kRate, t0 = f0 + 0.02 * kRate;
                    int m = 0;
                    for (std::size_t i = 0; i < periods.start.size(); ++i)
                        if (periods.start[i] >= f0 && periods.start[i] < t0)
                        {
                            previousLevel += periods.levelDb[i];
                            ++m;
                        }
                    previousLevel /= m;
                }
                const double low = std::min (level, previousLevel) - 1.0, high = std::max (level, previousLevel) + 1.0;
                for (std::size_t i = 0; i < periods.start.size(); ++i)
                    if (periods.start[i] >= changeAt - 0.01 * kRate && periods.start[i] < changeAt + 0.05 * kRate)
                    {
                        const double l = periods.levelDb[i];
                        worstLevel = std::max (worstLevel, std::max (low - l, l - high) + 1.0);
                        EXPECT_GE (l, low) << kRate << " Hz, note " << note << " change " << k << " at " << periods.start[i];
                        EXPECT_LE (l, high) << kRate << " Hz, note " << note << " change " << k << " at " << periods.start[i];
                        // Pitch over the whole periods of the next 4 ms, which averages out the
                        // crossings' jitter on a rich waveform.
                        std::size_t j = i + 1;
                        while (j < periods.start.size() && periods.start[j] - periods.start[i] < 0.004 * kRate)
                            ++j;
                        const double mean = (periods.start[j - 1] + periods.length[j - 1] - periods.start[i]) / double (j - i);
                        worstPitch = std::max (worstPitch, std::abs (mean / period - 1.0));
                        EXPECT_NEAR (mean / period, 1.0, 0.003) << kRate << " Hz, note " << note << " change " << k << " at " << periods.start[i];
                    }
            }
            std::printf ("[RevisionComb] %s at %g Hz, note %d: worst level deviation %.2f dB, pitch %.3f %%\n", c.name, kRate,
                note, worstLevel, 100.0 * worstPitch);
        }
}

INSTANTIATE_TEST_SUITE_P (
    Processor, RevisionComb,
    ::testing::Values (CombCase { "EcoOn", { 1, 0 }, { { 1, 1 } } }, CombCase { "EcoOff", { 1, 1 }, { { 1, 0 } } },
        CombCase { "RqOff", { 1, 0 }, { { 0, 0 } } }, CombCase { "RqOn", { 0, 0 }, { { 1, 0 } } },
        CombCase { "RqAfterEco", { 0, 1 }, { { 0, 0 }, { 1, 0 } } }),
    [] (const auto& paramInfo) { return std::string (paramInfo.param.name); });
