// What MIDI learn's stamps cost: the stamp an action takes on the audio thread
// when a learn completes (two clock reads and two compare and swaps), and a
// write of the whole map on the message thread after every parameter was
// re-learned (the actions placed among the file's stamps, the file and its
// stamps written under the lock).

#include "ProcessorBenchSupport.h"

#include "LearnClock.h"

#include <benchmark/benchmark.h>

namespace
{
// The processor reads and writes a preset folder under HOME: a private one.
const bool kPrivateHome = perf::usePrivateHome ("tarnwell-bench-learn");

void LearnStamp (benchmark::State& bench)
{
    auto& clock = LearnClock::ofProcess();
    for (auto _ : bench)
        benchmark::DoNotOptimize (clock.nextStamp());
}

void LearnWriteWholeMap (benchmark::State& bench)
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    OndrixAudioProcessor processor;
    auto& learn = processor.midiLearn;
    const int parameters = processor.getParameters().size();
    int round = 0;
    for (auto _ : bench)
    {
        bench.PauseTiming();
        // Each round moves every binding to another controller.
        for (int index = 0; index < parameters; ++index)
        {
            learn.armedParam.store (index);
            learn.handleController ((index + round) % MidiLearn::kNumControllers, 0);
        }
        ++round;
        bench.ResumeTiming();
        benchmark::DoNotOptimize (learn.save());
    }
}
} // namespace

BENCHMARK (LearnStamp);
BENCHMARK (LearnWriteWholeMap)->Unit (benchmark::kMicrosecond);
