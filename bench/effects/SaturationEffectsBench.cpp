// The distortion and analog effects as the chain runs them: at twice a 48 kHz
// host rate, 2n frames per host block of n. Costs are given per host sample.
// The automation cases change the drive before every 64-frame block, as host
// automation at that resolution does, and report the slowest block (in thread
// CPU time) against the block's real-time budget (64 / 48000 s).

#include "AnalogEffect.h"
#include "DistortionEffect.h"
#include "EffectsChain.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <cmath>
#include <memory>
#include <vector>

namespace
{
constexpr double kHostRate = 48000.0;
constexpr int kHostBlock = 64;
constexpr double kBlockBudgetUs = 1e6 * kHostBlock / kHostRate; // 1333 us

// CPU time of this thread, so that the machine's other work does not count
// against a block.
double threadCpuUs()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return 1e6 * static_cast<double> (t.tv_sec) + 1e-3 * static_cast<double> (t.tv_nsec);
}

std::vector<float> tone (int n, double rate)
{
    std::vector<float> x (static_cast<std::size_t> (n));
    for (int i = 0; i < n; ++i)
        x[static_cast<std::size_t> (i)] = static_cast<float> (0.6 * std::sin (2.0 * 3.14159265358979 * 110.0 * i / rate));
    return x;
}

void perHostSample (benchmark::State& bench, int hostFrames)
{
    bench.counters["perHostSample"] = benchmark::Counter (static_cast<double> (hostFrames),
                                                          benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Steady settings: the cost of the sound itself.
void DistortionSteady (benchmark::State& bench)
{
    auto e = std::make_unique<DistortionEffect>();
    e->oversampling = 2.0;
    e->setEnabled (true);
    e->prepare (2.0 * kHostRate, 2 * 512);
    e->setParams (static_cast<int> (bench.range (0)), 0.7, 0.6, 0.0, 0.0);
    const auto in = tone (2 * 512, 2.0 * kHostRate);
    std::vector<float> l (in.size()), r (in.size());
    for (auto _ : bench)
    {
        std::copy (in.begin(), in.end(), l.begin());
        std::copy (in.begin(), in.end(), r.begin());
        e->process (l.data(), r.data(), 2 * 512);
        benchmark::DoNotOptimize (l.data());
    }
    perHostSample (bench, 512);
}
BENCHMARK (DistortionSteady)->DenseRange (0, 5)->ArgName ("type");

void AnalogSteady (benchmark::State& bench)
{
    auto e = std::make_unique<AnalogEffect>();
    e->setEnabled (true);
    e->prepare (2.0 * kHostRate, 2 * 512);
    e->setParams (static_cast<int> (bench.range (0)), 0.7);
    const auto in = tone (2 * 512, 2.0 * kHostRate);
    std::vector<float> l (in.size()), r (in.size());
    for (auto _ : bench)
    {
        std::copy (in.begin(), in.end(), l.begin());
        std::copy (in.begin(), in.end(), r.begin());
        e->process (l.data(), r.data(), 2 * 512);
        benchmark::DoNotOptimize (l.data());
    }
    perHostSample (bench, 512);
}
BENCHMARK (AnalogSteady)->DenseRange (0, 3)->ArgName ("mode");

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
    std::vector<double> best (kBlocks, 1e300);
    std::vector<float> l (kHostBlock), r (kHostBlock);
    double slowestUs = 0.0, totalUs = 0.0;
    long blocks = 0;
    for (auto _ : bench)
    {
        bench.PauseTiming();
        chain->setFxOn (true);
        chain->distortion.setEnabled (dist);
        chain->analog.setEnabled (ana);
        chain->prepare (kHostRate, kHostBlock);
        chain->distortion.setParams (DistortionEffect::vintage, 0.5, 0.6, 0.0, 0.0);
        chain->analog.setParams (AnalogEffect::warm, 0.5);
        bench.ResumeTiming();
        for (std::size_t k = 0; k < kBlocks; ++k)
        {
            const double drive = 0.5 + 0.49 * std::sin (0.01 * static_cast<double> (k));
            const auto pos = static_cast<long> (k) * kHostBlock;
            std::copy (in.begin() + pos, in.begin() + pos + kHostBlock, l.begin());
            std::copy (l.begin(), l.end(), r.begin());
            const double t0 = threadCpuUs();
            chain->distortion.setParams (DistortionEffect::vintage, drive, 0.6, 0.0, 0.0);
            chain->analog.setParams (AnalogEffect::warm, drive);
            chain->processStereo (l.data(), r.data(), kHostBlock);
            const double us = threadCpuUs() - t0;
            benchmark::DoNotOptimize (l.data());
            best[k] = std::min (best[k], us);
            slowestUs = std::max (slowestUs, us);
            totalUs += us;
            ++blocks;
        }
    }
    const double slowestBest = *std::max_element (best.begin(), best.end());
    bench.counters["slowestBlockUs"] = slowestBest;
    bench.counters["slowestOfBudget"] = slowestBest / kBlockBudgetUs;
    bench.counters["slowestPlainUs"] = slowestUs;
    bench.counters["meanBlockUs"] = totalUs / static_cast<double> (std::max (1L, blocks));
    perHostSample (bench, static_cast<int> (in.size()));
}
BENCHMARK (ChainWithDriveAutomated)->Arg (1)->Arg (2)->Arg (3)->ArgName ("distortion1analog2")->Unit (benchmark::kMillisecond);
} // namespace
