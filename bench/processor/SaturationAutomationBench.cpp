// The whole processBlock at 48 kHz in 64-frame blocks with a note held, the
// master switch, "Distortion" and "Analog" on, and "distAmt" and "analogDrive"
// automated every block, as a host writing automation at that resolution does.
// Every iteration plays the same second from a fresh activation, so block k does
// the same work each time: a block's cost is its best over the iterations (in
// thread CPU time, so the machine's other work does not count), and the slowest
// block is the largest of those, reported against the block's real-time budget.

#include "BenchSupport.h"
#include "PluginProcessor.h"
#include "ProcessorBenchSupport.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 64;
constexpr int kBlocks = 750; // one second
constexpr double kBlockBudgetUs = 1e6 * kBlock / kRate;

void ProcessBlockDriveAutomated (benchmark::State& bench)
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    auto processor = perf::processorOnDefaults();
    perf::setRaw (*processor, "fxOn", 1.0f);
    perf::setRaw (*processor, "distOn", 1.0f);
    perf::setRaw (*processor, "distType", 1.0f);
    perf::setRaw (*processor, "analogOn", 1.0f);
    perf::setRaw (*processor, "analogMode", 2.0f);

    juce::AudioBuffer<float> buffer (2, kBlock);
    juce::MidiBuffer noteOn, none;
    noteOn.addEvent (juce::MidiMessage::noteOn (1, 45, static_cast<juce::uint8> (100)), 0);
    perf::BlockTimes times (kBlocks);
    for (auto _ : bench)
    {
        bench.PauseTiming();
        perf::setRaw (*processor, "distAmt", 50.0f);
        perf::setRaw (*processor, "analogDrive", 50.0f);
        processor->prepareToPlay (kRate, kBlock);
        bench.ResumeTiming();
        for (int k = 0; k < kBlocks; ++k)
        {
            const float v = 50.0f + 49.0f * static_cast<float> (std::sin (0.01 * k));
            perf::setRaw (*processor, "distAmt", v);
            perf::setRaw (*processor, "analogDrive", v);
            buffer.clear();
            const double t0 = perf::threadCpuUs();
            processor->processBlock (buffer, k == 0 ? noteOn : none);
            const double us = perf::threadCpuUs() - t0;
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
            times.add (static_cast<std::size_t> (k), us);
        }
    }
    times.report (bench, kBlockBudgetUs);
    processor.reset();
}
} // namespace

BENCHMARK (ProcessBlockDriveAutomated)->Unit (benchmark::kMillisecond)->Iterations (20);
