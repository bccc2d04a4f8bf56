// Cost of the saturation stage: one whole table build (what a drive or machine
// change costs when done at once) and one sample through a built stage.

#include "BenchSupport.h"
#include "ZarnStage.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstddef>
#include <numbers>
#include <vector>

namespace
{
constexpr double kRate = 96000.0; // twice a 48 kHz host rate

void ZarnWholeRebuild (benchmark::State& bench)
{
    ZarnStage stage;
    stage.sampleRate = kRate;
    stage.machine = static_cast<int> (bench.range (0));
    double drive = 0.3;
    for (auto _ : bench)
    {
        drive = drive > 0.9 ? 0.3 : drive + 0.01; // a real change every time
        stage.drive = drive;
        stage.rebuild();
        benchmark::DoNotOptimize (stage.curve().autoGain);
    }
    bench.SetLabel (zarn::kMachines[static_cast<std::size_t> (bench.range (0))].name);
    bench.counters["evaluations"] = ZarnStage::kBuildCost;
}
BENCHMARK (ZarnWholeRebuild)->DenseRange (0, zarn::machineCount - 1)->Unit (benchmark::kMicrosecond);

void ZarnProcess (benchmark::State& bench)
{
    constexpr int kBlock = 4096;
    ZarnStage stage;
    stage.sampleRate = kRate;
    stage.machine = static_cast<int> (bench.range (0));
    stage.drive = 0.7;
    stage.rebuild();
    std::vector<float> input (kBlock);
    for (int i = 0; i < kBlock; ++i)
        input[static_cast<std::size_t> (i)] = static_cast<float> (0.8 * std::sin (2.0 * std::numbers::pi * 220.0 * i / kRate));
    for (auto _ : bench)
        for (int i = 0; i < kBlock; ++i)
        {
            float l = stage.process (input[static_cast<std::size_t> (i)], 0);
            float r = stage.process (input[static_cast<std::size_t> (i)], 1);
            benchmark::DoNotOptimize (l);
            benchmark::DoNotOptimize (r);
        }
    bench.SetLabel (zarn::kMachines[static_cast<std::size_t> (bench.range (0))].name);
    // Seconds per stereo frame at the stage's rate.
    bench.counters["perFrame"] = perf::perSample (kBlock);
}
BENCHMARK (ZarnProcess)->DenseRange (0, zarn::machineCount - 1);
} // namespace
