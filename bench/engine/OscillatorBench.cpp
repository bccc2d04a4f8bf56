// Cost of the voice's three oscillators per host sample, called the way the
// render loop calls them: the LFO, then oscillator B, then oscillator A with
// B's wrap as its sync input.

#include "OndrixOscillator.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr int kBlock = 256;

enum class Patch
{
    typical, // saw on each oscillator, no sync, no modulation from B
    heavy    // every waveform, sync on, B modulating A (separate modulation variant)
};

struct OscillatorSet
{
    OndrixOscillator lfo, a, b;
    bool sync = false;

    OscillatorSet (double rate, bool eco, Patch patch)
    {
        a.prepare (rate);
        b.prepare (rate);
        a.setMode (eco ? OndrixOscillator::baseRate : OndrixOscillator::fourSubSteps);
        b.setMode (eco ? OndrixOscillator::baseRate : OndrixOscillator::fourSubSteps);
        a.decimate = eco ? 1 : 0;
        lfo.prepare (rate);
        lfo.setMode (OndrixOscillator::baseRate);

        const std::uint8_t all = patch == Patch::heavy ? 1 : 0;
        a.sawOn = b.sawOn = 1;
        a.triOn = a.pulseOn = b.triOn = b.pulseOn = all;
        b.modBlendOctaves = patch == Patch::heavy ? 24.0 : 0.0;
        sync = patch == Patch::heavy;
    }

    float run (float* out, int n)
    {
        float sum = 0.0f;
        for (int i = 0; i < n; ++i)
        {
            const auto l = lfo.process ({ 5.3, 0.5, false, 0.0, 0.0, -1.0 });
            const double vibrato = 1.0 + 0.003 * l.audio[OndrixOscillator::kTri];
            const double fB = 331.0 * vibrato;
            const auto ob = b.process ({ fB, 0.45, false, 0.0, 0.0, -1.0 });
            const auto oa = a.process ({ 220.0 * vibrato, 0.35, sync && b.wrapped != 0, b.wrapPos, sync ? fB : 0.0, -1.0 });
            out[i] = oa.audio[0] + oa.audio2x[0][1] + ob.audio[0] + ob.mod2x[0][0];
            sum += out[i];
        }
        return sum;
    }
};

void runBench (benchmark::State& state, bool eco, Patch patch)
{
    OscillatorSet set (static_cast<double> (state.range (0)), eco, patch);
    float out[kBlock];
    for (auto _ : state)
    {
        benchmark::DoNotOptimize (set.run (out, kBlock));
        benchmark::ClobberMemory();
    }
    const auto samples = static_cast<double> (state.iterations()) * kBlock;
    state.SetItemsProcessed (static_cast<std::int64_t> (samples));
    // Seconds per host sample: read "ns" off the printed value.
    state.counters["per_sample"] =
        benchmark::Counter (samples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_OscPairMode4 (benchmark::State& state) { runBench (state, false, Patch::typical); }
void BM_OscPairMode4Heavy (benchmark::State& state) { runBench (state, false, Patch::heavy); }
void BM_OscPairEco (benchmark::State& state) { runBench (state, true, Patch::typical); }
void BM_OscPairEcoHeavy (benchmark::State& state) { runBench (state, true, Patch::heavy); }
} // namespace

BENCHMARK (BM_OscPairMode4)->Arg (48000)->Arg (96000);
BENCHMARK (BM_OscPairMode4Heavy)->Arg (48000)->Arg (96000);
BENCHMARK (BM_OscPairEco)->Arg (48000)->Arg (96000);
BENCHMARK (BM_OscPairEcoHeavy)->Arg (48000)->Arg (96000);
