// Cost of the whole processBlock per host sample: voice, output low-pass,
// vintage stage and gain, at 48 kHz in 512-sample blocks with one held note.

#include "BenchSupport.h"
#include "PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;

void ProcessBlock (benchmark::State& bench, bool eco, bool rq)
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    auto processor = std::make_unique<OndrixAudioProcessor>();
    processor->synth.toleranceSeed = 12345;
    processor->apvts.getParameter ("eco")->setValueNotifyingHost (eco ? 1.0f : 0.0f);
    processor->apvts.getParameter ("rq")->setValueNotifyingHost (rq ? 1.0f : 0.0f);
    processor->prepareToPlay (kRate, kBlock);

    juce::AudioBuffer<float> buffer (2, kBlock);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 48, static_cast<juce::uint8> (100)), 0);
    processor->processBlock (buffer, midi);
    midi.clear();
    // Past the 25 ms fade into the selected filter revision and the attack.
    for (int i = 0; i < 20; ++i)
        processor->processBlock (buffer, midi);

    for (auto _ : bench)
    {
        processor->processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        benchmark::ClobberMemory();
    }

    bench.counters["factor"] = processor->synth.voice.activeFilter.factor;
    bench.counters["perSample"] = perf::perSample (kBlock);
    processor.reset();
}
} // namespace

BENCHMARK_CAPTURE (ProcessBlock, default_eco_on, true, false)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (ProcessBlock, eco_off, false, false)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (ProcessBlock, eco_off_rq_on, false, true)->Unit (benchmark::kMicrosecond);
