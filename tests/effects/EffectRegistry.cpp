/*
 * Builds the table of effects that the per-effect tests iterate over. Each entry pairs a test name
 * with a factory for an unprepared effect, its numeric test limits, and a randomiser. The
 * randomiser casts the interface back to the concrete type and calls its setters with values drawn
 * from the caller's generator. The table is a function-local static, built on the first call and
 * shared by every later one.
 */
#include "EffectRegistry.h"

#include "AnalogEffect.h"
#include "DelayEffect.h"
#include "DistortionEffect.h"
#include "EnsembleEffect.h"
#include "ProcessTransientStage.h"
#include "ProcessWidthStage.h"
#include "ResQEffect.h"
#include "ReverbEffect.h"

namespace fxtest
{
namespace
{
double uniform (std::mt19937& rng, double lo, double hi)
{
    // The result lies in the half-open range [lo, hi), so hi itself is never drawn.
    return std::uniform_real_distribution<double> (lo, hi) (rng);
}

int pick (std::mt19937& rng, int lo, int hi)
{
    // Unlike uniform, both ends are included: pick (rng, 0, 1) yields 0 or 1.
    return std::uniform_int_distribution<int> (lo, hi) (rng);
}

template <typename Effect>
Effect& as (IEffect& e)
{
    // Unchecked downcast: the effect must come from the same entry's make, or the behaviour is
    // undefined.
    return static_cast<Effect&> (e);
}
} // namespace

const std::vector<EffectEntry>& effectRegistry()
{
    static const std::vector<EffectEntry> registry {
        { "Distortion",
            [] {
                auto e = std::make_unique<DistortionEffect>();
                // Set to 2.0, matching this entry's rateFactor of 2.
                e->oversampling = 2.0;
                return std::unique_ptr<IEffect> (std::move (e));
            },
            2, 1.0, 0.015, 64.0f,
            [] (IEffect& e, std::mt19937& rng) {
                // The first argument takes one of six integer values, 0 to 5.
                as<DistortionEffect> (e).setParams (pick (rng, 0, 5), uniform (rng, 0, 1), uniform (rng, 0, 1),
                    uniform (rng, 0, 1), uniform (rng, 0, 1));
            } },
        { "Analog", [] { return std::unique_ptr<IEffect> (std::make_unique<AnalogEffect>()); }, 2, 1.0, 0.015, 64.0f,
            [] (IEffect& e, std::mt19937& rng) { as<AnalogEffect> (e).setParams (pick (rng, 0, 3), uniform (rng, 0, 1)); } },
        { "EQResonator", [] { return std::unique_ptr<IEffect> (std::make_unique<ResQEffect>()); }, 1, 1.0, 0.015, 2000.0f,
            [] (IEffect& e, std::mt19937& rng) {
                as<ResQEffect> (e).setParams (uniform (rng, 0, 1), uniform (rng, 0, 1), uniform (rng, 0, 1),
                    uniform (rng, 0, 1), uniform (rng, 0, 1), uniform (rng, 0, 1));
            } },
        { "ProcessTransients", [] { return std::unique_ptr<IEffect> (std::make_unique<ProcessTransientStage>()); }, 1, 1.0, 0.015, 64.0f,
            [] (IEffect& e, std::mt19937& rng) { as<ProcessTransientStage> (e).setAmount (static_cast<float> (uniform (rng, -6, 6))); } },
        { "Ensemble", [] { return std::unique_ptr<IEffect> (std::make_unique<EnsembleEffect>()); }, 1, 1.0, 0.015, 64.0f,
            [] (IEffect& e, std::mt19937& rng) {
                auto& ens = as<EnsembleEffect> (e);
                ens.setRateHz (uniform (rng, 0.1, 1.2));
                ens.setDepthMs (uniform (rng, 0.0, 2.3));
            } },
        { "Delay", [] { return std::unique_ptr<IEffect> (std::make_unique<DelayEffect>()); }, 1, 1.0, 0.015, 64.0f,
            [] (IEffect& e, std::mt19937& rng) {
                auto& delay = as<DelayEffect> (e);
                delay.setHostBpm (uniform (rng, 20, 300));
                const bool synced = pick (rng, 0, 1) == 1;
                // The division is drawn only when synced, so an unsynced call consumes one draw
                // fewer and later draws shift.
                delay.setTimeMode (synced, synced ? pick (rng, 2, 8) : -1);
                delay.setDelayMs (uniform (rng, 0, 4500));
                delay.setRegen (uniform (rng, 0, 1));
                delay.setMix (uniform (rng, 0, 1));
                delay.setModDepth (uniform (rng, 0, 1));
                delay.setSpread (uniform (rng, 0, 1));
            } },
        { "Reverb", [] { return std::unique_ptr<IEffect> (std::make_unique<ReverbEffect>()); }, 1, 6.0, 0.1, 64.0f,
            [] (IEffect& e, std::mt19937& rng) {
                as<ReverbEffect> (e).setParams (uniform (rng, 0, 170), uniform (rng, 0, 1), uniform (rng, -1, 1), uniform (rng, 0, 1));
            } },
        { "ProcessWidth", [] { return std::unique_ptr<IEffect> (std::make_unique<ProcessWidthStage>()); }, 1, 1.0, 0.015, 64.0f,
            [] (IEffect& e, std::mt19937& rng) { as<ProcessWidthStage> (e).setWidth (static_cast<float> (uniform (rng, 0, 2))); } },
    };
    // Callers get a reference to the one shared table, never a copy.
    return registry;
}

std::vector<int> registryIndices()
{
    std::vector<int> indices;
    // Yields 0 to size minus 1, one index per entry, which is 0 to 7 for the eight entries above.
    for (int i = 0; i < static_cast<int> (effectRegistry().size()); ++i)
        indices.push_back (i);
    return indices;
}
} // namespace fxtest
