// Unpacking the factory presets into an empty preset folder, as the first
// instance on a machine does (156 presets in two banks, the note that records
// what is still to be written, the marker), and the start of every later
// instance, which finds the marker and unpacks nothing. Emptying the folder
// again is not counted.

#include "ProcessorBenchSupport.h"

#include <benchmark/benchmark.h>

namespace
{
// The processor seeds and reads a preset folder under HOME: a private one.
const bool kPrivateHome = perf::usePrivateHome ("tarnwell-bench-seeding");

void FactorySeedingFirstStart (benchmark::State& bench)
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    OndrixAudioProcessor processor;
    const auto root = PresetManager::getPresetDirectory();
    int presets = 0;
    for (auto _ : bench)
    {
        bench.PauseTiming();
        root.deleteRecursively();
        root.createDirectory();
        bench.ResumeTiming();
        processor.presetManager.seedFactoryPresets();
        bench.PauseTiming();
        presets = root.findChildFiles (juce::File::findFiles, true, "*.xml").size();
        bench.ResumeTiming();
    }
    bench.counters["presets"] = presets;
}

void FactorySeedingLaterStart (benchmark::State& bench)
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    OndrixAudioProcessor processor;
    for (auto _ : bench)
        processor.presetManager.seedFactoryPresets();
}
} // namespace

BENCHMARK (FactorySeedingFirstStart)->Unit (benchmark::kMillisecond);
BENCHMARK (FactorySeedingLaterStart)->Unit (benchmark::kMicrosecond);
