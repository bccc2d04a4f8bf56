// Opening the preset menu: its model lists every preset and says which ones
// cannot be loaded, each time the menu opens. Over the factory library (156
// presets in two banks), as a new instance unpacks it. An instance reads each
// preset on its first open (what every new instance pays) and afterwards only
// looks at the files' versions.

#include "ProcessorBenchSupport.h"
#include "PresetMenu.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
// The processor seeds and reads a preset folder under HOME: a private one.
const bool kPrivateHome = perf::usePrivateHome ("tarnwell-bench-menu");

void OpenPresetMenu (benchmark::State& bench)
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    OndrixAudioProcessor processor;
    int presets = 0;
    for (auto _ : bench)
    {
        const auto model = presetmenu::buildModel (processor.presetManager);
        presets = model.presetCount;
        benchmark::DoNotOptimize (presets);
    }
    bench.counters["presets"] = presets;
}

// The first open in a new instance, which reads every preset once; starting
// and ending the instance is not counted. One iteration, the process's first
// instance, as in a host that has just started: later instances of the same
// process find the allocator holding large free blocks already, which hides
// what each read asks of it. Run the program again for another sample.
void FirstPresetMenuOpen (benchmark::State& bench)
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    int presets = 0;
    for (auto _ : bench)
    {
        bench.PauseTiming();
        auto processor = std::make_unique<OndrixAudioProcessor>();
        bench.ResumeTiming();
        const auto model = presetmenu::buildModel (processor->presetManager);
        presets = model.presetCount;
        benchmark::DoNotOptimize (presets);
        bench.PauseTiming();
        processor.reset();
        bench.ResumeTiming();
    }
    bench.counters["presets"] = presets;
}
} // namespace

BENCHMARK (OpenPresetMenu)->Unit (benchmark::kMillisecond);
BENCHMARK (FirstPresetMenuOpen)->Unit (benchmark::kMillisecond)->Iterations (1);
