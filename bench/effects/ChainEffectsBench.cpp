// The six host-rate effects one by one and the whole chain with every effect on,
// at 48 kHz in blocks of 512, on a sound with a changing envelope. Costs are
// given per host sample (the "perHostSample" counter, in seconds).

#include "BenchSupport.h"
#include "EffectsChain.h"

#include <benchmark/benchmark.h>
#include <pmmintrin.h>
#include <xmmintrin.h>

#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <vector>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;

std::vector<float> phrase (int n, double phase)
{
    std::vector<float> x (static_cast<std::size_t> (n));
    for (int i = 0; i < n; ++i)
    {
        const double t = (i + phase) / kRate;
        const double envelope = std::fmod (t * 4.0, 1.0) < 0.5 ? 0.6 : 0.15;
        x[static_cast<std::size_t> (i)] = static_cast<float> (envelope * std::sin (2.0 * std::numbers::pi * 220.0 * t));
    }
    return x;
}

// As in the processor's block: denormals flushed to zero.
void flushDenormals()
{
    _MM_SET_FLUSH_ZERO_MODE (_MM_FLUSH_ZERO_ON);
    _MM_SET_DENORMALS_ZERO_MODE (_MM_DENORMALS_ZERO_ON);
}

// Settings as the hand-off gives them at the parameters' defaults, each effect on.
void configure (EffectsChain& chain)
{
    chain.resq.setParams (0.25, 0.7, 0.5, 0.6, 0.75, 0.4);
    chain.transients.setAmount (3.0f);
    chain.ensemble.setRateHz (0.65);
    chain.ensemble.setDepthMs (1.2);
    const auto t = DelayEffect::timeForKnob (true, 0.3, 120.0);
    chain.delay.setTimeMode (true, t.division);
    chain.delay.setDelayMs (t.ms);
    chain.delay.setRegen (0.4);
    chain.delay.setMix (0.3);
    chain.delay.setModDepth (0.2);
    chain.delay.setSpread (0.5);
    chain.reverb.setParams (10.0, 0.5, 0.0, 0.3);
    chain.width.setWidth (1.4f);
    chain.distortion.setParams (2, 0.5, 0.7, 0.0, 0.0);
    chain.analog.setParams (1, 0.5);
}

// One effect (or the whole chain) on, the others off.
void runChain (benchmark::State& bench, const std::function<void (EffectsChain&)>& switchOn)
{
    flushDenormals();
    auto chain = std::make_unique<EffectsChain>();
    chain->setFxOn (true);
    switchOn (*chain);
    chain->prepare (kRate, kBlock);
    configure (*chain);
    const auto in = phrase (kBlock * 64, 0.0);
    perf::playBlocks (bench, in, kBlock, [&chain] (float* l, float* r, int n) { chain->processStereo (l, r, n); });
    bench.counters["perHostSample"] = perf::perSample (kBlock);
}

// One effect alone, through its own process (no chain around it).
template <typename Effect>
void runEffect (benchmark::State& bench, const std::function<void (Effect&)>& settings)
{
    flushDenormals();
    auto effect = std::make_unique<Effect>();
    effect->setEnabled (true);
    effect->prepare (kRate, kBlock);
    settings (*effect);
    const auto in = phrase (kBlock * 64, 0.0);
    perf::playBlocks (bench, in, kBlock, [&effect] (float* l, float* r, int n) { effect->process (l, r, n); });
    bench.counters["perHostSample"] = perf::perSample (kBlock);
}

void ResQ (benchmark::State& s)
{
    runEffect<ResQEffect> (s, [] (ResQEffect& e) { e.setParams (0.25, 0.7, 0.5, 0.6, 0.75, 0.4); });
}
// A host's automation lane on the bass band's frequency: a new value every block
// of 64 frames, so the coefficients glide all the time.
void ResQAutomated (benchmark::State& bench)
{
    flushDenormals();
    constexpr int kAutomationBlock = 64;
    auto effect = std::make_unique<ResQEffect>();
    effect->setEnabled (true);
    effect->prepare (kRate, kAutomationBlock);
    const auto in = phrase (kAutomationBlock * 512, 0.0);
    int step = 0;
    perf::playBlocks (bench, in, kAutomationBlock, [&] (float* l, float* r, int n) {
        const double bassF = 0.5 + 0.45 * std::sin (0.05 * step++);
        effect->setParams (bassF, 0.9, 0.5, 0.6, 0.75, 0.4);
        effect->process (l, r, n);
    });
    bench.counters["perHostSample"] = perf::perSample (kAutomationBlock);
}
void Transients (benchmark::State& s)
{
    runEffect<ProcessTransientStage> (s, [] (ProcessTransientStage& e) { e.setAmount (3.0f); });
}
void Ensemble (benchmark::State& s)
{
    runEffect<EnsembleEffect> (s, [] (EnsembleEffect& e) {
        e.setRateHz (0.65);
        e.setDepthMs (1.2);
    });
}
void Delay (benchmark::State& s)
{
    runEffect<DelayEffect> (s, [] (DelayEffect& e) {
        e.setDelayMs (500.0);
        e.setRegen (0.4);
        e.setMix (0.3);
        e.setModDepth (0.2);
        e.setSpread (0.5);
    });
}
void Reverb (benchmark::State& s)
{
    runEffect<ReverbEffect> (s, [] (ReverbEffect& e) { e.setParams (10.0, 0.5, 0.0, 0.3); });
}
void Width (benchmark::State& s)
{
    runEffect<ProcessWidthStage> (s, [] (ProcessWidthStage& e) { e.setWidth (1.4f); });
}

void ChainEveryEffectOff (benchmark::State& s)
{
    runChain (s, [] (EffectsChain&) {});
}
void ChainSixHostRateEffects (benchmark::State& s)
{
    runChain (s, [] (EffectsChain& c) {
        for (IEffect* e : c.effectsInOrder())
            e->setEnabled (true);
        c.distortion.setEnabled (false);
        c.analog.setEnabled (false);
    });
}
void ChainAllEightEffects (benchmark::State& s)
{
    runChain (s, [] (EffectsChain& c) {
        for (IEffect* e : c.effectsInOrder())
            e->setEnabled (true);
    });
}
} // namespace

BENCHMARK (ResQ);
BENCHMARK (ResQAutomated);
BENCHMARK (Transients);
BENCHMARK (Ensemble);
BENCHMARK (Delay);
BENCHMARK (Reverb);
BENCHMARK (Width);
BENCHMARK (ChainEveryEffectOff);
BENCHMARK (ChainSixHostRateEffects);
BENCHMARK (ChainAllEightEffects);
