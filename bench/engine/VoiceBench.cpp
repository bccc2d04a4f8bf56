// Cost of the whole voice per host sample: OndrixSynth::renderVoice on a held
// note in blocks of 256, for each filter revision at the oversampling factor it
// gets at the host rate. The "unaligned" runs set the delays that line the
// filter paths up to zero length (the paths as they were before they were
// aligned; the sound differs, so they exist only here) to show what the
// alignment costs.

#include "BenchSupport.h"
#include "OndrixSynth.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace
{
constexpr int kBlock = 256;

void VoiceRender (benchmark::State& bench, bool rq, bool eco, double hostRate, bool aligned = true)
{
    auto synth = std::make_unique<OndrixSynth>(); // large: filters and rings by value
    synth->toleranceSeed = 1;

    // A typical lead: two saws, a moderately closed resonant filter swept by the
    // LFO, a little noise, vintage on (drift and warm-up run too).
    SynthPatch& p = synth->patch;
    p.oscASaw = 1;
    p.oscBSaw = 1;
    p.oscBFreq = 7.0;
    p.mixOscA = 0.8;
    p.mixOscB = 0.6;
    p.mixNoise = 0.1;
    p.cutoff = 0.5;
    p.resonance = 0.5;
    p.ampSustain = 1.0;
    p.lfoTri = 1;
    p.lfoFreq = 0.4;
    p.mmLfoAmt = 0.5;
    p.mmLfoRoute = 1; // Direct
    p.mmToFilter = 2; // Direct
    p.vintageAmount = 1.0;
    p.cutoffCeilingHz = ond::cutoffCeilingFor (p.vintageAmount);
    p.rq = rq ? 1 : 0;
    p.eco = eco ? 1 : 0;

    // Activation sets the voice up in the patch's revision.
    synth->prepare (hostRate, kBlock);
    if (! aligned)
    {
        synth->voice.align1x.length = 0;
        synth->voice.align2x.length = 0;
    }

    std::vector<float> out (kBlock);
    synth->lastVelocity = 1.0;
    synth->startNote (48);
    synth->updateVoiceInputs();
    for (int i = 0; i < 200; ++i) // past the attack and the first filter sweeps
        synth->renderVoice (out.data(), kBlock, synth->noiseScratch.data());

    for (auto _ : bench)
    {
        synth->updateVoiceInputs();
        synth->renderVoice (out.data(), kBlock, synth->noiseScratch.data());
        benchmark::DoNotOptimize (out.data());
        benchmark::ClobberMemory();
    }

    bench.SetItemsProcessed (bench.iterations() * kBlock);
    bench.counters["factor"] = static_cast<double> (synth->voice.activeFilter.factor);
    bench.counters["alignBase"] = static_cast<double> (synth->voice.align1x.length);
    bench.counters["alignTwice"] = static_cast<double> (synth->voice.align2x.length);
    bench.counters["perSample"] = perf::perSample (kBlock);
}
} // namespace

BENCHMARK_CAPTURE (VoiceRender, eco_48k, false, true, 48000.0);
BENCHMARK_CAPTURE (VoiceRender, standard_48k, false, false, 48000.0);
BENCHMARK_CAPTURE (VoiceRender, rq_48k, true, false, 48000.0);
BENCHMARK_CAPTURE (VoiceRender, eco_96k, false, true, 96000.0);
BENCHMARK_CAPTURE (VoiceRender, standard_96k, false, false, 96000.0);
BENCHMARK_CAPTURE (VoiceRender, rq_96k, true, false, 96000.0);
BENCHMARK_CAPTURE (VoiceRender, eco_48k_unaligned, false, true, 48000.0, false);
BENCHMARK_CAPTURE (VoiceRender, standard_48k_unaligned, false, false, 48000.0, false);
BENCHMARK_CAPTURE (VoiceRender, rq_48k_unaligned, true, false, 48000.0, false);
BENCHMARK_CAPTURE (VoiceRender, eco_96k_unaligned, false, true, 96000.0, false);
BENCHMARK_CAPTURE (VoiceRender, standard_96k_unaligned, false, false, 96000.0, false);
BENCHMARK_CAPTURE (VoiceRender, rq_96k_unaligned, true, false, 96000.0, false);

// The alignment delay on its own: one call per base-rate sample in "eco", two per
// host sample (the twice-rate pair) in the oversampled revisions.
void PathDelayStep (benchmark::State& bench)
{
    OndrixVoice::PathDelay delay;
    delay.length = 61;
    double x = 0.25;
    for (auto _ : bench)
    {
        for (int i = 0; i < kBlock; ++i)
            x = delay.process (x) * 0.5 + 0.125;
        benchmark::DoNotOptimize (x);
    }
    bench.counters["perCall"] = benchmark::Counter (static_cast<double> (kBlock),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK (PathDelayStep);
