// The distortion and analog effects as the chain runs them: at twice a 48 kHz
// host rate, 2n frames per host block of n. Costs are given per host sample.
// The automation cases change the drive before every 64-frame block, as host
// automation at that resolution does, and report the slowest block (in thread
// CPU time) against the block's real-time budget (64 / 48000 s).

#include "AnalogEffect.h"
#include "BenchSupport.h"
#include "DistortionEffect.h"
#include "EffectsChain.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

namespace
{
constexpr double kHostRate = 48000.0;
constexpr int kHostBlock = 64;
constexpr double kBlockBudgetUs = 1e6 * kHostBlock / kHostRate; // 1333 us

std::vector<float> tone (int n, double rate)
{
    std::vector<float> x (static_cast<std::size_t> (n));
    for (int i = 0; i < n; ++i)
        x[static_cast<std::size_t> (i)] = static_cast<float> (0.6 * std::sin (2.0 * std::numbers::pi * 110.0 * i / rate));
    return x;
}

// Steady settings: the cost of the sound itself, one host block of 512 a time.
template <typename Effect, typename Settings>
void runSteady (benchmark::State& bench, Effect& e, Settings&& settings)
{
    constexpr int kFrames = 2 * 512;
    e.setEnabled (true);
    e.prepare (2.0 * kHostRate, kFrames);
    settings (e);
    const auto in = tone (kFrames, 2.0 * kHostRate);
    perf::playBlocks (bench, in, kFrames, [&e] (float* l, float* r, int n) { e.process (l, r, n); });
    bench.counters["perHostSample"] = perf::perSample (512);
}

void DistortionSteady (benchmark::State& bench)
{
    auto e = std::make_unique<DistortionEffect>();
    e->oversampling = 2.0;
    const auto type = static_cast<int> (bench.range (0));
    runSteady (bench, *e, [type] (DistortionEffect& d) { d.setParams (type, 0.7, 0.6, 0.0, 0.0); });
}
BENCHMARK (DistortionSteady)->DenseRange (0, 5)->ArgName ("type");

void AnalogSteady (benchmark::State& bench)
{
    auto e = std::make_unique<AnalogEffect>();
    const auto mode = static_cast<int> (bench.range (0));
    runSteady (bench, *e, [mode] (AnalogEffect& a) { a.setParams (mode, 0.7); });
}
BENCHMARK (AnalogSteady)->DenseRange (0, 3)->ArgName ("mode");

// The chain activated at 48 kHz for 64-frame blocks with the master on and the
// chosen saturation effects on, at "Vintage" and "Warm" with drive 0.5.
void prepareChain (EffectsChain& chain, bool dist, bool ana)
{
    chain.setFxOn (true);
    chain.distortion.setEnabled (dist);
    chain.analog.setEnabled (ana);
    chain.prepare (kHostRate, kHostBlock);
    chain.distortion.setParams (DistortionEffect::vintage, 0.5, 0.6, 0.0, 0.0);
    chain.analog.setParams (AnalogEffect::warm, 0.5);
}

// The whole chain in 64-frame blocks with the master and the chosen saturation
// effects on, the drive of each swept by a sine every block. Every iteration
// plays the same second from a fresh activation, so block k does the same work
// each time: a block's cost is its best over the iterations (what is left when
// the machine's other work does not interfere), and the slowest block is the
// largest of those. The plain slowest and the mean are reported too.
void ChainWithDriveAutomated (benchmark::State& bench)
{
    const bool dist = (bench.range (0) & 1) != 0;
    const bool ana = (bench.range (0) & 2) != 0;
    auto chain = std::make_unique<EffectsChain>();
    const auto in = tone (kHostBlock * 750, kHostRate); // one second
    constexpr std::size_t kBlocks = 750;
    perf::BlockTimes times (kBlocks);
    std::vector<float> l (kHostBlock), r (kHostBlock);
    for (auto _ : bench)
    {
        bench.PauseTiming();
        prepareChain (*chain, dist, ana);
        bench.ResumeTiming();
        for (std::size_t k = 0; k < kBlocks; ++k)
        {
            const double drive = 0.5 + 0.49 * std::sin (0.01 * static_cast<double> (k));
            const auto pos = static_cast<long> (k) * kHostBlock;
            std::copy (in.begin() + pos, in.begin() + pos + kHostBlock, l.begin());
            std::copy (l.begin(), l.end(), r.begin());
            const double t0 = perf::threadCpuUs();
            chain->distortion.setParams (DistortionEffect::vintage, drive, 0.6, 0.0, 0.0);
            chain->analog.setParams (AnalogEffect::warm, drive);
            chain->processStereo (l.data(), r.data(), kHostBlock);
            const double us = perf::threadCpuUs() - t0;
            benchmark::DoNotOptimize (l.data());
            times.add (k, us);
        }
    }
    times.report (bench, kBlockBudgetUs);
    bench.counters["perHostSample"] = perf::perSample (static_cast<int> (in.size()));
}
BENCHMARK (ChainWithDriveAutomated)->Arg (1)->Arg (2)->Arg (3)->ArgName ("distortion1analog2")->Unit (benchmark::kMillisecond);

// The block that wakes a resting chain, with both saturation effects on and a new
// type and mode chosen in that same block (an automation point on the note, the
// most a wake can be asked to build), and the blocks after it while the change is
// built and crossfaded. Each iteration brings the chain to rest again (untimed).
// wakingBlockUs is the waking block's best over the iterations and
// wakingBlockMeanUs its mean; slowestBlockUs the slowest of all these blocks,
// each taken as its best.
void ChainWakesWithNewSettings (benchmark::State& bench)
{
    constexpr std::size_t kBlocks = 40; // the build and the 25 ms crossfade
    auto chain = std::make_unique<EffectsChain>();
    const auto in = tone (kHostBlock * static_cast<int> (kBlocks), kHostRate);
    perf::BlockTimes times (kBlocks);
    double wakingBest = 1e300, wakingTotal = 0.0;
    long wakes = 0;
    std::vector<float> l (kHostBlock), r (kHostBlock);
    for (auto _ : bench)
    {
        bench.PauseTiming();
        prepareChain (*chain, true, true);
        while (! chain->isIdle())
        {
            std::fill (l.begin(), l.end(), 0.0f);
            std::fill (r.begin(), r.end(), 0.0f);
            chain->processStereo (l.data(), r.data(), kHostBlock);
        }
        bench.ResumeTiming();
        for (std::size_t k = 0; k < kBlocks; ++k)
        {
            const auto pos = static_cast<long> (k) * kHostBlock;
            std::copy (in.begin() + pos, in.begin() + pos + kHostBlock, l.begin());
            std::copy (l.begin(), l.end(), r.begin());
            const double t0 = perf::threadCpuUs();
            if (k == 0)
            {
                // A drive never asked for before, so that neither bank holds its curve.
                const double drive = 0.6 + 1e-4 * static_cast<double> (wakes);
                chain->distortion.setParams (DistortionEffect::overdrive, drive, 0.6, 0.0, 0.0);
                chain->analog.setParams (AnalogEffect::thick, drive);
            }
            chain->processStereo (l.data(), r.data(), kHostBlock);
            const double us = perf::threadCpuUs() - t0;
            benchmark::DoNotOptimize (l.data());
            times.add (k, us);
            if (k == 0)
            {
                wakingBest = std::min (wakingBest, us);
                wakingTotal += us;
                ++wakes;
            }
        }
    }
    times.report (bench, kBlockBudgetUs);
    bench.counters["wakingBlockUs"] = wakingBest;
    bench.counters["wakingBlockMeanUs"] = wakingTotal / static_cast<double> (std::max (1L, wakes));
}
BENCHMARK (ChainWakesWithNewSettings)->Unit (benchmark::kMillisecond)->Iterations (200);
} // namespace
